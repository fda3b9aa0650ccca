// Text re-encoded the way a mail client or editor does it: each byte read in a single-byte
// character set and written as UTF-8.
#pragma once

#include <string>

#include "format/reencoding.hpp"

namespace vx::test {

// Every byte of `bytes` as the UTF-8 of the character `reading` reads it as; line ends stay.
std::string reencoded(const std::string& bytes, Reading reading);

// Each line of `text` re-encoded by the reading that `pick` gives for its index, or left as it is
// where `pick` gives -1.
std::string reencoded_lines(const std::string& text, int (*pick)(std::size_t index));

}  // namespace vx::test

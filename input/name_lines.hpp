// The name lines of a part file: the name its source was sent with.
#pragma once

#include <string>

#include "format/layout.hpp"
#include "platform/file_system.hpp"

namespace vx {

// The name that part file `part_name` gives in its name lines for the encoding of `of` (the same
// recorded name, file time and encoding time), read from the file's start as the stream reader
// reads lines; empty when the file has none whole.
std::string sent_name_in(FileSystem& fs, const char* part_name, const PartHeader& of);

// The first header of part file `part_name` and the name its name lines give for that encoding
// (empty when none). False when the file holds no header.
bool first_header_and_name(FileSystem& fs, const char* part_name, PartHeader& header, std::string& name);

}  // namespace vx

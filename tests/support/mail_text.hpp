// Text as a mail client writes an attachment.
#pragma once

#include <string>

namespace vx::test {

// `bytes` in base64, in lines of 76 characters (the last one shorter), each ending in a newline.
std::string base64(const std::string& bytes);
// `bytes` in quoted-printable: 8-bit bytes and "=" as =XX, lines broken softly at 76 characters.
std::string quoted_printable(const std::string& bytes);

}  // namespace vx::test

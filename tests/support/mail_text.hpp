// Text as a mail client writes an attachment.
#pragma once

#include <string>

namespace vx::test {

// `bytes` in base64, in lines of 76 characters (the last one shorter), each ending in a newline.
std::string base64(const std::string& bytes);
// `bytes` in quoted-printable: 8-bit bytes, "=" and a space that ends a line as =XX, lines broken
// softly at 76 characters.
std::string quoted_printable(const std::string& bytes);

// `text` as a client sends format=flowed: lines that open with a space, ">" or "From " stuffed, a line
// longer than `width` broken softly after its last space within the width (with DelSp=yes anywhere,
// the break marked by a space of its own). A line it cannot break stays whole.
std::string flowed(const std::string& text, std::size_t width, bool delete_space);

// How a filter folds a line longer than its width.
enum class Fold {
    bytes,            // cut every `width` bytes
    characters,       // cut every `width` UTF-8 characters
    before_space,     // cut before the last space within the width, the space opening the next piece
    space_dropped,    // ... the space dropped
    space_doubled,    // ... the space ending this piece and opening the next
    indented,         // cut every `width` bytes, each continuation opening with a space
};
// `text` with each line longer than `width` folded so, in pieces of at most `width`.
std::string folded(const std::string& text, std::size_t width, Fold fold);

}  // namespace vx::test

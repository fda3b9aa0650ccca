/*
 * Maps every byte to a code point, looking the upper half up in a 128-entry table, and writes the
 * result as UTF-8.
 */
#include "tests/support/utf8_text.hpp"

#include "tests/support/run_binary.hpp"

namespace vx::test {

std::string reencoded(const std::string& bytes, Reading reading) {
    // Any reading other than CP437 and Latin-1 falls to the Windows-1252 table.
    const std::array<char16_t, 128>& high =
        reading == READING_CP437 ? cp437_high : reading == READING_LATIN1 ? latin1_high : windows1252_high;
    std::string out;
    for (unsigned char b : bytes) {
        const unsigned c = b < 0x80 ? b : high[b - 0x80];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes are enough because a table entry is a single char16_t: 0x20AC becomes E2
            // 82 AC, while 0xE9 takes the two-byte branch and becomes C3 A9.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string reencoded_lines(const std::string& text, int (*pick)(std::size_t index)) {
    std::vector<std::string> lines = lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (int r = pick(i); r >= 0) lines[i] = reencoded(lines[i], static_cast<Reading>(r));
    return join_lines(lines);
}

}  // namespace vx::test

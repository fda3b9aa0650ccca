// The check line that follows the trailer of every part: a text line that carries the 64-bit check
// of the part's blocks and of the whole source file. A reader that leaves a part at its trailer never
// sees it; its tag value and its text are neither a header's nor a trailer's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// Not 8191, so that no header search takes it for a header.
constexpr std::uint16_t check_sequence = 8190;

struct PartCheck {
    std::uint32_t encode_time = 0;  // the sequence's, as in its header and trailer
    std::uint32_t first_block = 0;  // the part's base block
    std::uint16_t block_count = 0;  // data lines in the part, 1 to 8192
    std::uint64_t part_check = 0;   // crc64 of the source bytes of those blocks, in order, without filler
    std::uint64_t file_check = 0;   // crc64 of the whole source file
};
constexpr std::uint16_t max_check_blocks = 8192;

// " VORNIX == CRC64 TTTTTTTT BBBBBBB NNNN PPPPPPPPPPPPPPPP FFFFFFFFFFFFFFFF", 72 characters.
void format_check_text(char* text, const PartCheck& check);

// Whether the characters right after a line's tag are the check line's mark. No data line has them,
// since a space is no digit.
bool is_check_line_text(const char* line);

// Reads the 72 characters strictly: every literal in its place, every field of exactly its width in
// upper-case hex (decimal for the count), a count of 1 to 8192. False for anything else.
bool parse_check_text(const char* text, std::size_t length, PartCheck& check);

// Whether a line as read (`length` characters with its newline) is a sound check line, and its
// fields. Decodes the tag in place.
bool read_check_line(char* line, int length, PartCheck& check);

}  // namespace vx

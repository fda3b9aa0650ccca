// The text of header, trailer, request and closing lines, and their parsing. Every text is exactly
// 72 characters; the line codec adds the tag, the newline and the terminator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

inline constexpr char format_version[] = "09";
constexpr int name_capacity = 14;  // NAME.EXT, 12 characters and the terminator

struct BlockRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};
constexpr int max_ranges = 100;
constexpr int ranges_per_line = 5;

struct PartHeader {
    char name[name_capacity] = {};
    std::uint32_t file_time = 0;
    std::uint32_t file_size = 0;
    std::uint16_t part_number = 0;
    std::uint16_t part_count = 0;
    std::uint16_t lines_per_part = 0;
    std::uint32_t base_block = 0;
    std::uint32_t encode_time = 0;
};

// The header payload. `kind` is "ORG", "COR", "MER" or "ERQ". A field wider than its column (which
// no sound input yields) pushes the rest along and the text is cut at 72 characters, never longer.
void format_header_text(char* text, const PartHeader& header, const char* kind);

// " VORNIX -- NAME.EXT     TTTTTTTT -------- ( TOLAM, June 1991 ) ---------"
void format_trailer_text(char* text, const char* name, std::uint32_t encode_time);

// One range line of a request: up to five ranges, zero pairs after the last one, then "RQ".
void format_range_text(char* text, const BlockRange* ranges, int count);

// The two closing lines of a request.
void format_request_closing1(char* text, const char* name);
void format_request_closing2(char* text, const char* name, std::uint32_t encode_time);

// Reads the header fields from a header payload in the manner of the format's scan pattern
// " VORNIX %*2s %12s %X %7lU %2x/%2x %u %X %X": a field that does not parse keeps its value, and so
// does every field after it. Returns the number of fields read (0 to 8).
int parse_header_text(const char* text, std::size_t length, PartHeader& header);

// A range pair as "%7X%7X": each value up to seven hex digits after optional blanks. False when
// either does not parse.
bool parse_range_pair(const char* text, std::size_t length, std::uint32_t& first, std::uint32_t& last);

// A trailer line is told by the ten characters right after its tag.
bool is_trailer_line(const char* line);

// NAME.Lhh / NAME.Chh: `base` (at most 8 characters), the letter and two upper-case hex digits.
void format_part_name(char* out, const char* base, char letter, unsigned number);

// The number of range lines for `count` ranges: the smallest L with 5 L >= count.
constexpr int range_line_count(int count) { return (count + ranges_per_line - 1) / ranges_per_line; }

}  // namespace vx

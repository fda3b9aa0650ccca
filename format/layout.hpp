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
// Data lines per part, as the command line allows them and as every writer records them.
constexpr long min_lines_per_part = 10;
constexpr long max_lines_per_part = 8192;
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

    // A request's header holds the number of its ranges where a part's holds the base block.
    std::uint32_t range_count() const { return base_block; }
    void set_range_count(std::uint32_t count) { base_block = count; }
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

// The characters a recorded name can hold: the encoder keeps these and puts '_' for any other.
constexpr bool is_name_character(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    for (const char* refused = "\"*+,./:;<=>?[\\]|"; *refused; ++refused)
        if (c == static_cast<unsigned char>(*refused)) return false;
    return true;
}

// Whether the `length` characters at `name` form a name the encoder records: a base of 1 to 8 name
// characters that does not start with '-', then optionally a dot and 0 to 3 name characters. Such a
// name stays in the current directory, is no hidden file and reads as no option.
constexpr bool is_recorded_name(const char* name, std::size_t length) {
    std::size_t base = 0;
    while (base < length && name[base] != '.') {
        if (!is_name_character(static_cast<unsigned char>(name[base]))) return false;
        ++base;
    }
    if (base == 0 || base > 8 || name[0] == '-') return false;
    if (base == length) return true;
    if (length - base - 1 > 3) return false;
    for (std::size_t i = base + 1; i < length; ++i)
        if (!is_name_character(static_cast<unsigned char>(name[i]))) return false;
    return true;
}
static_assert(is_recorded_name("DATA.ZIP", 8) && is_recorded_name("A", 1) && is_recorded_name("ABCDEFGH.TXT", 12));
static_assert(is_recorded_name("DATA.", 5) && is_recorded_name("_BASHRC", 7) && is_recorded_name("data.zip", 8));
static_assert(!is_recorded_name("", 0) && !is_recorded_name(".BAS", 4) && !is_recorded_name("..", 2));
static_assert(!is_recorded_name("-rf", 3) && !is_recorded_name("A/B", 3) && !is_recorded_name("A\\B", 3));
static_assert(!is_recorded_name("C:X", 3) && !is_recorded_name("*", 1) && !is_recorded_name("A B", 3));
static_assert(!is_recorded_name("ABCDEFGHI.TX", 12) && !is_recorded_name("DATA.ZIPP", 9) && !is_recorded_name("A.B.C", 5));
static_assert(!is_recorded_name("\x1b[2J", 4) && !is_recorded_name("\xc3\xa9", 2));

// Reads the header fields from a header payload as its writers lay it out, column by column
// (" VORNIX %2s %-12s %08lX %7lu %02X/%02X %04u %07lX %08lX %3s"). Every field must hold exactly
// what a writer puts there: a recorded name, left-aligned; unsigned digits of the field's base
// within its columns (upper-case hex, the size right-aligned); a part number from 1 to the part
// count; 10 to 8192 lines per part. Fields are read in order and stored as they are read; the first
// that does not hold leaves itself and every field after it as it was. Returns the number of fields
// read (0 to 8): only 8 makes the line a header. Version and kind are not looked at.
int parse_header_text(const char* text, std::size_t length, PartHeader& header);

// A range pair as its writer puts it ("%07lX%07lX"): two values of exactly seven upper-case hex
// digits. False when either does not hold.
bool parse_range_pair(const char* text, std::size_t length, std::uint32_t& first, std::uint32_t& last);

// Reads the first `count` ranges (at most five) of a range line's text, pair after pair as
// format_range_text lays them out; returns how many were read before the first that does not parse.
int parse_range_text(const char* text, std::size_t length, BlockRange* ranges, int count);

// A trailer line is told by the ten characters right after its tag.
bool is_trailer_line(const char* line);

// NAME.Lhh / NAME.Chh: `base` (at most 8 characters), the letter and two upper-case hex digits.
void format_part_name(char* out, const char* base, char letter, unsigned number);

// The number of range lines for `count` ranges: the smallest L with 5 L >= count.
constexpr int range_line_count(int count) { return (count + ranges_per_line - 1) / ranges_per_line; }
constexpr int max_range_lines = range_line_count(max_ranges);

// A request's lines by sequence number, with L range lines: the closing lines after the range
// lines, then the copy of every range line after a copy of the header.
constexpr int request_closing_sequence(int range_lines, int which) { return ranges_per_line * range_lines + which; }
constexpr int range_copy_sequence(int range_lines, int index) { return ranges_per_line * range_lines + 3 + index; }
static_assert(range_copy_sequence(max_range_lines, max_range_lines - 1) < 8188);

// A part holds at most this many blocks past its base block: a data line carries only 13 bits of
// the distance, so the reader would place a block further away wrongly.
constexpr std::uint32_t max_part_span = 8192;

// One part of the correction sequence that serving a request writes.
struct CorrectionPartLayout {
    std::uint32_t base_block = 0;
    std::uint32_t blocks = 0;      // its data lines
    std::uint32_t last_block = 0;  // the block of its last data line
};

// The parts of the correction sequence that serving `ranges` (rising, not overlapping) at
// `lines_per_part` writes: a new part after every `lines_per_part` data lines, and before any block
// max_part_span or more past the part's base block. Returns their number and fills in the first
// `capacity` of them.
constexpr std::uint32_t lay_out_correction(const BlockRange* ranges, int range_count, std::uint32_t lines_per_part,
                                           CorrectionPartLayout* parts, std::uint32_t capacity) {
    std::uint32_t count = 0, in_part = 0;
    CorrectionPartLayout now;
    for (int r = 0; r < range_count && lines_per_part > 0; ++r)
        for (std::uint32_t n = ranges[r].first;; ++n) {
            if (count == 0 || in_part == lines_per_part || n - now.base_block >= max_part_span) {
                if (count > 0 && count <= capacity) parts[count - 1] = now;
                now = CorrectionPartLayout{n, 0, n};
                in_part = 0;
                ++count;
            }
            ++now.blocks;
            now.last_block = n;
            ++in_part;
            if (n == ranges[r].last) break;
        }
    if (count > 0 && count <= capacity) parts[count - 1] = now;
    return count;
}

namespace layout_checks {
// Blocks 50, 51, 100, 101 at 200 lines per part: one part from 50. Two ranges of 8 blocks at 10: a
// part of 10 and one of 6. A range reaching 8192 past its part's base opens a new part there.
constexpr bool correction_layout_holds() {
    const BlockRange small[] = {{50, 51}, {100, 101}};
    CorrectionPartLayout one[2];
    if (lay_out_correction(small, 2, 200, one, 2) != 1 || one[0].base_block != 50 || one[0].blocks != 4 ||
        one[0].last_block != 101)
        return false;
    const BlockRange two[] = {{0, 7}, {20, 27}};
    CorrectionPartLayout tens[2];
    if (lay_out_correction(two, 2, 10, tens, 2) != 2 || tens[0].blocks != 10 || tens[0].last_block != 21 ||
        tens[1].base_block != 22 || tens[1].blocks != 6 || tens[1].last_block != 27)
        return false;
    const BlockRange far[] = {{0, 1}, {8191, 8192}};
    CorrectionPartLayout spans[2];
    return lay_out_correction(far, 2, 200, spans, 2) == 2 && spans[0].last_block == 8191 && spans[1].base_block == 8192 &&
           spans[1].blocks == 1 && lay_out_correction(far, 2, 200, spans, 0) == 2;
}
static_assert(correction_layout_holds());
}  // namespace layout_checks

}  // namespace vx

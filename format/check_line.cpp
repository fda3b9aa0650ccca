/*
 * Writes and reads a fixed 72-character text of a time, a block range and two 64-bit checks.
 * Formatter and parser walk the same widths in the same order, so a change to one needs the other.
 * Reading a whole line tests its length, decodes the tag in place, then parses the text after it,
 * stopping at the first step that fails.
 */
#include "format/check_line.hpp"

#include "format/line_codec.hpp"

namespace vx {
namespace {

constexpr char check_mark[] = " VORNIX == CRC64 ";
constexpr std::size_t mark_length = sizeof check_mark - 1;
// Field widths in the order they stand, each after one space (the first right after the mark).
constexpr int time_width = 8, block_width = 7, count_width = 4, check_width = 16;
// 17 + 8 + 1 + 7 + 1 + 4 + 1 + 16 + 1 + 16 = 72.
static_assert(mark_length + time_width + 1 + block_width + 1 + count_width + 1 + check_width + 1 + check_width ==
              line_payload);

// Fills from the right, so short values get leading zeros and digits beyond `width` are lost: 42
// in base 10 at width 4 gives 0042.
char* put_number(char* out, std::uint64_t v, unsigned base, int width) {
    for (int i = width - 1; i >= 0; --i, v /= base) out[i] = "0123456789ABCDEF"[v % base];
    return out + width;
}

// Exactly `width` digits of `base`, upper case only.
bool get_number(const char*& p, unsigned base, int width, std::uint64_t& v) {
    v = 0;
    for (int i = 0; i < width; ++i, ++p) {
        unsigned d;
        if (*p >= '0' && *p <= '9') d = static_cast<unsigned>(*p - '0');
        else if (*p >= 'A' && *p <= 'F') d = static_cast<unsigned>(*p - 'A' + 10);
        else return false;
        if (d >= base) return false;
        // Sixteen hex digits fill the 64 bits exactly, so no field overflows.
        v = v * base + d;
    }
    return true;
}

}  // namespace

void format_check_text(char* text, const PartCheck& check) {
    char* p = text;
    for (std::size_t i = 0; i < mark_length; ++i) *p++ = check_mark[i];
    p = put_number(p, check.encode_time, 16, time_width);
    *p++ = ' ';
    p = put_number(p, check.first_block, 16, block_width);
    *p++ = ' ';
    p = put_number(p, check.block_count, 10, count_width);
    *p++ = ' ';
    p = put_number(p, check.part_check, 16, check_width);
    *p++ = ' ';
    put_number(p, check.file_check, 16, check_width);
}

bool parse_check_text(const char* text, std::size_t length, PartCheck& check) {
    // The fixed-offset reads below rely on this length.
    if (length != static_cast<std::size_t>(line_payload)) return false;
    for (std::size_t i = 0; i < mark_length; ++i)
        if (text[i] != check_mark[i]) return false;
    const char* p = text + mark_length;
    std::uint64_t time = 0, first = 0, count = 0, part = 0, file = 0;
    if (!get_number(p, 16, time_width, time) || *p++ != ' ') return false;
    if (!get_number(p, 16, block_width, first) || *p++ != ' ') return false;
    if (!get_number(p, 10, count_width, count) || *p++ != ' ') return false;
    if (!get_number(p, 16, check_width, part) || *p++ != ' ') return false;
    if (!get_number(p, 16, check_width, file)) return false;
    if (count == 0 || count > max_check_blocks) return false;
    // Stored only once everything holds, so a failed parse leaves `check` untouched; field widths
    // and the count limit make the casts lossless.
    check.encode_time = static_cast<std::uint32_t>(time);
    check.first_block = static_cast<std::uint32_t>(first);
    check.block_count = static_cast<std::uint16_t>(count);
    check.part_check = part;
    check.file_check = file;
    return true;
}

bool is_check_line_text(const char* line) {
    for (std::size_t i = 0; i < mark_length; ++i)
        if (line[4 + i] != check_mark[i]) return false;
    return true;
}

bool read_check_line(char* line, int length, PartCheck& check) {
    // The length test comes first because decoding works on `line` itself, even if the parse then
    // fails.
    return length == line_length && decode_line(LINE_TEXT, line) == check_sequence &&
           parse_check_text(line + 4, line_payload, check);
}

}  // namespace vx

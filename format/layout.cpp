/*
 * Lays out and reads back the fixed-column texts of headers, trailers and requests. The writers
 * append fields one after another to a TextBuilder, so a column's position follows from the widths
 * before it, and finish copies the result to the caller. The readers go the other way: TextColumns
 * looks up absolute positions, which have to agree with the widths the writers use. Changing a
 * width or a literal in a writer therefore means changing the matching offsets in its parser.
 * Nothing here keeps state between calls.
 */
#include "format/layout.hpp"

#include "format/line_codec.hpp"

#include <cstring>

namespace vx {
namespace {

// A small printf for the few conversions the line texts use; it writes into a scratch area wider
// than a line so that an oversized field can never run past the caller's buffer.
class TextBuilder {
public:
    void text(const char* s) {
        while (*s) put(*s++);
    }
    // The width is a minimum: a longer string is written whole and moves later columns to the
    // right.
    void left(const char* s, int width) {  // "%-Ns"
        int n = 0;
        while (s[n]) put(s[n++]);
        for (; n < width; ++n) put(' ');
    }
    void number(std::uint32_t v, unsigned base, int width, char fill) {  // "%0NlX", "%Nlu", "%0Nu"
        // Base 10 needs at most 10 digits for a 32-bit value and base 16 at most 8, so 12 places
        // suffice.
        char digits[12];
        int n = 0;
        // Digits come out lowest first and are written back in reverse. Testing after the first
        // pass gives zero its one digit.
        do {
            digits[n++] = "0123456789ABCDEF"[v % base];
            v /= base;
        } while (v != 0);
        for (int i = n; i < width; ++i) put(fill);
        while (n > 0) put(digits[--n]);
    }
    void hex(std::uint32_t v, int width) { number(v, 16, width, '0'); }
    // Exactly 72 characters: blank-filled when short, cut when a field overflowed.
    void finish(char* out) const {
        // No terminator is written; the caller's buffer needs room for the 72 characters alone.
        for (int i = 0; i < line_payload; ++i) out[i] = i < length_ ? scratch_[i] : ' ';
    }

private:
    void put(char c) {
        // Characters past the scratch area are dropped silently.
        if (length_ < static_cast<int>(sizeof scratch_)) scratch_[length_++] = c;
    }
    char scratch_[128] = {};
    int length_ = 0;
};

// The columns of a header or range text as the writers lay them out; a text shorter than a column
// holds nothing there.
class TextColumns {
public:
    TextColumns(const char* text, std::size_t length) : text_(text), length_(length) {}

    // A position past the end reads as 0, which matches no blank, separator or literal character,
    // so short texts fail without separate length tests.
    char at(std::size_t i) const { return i < length_ ? text_[i] : 0; }

    bool literal(std::size_t from, const char* expected) const {
        for (std::size_t i = 0; expected[i]; ++i)
            if (at(from + i) != expected[i]) return false;
        return true;
    }

    // `width` columns from `from` of unsigned digits of `base` (upper-case hex): all of them digits,
    // or, when `blank_filled`, blanks and then at least one digit.
    bool digits(std::size_t from, std::size_t width, unsigned base, bool blank_filled, std::uint32_t& out) const {
        if (from + width > length_) return false;
        std::size_t i = from;
        const std::size_t end = from + width;
        // Stops before the last column, so a wholly blank field fails as a non-digit: "     42"
        // gives 42, seven blanks give false.
        if (blank_filled)
            while (i + 1 < end && text_[i] == ' ') ++i;
        std::uint32_t v = 0;
        for (; i < end; ++i) {
            const char ch = text_[i];
            // Any other character maps to the base itself, so the one test below also refuses 'A'
            // in a decimal field.
            unsigned d = ch >= '0' && ch <= '9' ? static_cast<unsigned>(ch - '0')
                         : ch >= 'A' && ch <= 'F' ? static_cast<unsigned>(ch - 'A' + 10)
                                                  : base;
            if (d >= base) return false;
            // Cannot wrap at the widths used here: eight hex digits just fill 32 bits, and seven
            // decimal digits stay far below.
            v = v * base + d;
        }
        out = v;
        return true;
    }

    // A field after its one-character separator.
    bool field(std::size_t separator_at, char separator, std::size_t width, unsigned base, bool blank_filled,
               std::uint32_t& out) const {
        return at(separator_at) == separator && digits(separator_at + 1, width, base, blank_filled, out);
    }

private:
    const char* text_;
    std::size_t length_;
};

}  // namespace

void format_header_text(char* text, const PartHeader& header, const char* kind) {
    TextBuilder b;
    b.text(" VORNIX ");
    b.left(format_version, 2);
    b.text(" ");
    b.left(header.name, 12);
    b.text(" ");
    b.hex(header.file_time, 8);
    b.text(" ");
    b.number(header.file_size, 10, 7, ' ');
    b.text(" ");
    b.hex(header.part_number, 2);
    b.text("/");
    b.hex(header.part_count, 2);
    b.text(" ");
    b.number(header.lines_per_part, 10, 4, '0');
    b.text(" ");
    b.hex(header.base_block, 7);
    b.text(" ");
    b.hex(header.encode_time, 8);
    b.text(" ");
    b.left(kind, 3);
    b.finish(text);
}

void format_trailer_text(char* text, const char* name, std::uint32_t encode_time) {
    TextBuilder b;
    b.text(" VORNIX -- ");
    b.left(name, 12);
    b.text(" ");
    b.hex(encode_time, 8);
    b.text(" -------- ( TOLAM, June 1991 ) ---------");
    b.finish(text);
}

void format_range_text(char* text, const BlockRange* ranges, int count) {
    TextBuilder b;
    for (int j = 0; j < ranges_per_line; ++j) {
        // Entries from count on are never read. Five pairs of 14 characters and the closing "RQ"
        // make exactly 72.
        b.hex(j < count ? ranges[j].first : 0, 7);
        b.hex(j < count ? ranges[j].last : 0, 7);
    }
    b.text("RQ");
    b.finish(text);
}

void format_request_closing1(char* text, const char* name) {
    TextBuilder b;
    b.text(" VORNIX -- Please reencode the parts of ");
    b.left(name, 12);
    b.text(" indicated above & -");
    b.finish(text);
}

void format_request_closing2(char* text, const char* name, std::uint32_t encode_time) {
    TextBuilder b;
    b.text(" VORNIX -- ");
    b.left(name, 12);
    b.text(" ");
    b.hex(encode_time, 8);
    b.text(" -- forward to originator of ERR-file. -");
    b.finish(text);
}

int parse_header_text(const char* text, std::size_t length, PartHeader& header) {
    TextColumns c(text, length);
    if (!c.literal(0, " VORNIX ") || !c.literal(10, " ")) return 0;
    // The name: 1 to 12 characters from column 11, blanks after it to the end of its field.
    std::size_t name_length = 0;
    while (name_length < 12 && c.at(11 + name_length) != ' ' && c.at(11 + name_length) != 0) ++name_length;
    for (std::size_t i = 11 + name_length; i < 23; ++i)
        if (c.at(i) != ' ') return 0;
    // From here the text is read directly, not through the bounds-checked lookup, so the length
    // must cover the name field.
    if (length < 23 || !is_recorded_name(text + 11, name_length)) return 0;
    std::memcpy(header.name, text + 11, name_length);
    header.name[name_length] = 0;

    std::uint32_t v = 0;
    if (!c.field(23, ' ', 8, 16, false, v)) return 1;
    header.file_time = v;
    if (!c.field(32, ' ', 7, 10, true, v)) return 2;
    header.file_size = v;
    if (!c.field(40, ' ', 2, 16, false, v) || v == 0) return 3;
    header.part_number = static_cast<std::uint16_t>(v);
    if (!c.field(43, '/', 2, 16, false, v) || v < header.part_number) return 4;
    header.part_count = static_cast<std::uint16_t>(v);
    // Four decimal digits can reach 9999, so the upper limit needs its own test.
    if (!c.field(46, ' ', 4, 10, false, v) || v < min_lines_per_part || v > max_lines_per_part) return 5;
    header.lines_per_part = static_cast<std::uint16_t>(v);
    if (!c.field(51, ' ', 7, 16, false, v)) return 6;
    header.base_block = v;
    // The blank at column 68 must also hold, or the encode time stays unstored and the result is
    // 7.
    if (!c.field(59, ' ', 8, 16, false, v) || !c.literal(68, " ")) return 7;
    header.encode_time = v;
    return 8;
}

// Both values are parsed before either is stored, so a failure leaves the outputs alone. The order
// of first and last is not checked.
bool parse_range_pair(const char* text, std::size_t length, std::uint32_t& first, std::uint32_t& last) {
    const TextColumns c(text, length);
    std::uint32_t a = 0, b = 0;
    if (!c.digits(0, 7, 16, false, a) || !c.digits(7, 7, 16, false, b)) return false;
    first = a;
    last = b;
    return true;
}

// Filler pairs of zeros parse as ranges too, so count has to come from the caller.
int parse_range_text(const char* text, std::size_t length, BlockRange* ranges, int count) {
    constexpr std::size_t pair_width = 14;
    int read = 0;
    for (; read < count && read < ranges_per_line; ++read) {
        // The second pair starts at column 14. Testing the start against length first keeps the
        // unsigned subtraction from wrapping.
        const std::size_t at = pair_width * static_cast<std::size_t>(read);
        if (at >= length || !parse_range_pair(text + at, length - at, ranges[read].first, ranges[read].last)) break;
    }
    return read;
}

// Both closing lines of a request begin with the same ten characters and match as well.
bool is_trailer_line(const char* line) {
    static constexpr char mark[] = " VORNIX --";
    for (int i = 0; i < 10; ++i)
        if (line[4 + i] != mark[i]) return false;
    return true;
}

// The output needs up to 13 characters with the terminator. Only the low eight bits of the number
// show: 26 gives "1A", 256 gives "00".
void format_part_name(char* out, const char* base, char letter, unsigned number) {
    int n = 0;
    while (base[n] && n < 8) {
        out[n] = base[n];
        ++n;
    }
    out[n++] = '.';
    out[n++] = letter;
    out[n++] = "0123456789ABCDEF"[(number >> 4) & 0xF];
    out[n++] = "0123456789ABCDEF"[number & 0xF];
    out[n] = 0;
}

}  // namespace vx

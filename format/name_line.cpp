/*
 * Turns a file name into fixed-width text lines and back, and judges whether a name read back may
 * be used. Going out, format_name_text cuts one slice of the name and puts its base64 behind a
 * mark with the line's index and the count. Coming in, parse_name_text decodes a line into a
 * NamePiece, and NameAssembly stores the pieces by index until take can join them. Decoding does
 * not say whether the name is fit for a file; name_fault decides that on the joined bytes.
 */
#include "format/name_line.hpp"

#include <array>
#include <cstring>

#include "format/line_codec.hpp"

namespace vx {
namespace {

constexpr char name_mark[] = " VORNIX ## NAME ";  // then "i/n "
constexpr std::size_t mark_head = sizeof name_mark - 1;
static_assert(mark_head + 4 == name_mark_length);

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_base64_values() {
    std::array<int, 256> values{};
    for (int& v : values) v = -1;
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(base64_digits[i])] = i;
    return values;
}
constexpr std::array<int, 256> base64_values = make_base64_values();
static_assert(base64_values['A'] == 0 && base64_values['a'] == 26 && base64_values['0'] == 52 &&
              base64_values['+'] == 62 && base64_values['/'] == 63 && base64_values['='] == -1 &&
              base64_values[' '] == -1);

// Base64 of `length` bytes (at most name_bytes_per_line) into `out`; returns the characters written.
std::size_t put_base64(const unsigned char* bytes, std::size_t length, char* out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; i += 3) {
        // Bytes past the end count as zero, so the unused low bits of the last digit are zero, as
        // parse_name_text demands.
        const unsigned b0 = bytes[i], b1 = i + 1 < length ? bytes[i + 1] : 0, b2 = i + 2 < length ? bytes[i + 2] : 0;
        const unsigned v = b0 << 16 | b1 << 8 | b2;
        out[n++] = base64_digits[v >> 18 & 63];
        out[n++] = base64_digits[v >> 12 & 63];
        out[n++] = i + 1 < length ? base64_digits[v >> 6 & 63] : '=';
        out[n++] = i + 2 < length ? base64_digits[v & 63] : '=';
    }
    return n;
}

}  // namespace

void format_name_text(char* text, const unsigned char* name, std::size_t length, int index) {
    const int count = name_line_count(length);
    std::memset(text, ' ', line_payload);
    std::memcpy(text, name_mark, mark_head);
    text[mark_head] = static_cast<char>('0' + index);
    text[mark_head + 1] = '/';
    text[mark_head + 2] = static_cast<char>('0' + count);
    const std::size_t from = static_cast<std::size_t>(index - 1) * name_bytes_per_line;
    const std::size_t piece = length - from < name_bytes_per_line ? length - from : name_bytes_per_line;
    put_base64(name + from, piece, text + name_mark_length);
}

// Skips the 4 characters of the tag; the mark's 16 must be readable after them, as no length is
// checked here.
bool is_name_line_text(const char* line) { return std::memcmp(line + 4, name_mark, mark_head) == 0; }

bool parse_name_text(const char* text, std::size_t length, NamePiece& piece) {
    if (length != static_cast<std::size_t>(line_payload) || std::memcmp(text, name_mark, mark_head) != 0) return false;
    const int index = text[mark_head] - '0', count = text[mark_head + 2] - '0';
    if (index < 1 || count < 1 || count > max_name_lines || index > count || text[mark_head + 1] != '/' ||
        text[mark_head + 3] != ' ')
        return false;
    const char* digits = text + name_mark_length;
    const std::size_t room = line_payload - name_mark_length;
    std::size_t end = 0;
    while (end < room && digits[end] != ' ') ++end;
    for (std::size_t i = end; i < room; ++i)
        if (digits[i] != ' ') return false;
    // A line before the last must fill its 52 places. Past this test end is at least 4, which
    // keeps the search for padding inside the digits.
    if (end == 0 || end % 4 != 0 || (index < count && end != room)) return false;
    std::size_t padding = 0;
    while (padding < 2 && digits[end - 1 - padding] == '=') ++padding;
    if (index < count && padding != 0) return false;
    std::size_t n = 0;
    for (std::size_t i = 0; i < end; i += 4) {
        const bool last = i + 4 == end;
        unsigned v = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int d = base64_values[static_cast<unsigned char>(digits[i + j])];
            const bool padded = last && j >= 4 - padding;
            // A third '=' or one in the middle is not counted as padding, so it meets the value -1
            // and fails here.
            if (padded ? digits[i + j] != '=' : d < 0) return false;
            v = v << 6 | static_cast<unsigned>(padded ? 0 : d);
        }
        // "QQ==" gives v = 0x410000, the one byte 0x41; "QR==" gives 0x411000, whose stray bits
        // make it a second spelling of the same byte, and it is refused.
        const std::size_t bytes = last ? 3 - padding : 3;
        // Canonical form only: the bits that no byte takes are zero.
        if ((bytes == 1 && (v & 0xFFFF)) || (bytes == 2 && (v & 0xFF))) return false;
        for (std::size_t b = 0; b < bytes; ++b) piece.bytes[n++] = static_cast<unsigned char>(v >> (16 - 8 * b));
    }
    piece.index = index;
    piece.count = count;
    piece.length = n;
    return true;
}

// The index is used unchecked, so the piece must come from a successful parse_name_text. The first
// piece fixes the count; a later one with the same index replaces the earlier.
void NameAssembly::add(const NamePiece& piece) {
    if (count_ != 0 && piece.count != count_) return;
    count_ = piece.count;
    pieces_[piece.index - 1] = piece;
    have_[piece.index - 1] = true;
}

bool NameAssembly::complete() const {
    if (count_ == 0) return false;
    for (int i = 0; i < count_; ++i)
        if (!have_[i]) return false;
    return true;
}

// `out` needs room for 7 full lines, 273 bytes: the pieces can add up to more than max_sent_name.
std::size_t NameAssembly::take(unsigned char* out) const {
    std::size_t n = 0;
    for (int i = 0; i < count_; ++i) {
        std::memcpy(out + n, pieces_[i].bytes, pieces_[i].length);
        n += pieces_[i].length;
    }
    return n;
}

NameFault name_fault(const unsigned char* name, std::size_t length) {
    if (length == 0) return NameFault::empty;
    if (length > max_sent_name) return NameFault::too_long;
    if (name[0] == '-') return NameFault::leading_dash;
    if (name[0] == '.') return NameFault::leading_dot;  // also "." and ".."
    // These tests look for ASCII values, which no byte of a multi-byte UTF-8 character can have,
    // so they can run before decoding. ".." is refused anywhere, as in "a..b".
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] == '/') return NameFault::slash;
        if (name[i] < 0x20 || name[i] == 0x7F) return NameFault::control;
        if (i + 1 < length && name[i] == '.' && name[i + 1] == '.') return NameFault::dot_dot;
    }
    for (std::size_t i = 0; i < length;) {
        const unsigned char c = name[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        if (more == 0 || i + more >= length) return NameFault::not_utf8;
        std::uint32_t code = c & (0x3F >> more);
        for (std::size_t j = 1; j <= more; ++j) {
            if ((name[i + j] & 0xC0) != 0x80) return NameFault::not_utf8;
            code = code << 6 | (name[i + j] & 0x3F);
        }
        // The smallest code that needs this many bytes: E0 9F BF decodes to 0x7FF, which fits in
        // two, so it is refused as overlong.
        const std::uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return NameFault::not_utf8;
        if (code >= 0x80 && code <= 0x9F) return NameFault::control;
        i += 1 + more;
    }
    return NameFault::none;
}

const char* name_fault_text(NameFault fault) {
    switch (fault) {
        case NameFault::none: return "";
        case NameFault::empty: return "it is empty";
        case NameFault::too_long: return "it is longer than 255 bytes";
        case NameFault::slash: return "it holds a '/'";
        case NameFault::dot_dot: return "it holds '..'";
        case NameFault::control: return "it holds a control or escape character";
        case NameFault::leading_dash: return "it begins with '-'";
        case NameFault::leading_dot: return "it begins with '.'";
        case NameFault::not_utf8: return "it is not valid UTF-8";
    }
    return "";
}

}  // namespace vx

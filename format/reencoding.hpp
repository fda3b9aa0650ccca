// Lines that a mail client, editor or web form re-encoded as UTF-8 by reading their bytes in a single-
// byte character set, mapped back to the bytes they were read from. Three readings are known: code
// page 437, Latin-1, and Windows-1252 as browsers and mail clients read it (its five unassigned bytes
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D become U+0081, U+008D, U+008F, U+0090 and U+009D).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vx {

enum Reading : int { READING_CP437 = 0, READING_LATIN1 = 1, READING_WINDOWS1252 = 2 };
constexpr int reading_count = 3;

// The character each byte 0x80..0xFF stands for; bytes below 0x80 stand for themselves.
inline constexpr std::array<char16_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::array<char16_t, 128> make_latin1_high() {
    std::array<char16_t, 128> high{};
    for (unsigned i = 0; i < 128; ++i) high[i] = static_cast<char16_t>(0x80 + i);
    return high;
}
inline constexpr std::array<char16_t, 128> latin1_high = make_latin1_high();

// Windows-1252 differs from Latin-1 in 0x80..0x9F only.
inline constexpr char16_t windows1252_80_9f[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
constexpr std::array<char16_t, 128> make_windows1252_high() {
    std::array<char16_t, 128> high = make_latin1_high();
    for (unsigned i = 0; i < 32; ++i) high[i] = windows1252_80_9f[i];
    return high;
}
inline constexpr std::array<char16_t, 128> windows1252_high = make_windows1252_high();

// One reading's way back: its 128 characters in rising order, each with the byte it came from.
struct CharByte {
    char16_t character;
    unsigned char byte;
};
using ReverseTable = std::array<CharByte, 128>;

constexpr ReverseTable make_reverse(const std::array<char16_t, 128>& high) {
    ReverseTable table{};
    for (unsigned i = 0; i < 128; ++i) table[i] = {high[i], static_cast<unsigned char>(0x80 + i)};
    for (unsigned i = 1; i < 128; ++i)
        for (unsigned j = i; j > 0 && table[j - 1].character > table[j].character; --j) {
            CharByte t = table[j];
            table[j] = table[j - 1];
            table[j - 1] = t;
        }
    return table;
}

inline constexpr std::array<ReverseTable, reading_count> reverse_tables = {
    make_reverse(cp437_high), make_reverse(latin1_high), make_reverse(windows1252_high)};

// The byte that `reading` read as `character`, or -1 when no byte reads as it.
constexpr int byte_of(Reading reading, char32_t character) {
    if (character < 0x80) return static_cast<int>(character);
    const ReverseTable& table = reverse_tables[reading];
    std::size_t low = 0, high = table.size();
    while (low < high) {
        std::size_t mid = (low + high) / 2;
        if (table[mid].character < character) low = mid + 1;
        else high = mid;
    }
    return low < table.size() && table[low].character == character ? table[low].byte : -1;
}

// Maps `text`, a line as read with its newline (`length` bytes), back to bytes as a line re-encoded
// as UTF-8 by `reading`. A byte-order mark before the first character is dropped. Returns 77 with
// the 76 characters, the newline and a terminator in `out` (80 bytes), or -1 when the text is not
// strict UTF-8, holds a character the reading has no byte for, or does not give 76 characters.
int map_back_line(Reading reading, const char* text, std::size_t length, char* out);

// Maps `length` bytes of `text` (no newline) back to bytes as text re-encoded as UTF-8 by `reading`,
// into `out` (at least `length` bytes). Returns the number of bytes, or -1 when the text is not
// strict UTF-8, holds no character outside ASCII, or holds one the reading has no byte for.
int map_back_text(Reading reading, const char* text, std::size_t length, char* out);

// A byte as the UTF-8 of its code page 437 character: the form of the lines that option -u writes.
struct Utf8Char {
    unsigned char bytes[3];
    std::uint8_t length;
};
constexpr std::array<Utf8Char, 256> make_cp437_utf8() {
    std::array<Utf8Char, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned c = b < 0x80 ? b : cp437_high[b - 0x80];
        if (c < 0x80) table[b] = {{static_cast<unsigned char>(c), 0, 0}, 1};
        else if (c < 0x800) table[b] = {{static_cast<unsigned char>(0xC0 | (c >> 6)), static_cast<unsigned char>(0x80 | (c & 0x3F)), 0}, 2};
        else
            table[b] = {{static_cast<unsigned char>(0xE0 | (c >> 12)), static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)),
                         static_cast<unsigned char>(0x80 | (c & 0x3F))},
                        3};
    }
    return table;
}
inline constexpr std::array<Utf8Char, 256> cp437_utf8 = make_cp437_utf8();
static_assert(cp437_utf8[0xF9].length == 3 && cp437_utf8[0xF9].bytes[0] == 0xE2 && cp437_utf8[0xF9].bytes[1] == 0x88 &&
              cp437_utf8[0xF9].bytes[2] == 0x99);  // U+2219
static_assert(cp437_utf8[0x82].length == 2 && cp437_utf8[0x82].bytes[0] == 0xC3 && cp437_utf8[0x82].bytes[1] == 0xA9);
static_assert(cp437_utf8['A'].length == 1 && cp437_utf8['A'].bytes[0] == 'A');

// The longest line in that form: 76 characters of three bytes and the newline.
constexpr std::size_t utf8_line_capacity = 76 * 3 + 1;

// Writes the finished line `line` (77 characters) to `out` in that form; returns its length.
constexpr std::size_t utf8_line(const char* line, char* out) {
    std::size_t n = 0;
    for (int i = 0; i < 76; ++i) {
        const Utf8Char& c = cp437_utf8[static_cast<unsigned char>(line[i])];
        for (unsigned j = 0; j < c.length; ++j) out[n++] = static_cast<char>(c.bytes[j]);
    }
    out[n++] = '\n';
    return n;
}

// What a line that did not read as a part's line looks like, for a hint when no header is found:
// a header or trailer whose tag lost its eighth bit (or had its 8-bit characters replaced), or one
// whose four tag characters grew on the way, re-encoded in a form none of the readings undoes.
enum class LineLook { ordinary, lost_eighth_bit, reencoded_otherwise };
LineLook line_look(const char* line, std::size_t length);

namespace detail {
constexpr bool reverse_round_trips(Reading reading, const std::array<char16_t, 128>& high) {
    for (unsigned i = 0; i < 128; ++i)
        if (byte_of(reading, high[i]) != static_cast<int>(0x80 + i)) return false;
    for (char32_t c = 0; c < 0x80; ++c)
        if (byte_of(reading, c) != static_cast<int>(c)) return false;
    return true;
}
}  // namespace detail

// Each reading is one-to-one: every byte comes back from the character it was read as.
static_assert(detail::reverse_round_trips(READING_CP437, cp437_high));
static_assert(detail::reverse_round_trips(READING_LATIN1, latin1_high));
static_assert(detail::reverse_round_trips(READING_WINDOWS1252, windows1252_high));
// The characters of the digit alphabet's zero, and of 32 and 42, in each reading.
static_assert(cp437_high[0xF9 - 0x80] == 0x2219 && cp437_high[0xC4 - 0x80] == 0x2500 && cp437_high[0xB3 - 0x80] == 0x2502);
static_assert(cp437_high[0xFF - 0x80] == 0x00A0 && cp437_high[0x9E - 0x80] == 0x20A7);
static_assert(byte_of(READING_LATIN1, 0x00F9) == 0xF9 && byte_of(READING_LATIN1, 0x20AC) == -1);
static_assert(byte_of(READING_WINDOWS1252, 0x20AC) == 0x80 && byte_of(READING_WINDOWS1252, 0x0080) == -1);
static_assert(byte_of(READING_WINDOWS1252, 0x0081) == 0x81 && byte_of(READING_WINDOWS1252, 0x009D) == 0x9D);
static_assert(byte_of(READING_CP437, 0x00F9) == 0x97 && byte_of(READING_CP437, 0x0080) == -1);

}  // namespace vx

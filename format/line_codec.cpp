#include "format/line_codec.hpp"

#include <array>

#include "format/check_code.hpp"

namespace vx {
namespace {

constexpr std::uint32_t load32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

constexpr void store32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The check code of a payload without a chain from byte to byte. crc13 is linear in its input, so the
// code of 72 bytes is the code of 72 zero bytes XOR one share per byte, and a byte's share depends only
// on its value and on how many bytes follow it: byte_share[k][b] is the code step of byte b followed by
// k zero bytes. The 72 lookups of a line then wait on nothing but the byte they look up.
constexpr std::array<std::array<std::uint16_t, 256>, line_payload> make_byte_share() {
    std::array<std::array<std::uint16_t, 256>, line_payload> share{};
    share[0] = crc13_table;
    for (int k = 1; k < line_payload; ++k)
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned c = share[k - 1][b];
            share[k][b] = static_cast<std::uint16_t>(crc13_table[c & 0xFFU] ^ (c >> 8));
        }
    return share;
}

constexpr std::array<std::array<std::uint16_t, 256>, line_payload> byte_share = make_byte_share();

constexpr unsigned char zero_payload[line_payload] = {};
constexpr std::uint32_t zero_payload_code = crc13(zero_payload, line_payload);

// The shares of payload word i (1 to 18), whose first byte is followed by 71 - 4 (i - 1) others.
constexpr std::uint32_t word_share(int i, std::uint32_t w) {
    const int after = line_payload - 1 - 4 * (i - 1);
    return byte_share[after][w & 0xFFU] ^ byte_share[after - 1][(w >> 8) & 0xFFU] ^
           byte_share[after - 2][(w >> 16) & 0xFFU] ^ byte_share[after - 3][w >> 24];
}

// Encoding writes digits two at a time: digit_pairs[n], for n below 216^2, holds the characters of n's
// two digits, the low one in its low byte. Decoding reads them one at a time through digit_value,
// whose 256 bytes stay in the first-level cache, where a table of character pairs would not.
constexpr std::uint32_t square_216 = 216 * 216;

constexpr std::array<std::uint16_t, square_216> make_digit_pairs() {
    std::array<std::uint16_t, square_216> pairs{};
    for (std::uint32_t n = 0; n < square_216; ++n)
        pairs[n] = static_cast<std::uint16_t>(digit_alphabet[n % 216] | digit_alphabet[n / 216] << 8);
    return pairs;
}

constexpr std::array<std::uint16_t, square_216> digit_pairs = make_digit_pairs();

// v / 216^2 for every v below 2^31, as a multiplication and a shift: the multiplier is 2^47 / 216^2
// rounded up, and its excess times 2^31 stays below 2^47, so no quotient is off.
constexpr int pair_shift = 47;
constexpr std::uint64_t by_square = ((std::uint64_t{1} << pair_shift) + square_216 - 1) / square_216;
static_assert((by_square * square_216 - (std::uint64_t{1} << pair_shift)) * (std::uint64_t{1} << 31) <
              (std::uint64_t{1} << pair_shift));

// Four base-216 digits, least significant first, of a value below 2^31. Every value written is one:
// 2^31 < 216^4, and the high pair stays below 216^2.
constexpr void put_digits(unsigned char* p, std::uint32_t v) {
    const auto high = static_cast<std::uint32_t>((v * by_square) >> pair_shift);
    store32(p, digit_pairs[v - high * square_216] | std::uint32_t{digit_pairs[high]} << 16);
}

// Modulo 2^32 by the rule; four characters of value 255 give 0x99E29BE7 at most, so nothing wraps,
// and the sum of the four products is the rule's nested form.
constexpr std::uint32_t get_digits(const unsigned char* p) {
    return digit_value[p[0]] + digit_value[p[1]] * 216U + digit_value[p[2]] * square_216 +
           digit_value[p[3]] * (square_216 * 216);
}

// Bit 24 of a payload word travels in the tag word; bits 25..31 move down one place into its room.
constexpr std::uint32_t squeeze(std::uint32_t w) { return (w & 0x00FFFFFFU) | ((w >> 25) << 24); }
constexpr std::uint32_t unsqueeze(std::uint32_t v, std::uint32_t moved_bit) {
    return (v & 0x00FFFFFFU) | (((v >> 23) & 0xFEU) | (moved_bit & 1U)) << 24;
}

// One pass over the 18 payload words: each word gives its share of the check code and, in data mode,
// its moved bit and its digits. The tag word is written last, once every bit has moved into it.
template <LineMode mode>
constexpr void encode(unsigned char* p, std::uint16_t sequence) {
    std::uint32_t code = zero_payload_code, moved = 0;
    for (int i = 1; i <= 18; ++i) {
        const std::uint32_t w = load32(p + 4 * i);
        code ^= word_share(i, w);
        if constexpr (mode == LINE_DATA) {
            moved |= ((w >> 24) & 1U) << (i - 1);
            put_digits(p + 4 * i, squeeze(w));
        }
    }
    std::uint32_t tag = code ^ (sequence & 0x1FFFU);
    if constexpr (mode == LINE_DATA) tag = tag << 18 | moved;
    put_digits(p, tag);
    p[76] = '\n';
    p[77] = 0;
}

template <LineMode mode>
constexpr std::uint16_t decode(unsigned char* p) {
    std::uint32_t tag = get_digits(p), code = zero_payload_code;
    for (int i = 1; i <= 18; ++i) {
        std::uint32_t w;
        if constexpr (mode == LINE_DATA) {
            w = unsqueeze(get_digits(p + 4 * i), tag >> (i - 1));
            store32(p + 4 * i, w);
        } else {
            w = load32(p + 4 * i);
        }
        code ^= word_share(i, w);
    }
    if constexpr (mode == LINE_DATA) tag >>= 18;
    store32(p, tag);
    return static_cast<std::uint16_t>(code ^ (tag & 0xFFFFU));
}

// The three worked examples of the format, pinned at compile time, and the shares and the pairs
// against the plain check code and the written digit rule.
struct ExampleLine {
    unsigned char bytes[80];
};

template <LineMode mode>
constexpr ExampleLine example_encode(unsigned char fill, std::uint16_t sequence) {
    ExampleLine line{};
    for (int i = 4; i < 76; ++i) line.bytes[i] = fill;
    encode<mode>(line.bytes, sequence);
    return line;
}

constexpr bool example_matches(const ExampleLine& line, const unsigned char (&head)[4], const unsigned char* group,
                               int group_length) {
    for (int i = 0; i < 4; ++i)
        if (line.bytes[i] != head[i]) return false;
    for (int i = 4; i < 76; ++i)
        if (line.bytes[i] != group[(i - 4) % group_length]) return false;
    return line.bytes[76] == '\n' && line.bytes[77] == 0;
}

template <LineMode mode>
constexpr std::uint16_t example_round_trip(unsigned char fill, std::uint16_t sequence) {
    ExampleLine line = example_encode<mode>(fill, sequence);
    std::uint16_t result = decode<mode>(line.bytes);
    for (int i = 4; i < 76; ++i)
        if (line.bytes[i] != fill) return 0xFFFF;
    return result;
}

constexpr unsigned char zero_group[] = {0xF9};
constexpr unsigned char ones_group[] = {0xCC, 0xDA, 0xE9, 0xFA};
constexpr unsigned char space_group[] = {0x20};

static_assert(example_matches(example_encode<LINE_DATA>(0x00, 0), {0x38, 0x5B, 0xD9, 0x6F}, zero_group, 1));
static_assert(example_matches(example_encode<LINE_DATA>(0xFF, 1), {0x6F, 0x76, 0xBC, 0xA8}, ones_group, 4));
static_assert(example_matches(example_encode<LINE_TEXT>(0x20, 8191), {0xC1, 0xE1, 0xF9, 0xF9}, space_group, 1));
static_assert(example_round_trip<LINE_DATA>(0x00, 0) == 0);
static_assert(example_round_trip<LINE_DATA>(0xFF, 1) == 1);
static_assert(example_round_trip<LINE_TEXT>(0x20, 8191) == 8191);

constexpr bool shares_match_crc13() {
    unsigned char bytes[line_payload]{};
    std::uint32_t x = 0x9E3779B9U;
    for (unsigned char& b : bytes) {
        x = x * 1664525U + 1013904223U;
        b = static_cast<unsigned char>(x >> 24);
    }
    std::uint32_t code = zero_payload_code;
    for (int i = 1; i <= 18; ++i) code ^= word_share(i, load32(bytes + 4 * (i - 1)));
    return code == crc13(bytes, line_payload);
}
static_assert(zero_payload_code == 0x10AC);
static_assert(shares_match_crc13());

// Around every power of 216 and at the largest values written.
constexpr bool digits_match_the_rule() {
    const std::uint32_t edges[] = {0,        1,        215,      216,         217,         46655,
                                   46656,    46657,    10077695, 10077696,    10077697,    0x42B00000U,
                                   0x639FFFFFU, 0x7FFFFF00U, 0x7FFFFFFEU, 0x7FFFFFFFU};
    for (std::uint32_t v : edges) {
        unsigned char p[4]{};
        put_digits(p, v);
        if (p[0] != digit_alphabet[v % 216] || p[1] != digit_alphabet[v / 216 % 216] ||
            p[2] != digit_alphabet[v / square_216 % 216] || p[3] != digit_alphabet[v / (square_216 * 216)])
            return false;
        if (get_digits(p) != v) return false;
    }
    return true;
}
static_assert(digits_match_the_rule());

}  // namespace

#if defined(VORNIX_CODEC_OFF)
// A build that measures what the codec costs: a line keeps its layout and its tag names the sequence
// number, so that the program reads, sequences and writes as always, but no check code is computed and
// a block goes out as its bytes with the top bit set, which keeps newlines out of the line.
void encode_line(LineMode mode, char* line, std::uint16_t sequence) {
    auto* p = reinterpret_cast<unsigned char*>(line);
    if (mode == LINE_DATA)
        for (int i = 4; i < 76; ++i) p[i] |= 0x80U;
    put_digits(p, sequence & 0x1FFFU);
    p[76] = '\n';
    p[77] = 0;
}

std::uint16_t decode_line(LineMode, char* line) {
    return static_cast<std::uint16_t>(get_digits(reinterpret_cast<unsigned char*>(line)));
}
#else
void encode_line(LineMode mode, char* line, std::uint16_t sequence) {
    auto* p = reinterpret_cast<unsigned char*>(line);
    if (mode == LINE_DATA)
        encode<LINE_DATA>(p, sequence);
    else
        encode<LINE_TEXT>(p, sequence);
}

std::uint16_t decode_line(LineMode mode, char* line) {
    auto* p = reinterpret_cast<unsigned char*>(line);
    return mode == LINE_DATA ? decode<LINE_DATA>(p) : decode<LINE_TEXT>(p);
}
#endif

void encode_line_reference(LineMode mode, char* line, std::uint16_t sequence) {
    auto* p = reinterpret_cast<unsigned char*>(line);
    std::uint32_t c = crc13(p + 4, line_payload);
    store32(p, c ^ (sequence & 0x1FFFU));
    for (int i = 18; i >= 0; --i) {
        if (mode == LINE_DATA && i >= 1) {
            std::uint32_t tag = load32(p) << 1;
            if (p[4 * i + 3] & 1U) tag |= 1U;
            store32(p, tag);
            p[4 * i + 3] = static_cast<unsigned char>(p[4 * i + 3] >> 1);
        }
        if (mode == LINE_DATA || i == 0) {
            std::uint32_t v = load32(p + 4 * i);
            for (int k = 0; k < 3; ++k) {
                p[4 * i + k] = digit_alphabet[v % 216];
                v /= 216;
            }
            p[4 * i + 3] = digit_alphabet[v];
        }
    }
    p[76] = '\n';
    p[77] = 0;
}

std::uint16_t decode_line_reference(LineMode mode, char* line) {
    auto* p = reinterpret_cast<unsigned char*>(line);
    for (int i = 0; i <= 18; ++i) {
        if (mode == LINE_DATA || i == 0) {
            std::uint32_t v = ((std::uint32_t{digit_value[p[4 * i + 3]]} * 216 + digit_value[p[4 * i + 2]]) * 216 +
                               digit_value[p[4 * i + 1]]) * 216 + digit_value[p[4 * i]];
            store32(p + 4 * i, v);
        }
        if (mode == LINE_DATA && i >= 1) {
            std::uint32_t tag = load32(p);
            p[4 * i + 3] = static_cast<unsigned char>(p[4 * i + 3] << 1);
            if (tag & 1U) p[4 * i + 3] = static_cast<unsigned char>(p[4 * i + 3] + 1);
            store32(p, tag >> 1);
        }
    }
    return static_cast<std::uint16_t>(crc13(p + 4, line_payload) ^ (load32(p) & 0xFFFFU));
}

}  // namespace vx

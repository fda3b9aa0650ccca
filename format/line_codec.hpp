// The line codec: one 72-byte block or 72 characters of text into a 77-character line, and back.
#pragma once

#include <cstdint>

#include "format/check_code.hpp"

namespace vx {

enum LineMode : int { LINE_TEXT = 0, LINE_DATA = 1 };

constexpr int line_payload = 72;       // bytes of a block, characters of a text line
constexpr int line_length = 77;        // 76 characters and the newline, as read
constexpr int line_buffer_size = 80;   // a whole line with its terminator, and the read limit + 1
constexpr std::uint16_t header_sequence = 8191;

namespace codec {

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

// Four base-216 digits, least significant first. Every value written is below 2^31 < 216^4.
constexpr void put_digits(unsigned char* p, std::uint32_t v) {
    p[0] = digit_alphabet[v % 216];
    v /= 216;
    p[1] = digit_alphabet[v % 216];
    v /= 216;
    p[2] = digit_alphabet[v % 216];
    p[3] = digit_alphabet[v / 216];
}

// Modulo 2^32, as characters outside the alphabet count 255; four of them give 0x99E29BE7 at most.
constexpr std::uint32_t get_digits(const unsigned char* p) {
    return ((std::uint32_t{digit_value[p[3]]} * 216 + digit_value[p[2]]) * 216 + digit_value[p[1]]) * 216 +
           digit_value[p[0]];
}

constexpr void encode(LineMode mode, unsigned char* p, std::uint16_t sequence) {
    std::uint32_t tag = crc13(p + 4, line_payload) ^ (sequence & 0x1FFFU);
    if (mode == LINE_DATA) {
        std::uint32_t moved = 0;
        for (int i = 1; i <= 18; ++i) {
            std::uint32_t w = load32(p + 4 * i);
            moved |= ((w >> 24) & 1U) << (i - 1);
            put_digits(p + 4 * i, (w & 0x00FFFFFFU) | ((w >> 25) << 24));
        }
        tag = tag << 18 | moved;
    }
    put_digits(p, tag);
    p[76] = '\n';
    p[77] = 0;
}

constexpr std::uint16_t decode(LineMode mode, unsigned char* p) {
    std::uint32_t tag = get_digits(p);
    if (mode == LINE_DATA) {
        for (int i = 1; i <= 18; ++i) {
            std::uint32_t v = get_digits(p + 4 * i);
            std::uint32_t top = ((v >> 23) & 0xFEU) | ((tag >> (i - 1)) & 1U);
            store32(p + 4 * i, (v & 0x00FFFFFFU) | top << 24);
        }
        tag >>= 18;
    }
    store32(p, tag);
    return static_cast<std::uint16_t>(crc13(p + 4, line_payload) ^ (tag & 0xFFFFU));
}

}  // namespace codec

// Turns bytes 4..75 of `line` (a block in data mode, text in text mode) into a finished line in place:
// the tag digits at 0..3, the payload digits (data mode), the newline at 76 and a terminator at 77.
// Only the low 13 bits of `sequence` count.
inline void encode_line(LineMode mode, char* line, std::uint16_t sequence) {
    codec::encode(mode, reinterpret_cast<unsigned char*>(line), sequence);
}

// Decodes a line as read (at least its first 76 characters) in place and returns crc13 of the payload
// XOR the tag: the sequence number for a sound line, anything else for a damaged or misplaced one.
// Bytes from 76 on are not looked at.
inline std::uint16_t decode_line(LineMode mode, char* line) {
    return codec::decode(mode, reinterpret_cast<unsigned char*>(line));
}

// The reference form of both, one step of the written rule at a time; the routines above are
// checked against it over random inputs.
void encode_line_reference(LineMode mode, char* line, std::uint16_t sequence);
std::uint16_t decode_line_reference(LineMode mode, char* line);

namespace detail {
// The three worked examples of the format, pinned at compile time.
struct ExampleLine {
    unsigned char bytes[80];
};
constexpr ExampleLine example_encode(LineMode mode, unsigned char fill, std::uint16_t sequence) {
    ExampleLine line{};
    for (int i = 4; i < 76; ++i) line.bytes[i] = fill;
    codec::encode(mode, line.bytes, sequence);
    return line;
}
constexpr bool example_matches(const ExampleLine& line, const unsigned char (&head)[4],
                               const unsigned char* group, int group_length) {
    for (int i = 0; i < 4; ++i)
        if (line.bytes[i] != head[i]) return false;
    for (int i = 4; i < 76; ++i)
        if (line.bytes[i] != group[(i - 4) % group_length]) return false;
    return line.bytes[76] == '\n' && line.bytes[77] == 0;
}
constexpr std::uint16_t example_round_trip(LineMode mode, unsigned char fill, std::uint16_t sequence) {
    ExampleLine line = example_encode(mode, fill, sequence);
    std::uint16_t result = codec::decode(mode, line.bytes);
    for (int i = 4; i < 76; ++i)
        if (line.bytes[i] != fill) return 0xFFFF;
    return result;
}
inline constexpr unsigned char zero_group[] = {0xF9};
inline constexpr unsigned char ones_group[] = {0xCC, 0xDA, 0xE9, 0xFA};
inline constexpr unsigned char space_group[] = {0x20};
}  // namespace detail

static_assert(detail::example_matches(detail::example_encode(LINE_DATA, 0x00, 0), {0x38, 0x5B, 0xD9, 0x6F},
                                      detail::zero_group, 1));
static_assert(detail::example_matches(detail::example_encode(LINE_DATA, 0xFF, 1), {0x6F, 0x76, 0xBC, 0xA8},
                                      detail::ones_group, 4));
static_assert(detail::example_matches(detail::example_encode(LINE_TEXT, 0x20, 8191), {0xC1, 0xE1, 0xF9, 0xF9},
                                      detail::space_group, 1));
static_assert(detail::example_round_trip(LINE_DATA, 0x00, 0) == 0);
static_assert(detail::example_round_trip(LINE_DATA, 0xFF, 1) == 1);
static_assert(detail::example_round_trip(LINE_TEXT, 0x20, 8191) == 8191);

}  // namespace vx

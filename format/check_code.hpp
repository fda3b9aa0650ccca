// The 13-bit check code and the 216-character digit alphabet that every line rests on.
// Fixed by the file format: none of these values may ever change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vx {

// Builds the lookup tables for the check code and for turning digits into character codes and
// back, all at compile time. The runs give the alphabet, the alphabet is inverted into the digit
// values, and the assertions at the end stop the build if a pinned value changes.
constexpr std::uint16_t crc13_poly = 0x1401;  // x^13 + x^12 + x^2 + 1, reflected over 13 bits
constexpr std::uint16_t crc13_init = 0x1FFF;

constexpr std::array<std::uint16_t, 256> make_crc13_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        // One step per bit, lowest first, since the code is reflected. Entry 128 shifts seven
        // times down to 1, and the eighth step leaves just the polynomial, 0x1401.
        for (int k = 0; k < 8; ++k) c = (c & 1U) ? (c >> 1) ^ crc13_poly : c >> 1;
        table[i] = static_cast<std::uint16_t>(c);
    }
    return table;
}

inline constexpr std::array<std::uint16_t, 256> crc13_table = make_crc13_table();

constexpr std::uint16_t crc13(const unsigned char* bytes, std::size_t length) {
    unsigned c = crc13_init;
    // The low 8 bits of the 13-bit state pick the entry and the upper 5 move down. With length 0
    // the pointer is never read and the initial value comes back.
    for (std::size_t i = 0; i < length; ++i) c = crc13_table[(c ^ bytes[i]) & 0xFFU] ^ (c >> 8);
    return static_cast<std::uint16_t>(c);
}

// The alphabet as runs of consecutive digits written by consecutive character codes.
struct DigitRun {
    unsigned first_digit, last_digit, first_code;
};
// The runs must cover 0 to 215 without a gap, because a digit left out would keep code 0.
inline constexpr DigitRun digit_runs[] = {
    {0, 0, 0xF9},     {1, 31, 0xD6},    {32, 32, 0xC4},   {33, 41, 0x21},  {42, 42, 0xB3},
    {43, 126, 0x2B},  {127, 143, 0x80}, {144, 144, 0x92}, {145, 175, 0x94}, {176, 191, 0xB4},
    {192, 207, 0xC5}, {208, 211, 0xF5}, {212, 212, 0xD5}, {213, 215, 0xFA},
};

constexpr std::array<unsigned char, 216> make_digit_alphabet() {
    std::array<unsigned char, 216> alphabet{};
    for (const DigitRun& run : digit_runs)
        for (unsigned d = run.first_digit; d <= run.last_digit; ++d)
            alphabet[d] = static_cast<unsigned char>(run.first_code + (d - run.first_digit));
    return alphabet;
}

inline constexpr std::array<unsigned char, 216> digit_alphabet = make_digit_alphabet();

// 0xFF marks a code outside the alphabet; decoding lets it take part in the arithmetic like a digit.
constexpr unsigned char not_a_digit = 0xFF;

constexpr std::array<unsigned char, 256> make_digit_value() {
    std::array<unsigned char, 256> value{};
    // Filled first because 0 is a real digit and could not mark an unused code.
    for (auto& v : value) v = not_a_digit;
    for (unsigned d = 0; d < 216; ++d) value[digit_alphabet[d]] = static_cast<unsigned char>(d);
    return value;
}

inline constexpr std::array<unsigned char, 256> digit_value = make_digit_value();

namespace detail {
// `n` may be at most 72, the size of the buffer.
constexpr std::uint16_t crc13_of_fill(unsigned char byte, std::size_t n) {
    unsigned char buf[72]{};
    for (std::size_t i = 0; i < n; ++i) buf[i] = byte;
    return crc13(buf, n);
}
// A code shared by two digits would make the inverse table keep only the higher one.
constexpr bool alphabet_codes_distinct() {
    bool seen[256]{};
    for (unsigned char c : digit_alphabet) {
        if (seen[c]) return false;
        seen[c] = true;
    }
    return true;
}
inline constexpr unsigned char digits_1_to_9[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
}  // namespace detail

static_assert(crc13_table[0] == 0x0000);
static_assert(crc13_table[1] == 0x1819);
static_assert(crc13_table[2] == 0x1831);
static_assert(crc13_table[128] == 0x1401);
static_assert(crc13_table[255] == 0x0808);
static_assert(crc13(nullptr, 0) == 0x1FFF);
static_assert(crc13(detail::digits_1_to_9, 9) == 0x1177);
// check_code_fold.hpp repeats this value as crc13_of_zero_payload, so the two must agree.
static_assert(detail::crc13_of_fill(0x00, 72) == 0x10AC);
static_assert(detail::crc13_of_fill(0xFF, 72) == 0x18E6);
static_assert(detail::crc13_of_fill(0x20, 72) == 0x1522);
static_assert(digit_alphabet[0] == 0xF9 && digit_alphabet[42] == 0xB3 && digit_alphabet[215] == 0xFC);
static_assert(detail::alphabet_codes_distinct());
static_assert(digit_value[0x2A] == not_a_digit && digit_value[0x20] == not_a_digit);
static_assert(digit_value[0x0A] == not_a_digit && digit_value[0xFF] == not_a_digit);
static_assert(digit_value[0x41] == 65 && digit_value[0xF9] == 0);

}  // namespace vx

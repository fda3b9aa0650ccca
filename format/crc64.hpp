// The 64-bit check of a part's blocks and of a whole source file: the published CRC-64/XZ
// (polynomial 0x42F0E1EBA9EA3693, reflected, initial value and final XOR all ones).
// Fixed by the file format: none of these values may ever change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vx {

constexpr std::uint64_t crc64_poly = 0xC96C5795D7870F42ULL;  // 0x42F0E1EBA9EA3693 reflected

// crc64_slices[k][b]: the step of byte b followed by k zero bytes, so that eight bytes are taken in
// one step of eight independent lookups.
constexpr std::array<std::array<std::uint64_t, 256>, 8> make_crc64_slices() {
    std::array<std::array<std::uint64_t, 256>, 8> t{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint64_t c = b;
        for (int k = 0; k < 8; ++k) c = (c & 1U) ? (c >> 1) ^ crc64_poly : c >> 1;
        t[0][b] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (unsigned b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFFU];
    return t;
}

inline constexpr std::array<std::array<std::uint64_t, 256>, 8> crc64_slices = make_crc64_slices();

// The register after `length` more bytes, eight at a time: the reference kernel, and the one for
// short spans and for the ends that the carry-less kernel leaves.
constexpr std::uint64_t crc64_sliced(std::uint64_t state, const unsigned char* p, std::size_t length) {
    const auto& t = crc64_slices;
    for (; length >= 8; p += 8, length -= 8) {
        std::uint64_t w = 0;
        for (int i = 7; i >= 0; --i) w = w << 8 | p[i];
        state ^= w;
        state = t[7][state & 0xFFU] ^ t[6][(state >> 8) & 0xFFU] ^ t[5][(state >> 16) & 0xFFU] ^
                t[4][(state >> 24) & 0xFFU] ^ t[3][(state >> 32) & 0xFFU] ^ t[2][(state >> 40) & 0xFFU] ^
                t[1][(state >> 48) & 0xFFU] ^ t[0][state >> 56];
    }
    for (; length > 0; ++p, --length) state = t[0][(state ^ *p) & 0xFFU] ^ (state >> 8);
    return state;
}

// The check of `length` bytes, continuing the check `previous` of the bytes before them (0 for none):
// crc64(b, n, crc64(a, m)) is the check of a followed by b. Takes the fastest kernel the processor
// runs, chosen once: carry-less multiply on 512-bit registers (VPCLMULQDQ), on 128-bit ones, or
// the sliced tables.
std::uint64_t crc64(const unsigned char* bytes, std::size_t length, std::uint64_t previous = 0);

// Every kernel this processor runs, with crc64's contract, the sliced one first and the fastest
// last, so that each can be compared with the others.
struct Crc64Kernel {
    const char* name;
    std::uint64_t (*run)(const unsigned char* bytes, std::size_t length, std::uint64_t previous);
};
std::span<const Crc64Kernel> crc64_kernels();

// The sliced kernel alone, with the same contract, to compare the two.
constexpr std::uint64_t crc64_portable(const unsigned char* bytes, std::size_t length, std::uint64_t previous = 0) {
    return ~crc64_sliced(~previous, bytes, length);
}

namespace detail {

// a * b modulo the polynomial, both reflected (bit 63 is x^0).
constexpr std::uint64_t crc64_multiply(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    for (std::uint64_t m = std::uint64_t{1} << 63; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1U) ? (b >> 1) ^ crc64_poly : b >> 1;
    }
    return product;
}

// x^(2^k) modulo the polynomial, reflected.
constexpr std::array<std::uint64_t, 64> make_crc64_square_powers() {
    std::array<std::uint64_t, 64> p{};
    p[0] = std::uint64_t{1} << 62;  // x^1
    for (int k = 1; k < 64; ++k) p[k] = crc64_multiply(p[k - 1], p[k - 1]);
    return p;
}
inline constexpr std::array<std::uint64_t, 64> crc64_square_powers = make_crc64_square_powers();

}  // namespace detail

// The check of a followed by b from the check of a, the check of b and b's length in bytes.
constexpr std::uint64_t crc64_combine(std::uint64_t check_a, std::uint64_t check_b, std::uint64_t length_b) {
    std::uint64_t shift = std::uint64_t{1} << 63;  // x^0
    for (int k = 3; length_b != 0; length_b >>= 1, ++k)
        if (length_b & 1U) shift = detail::crc64_multiply(detail::crc64_square_powers[k & 63], shift);
    return detail::crc64_multiply(shift, check_a) ^ check_b;
}

namespace detail {
inline constexpr unsigned char crc64_digits_1_to_9[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
inline constexpr unsigned char crc64_digits_1_to_4[] = {'1', '2', '3', '4'};
inline constexpr unsigned char crc64_digits_5_to_9[] = {'5', '6', '7', '8', '9'};
}  // namespace detail

static_assert(crc64_slices[0][0] == 0);
static_assert(crc64_slices[0][1] == 0xB32E4CBE03A75F6FULL);
static_assert(crc64_slices[0][128] == 0xC96C5795D7870F42ULL);
static_assert(crc64_portable(nullptr, 0) == 0);
// The published check value of CRC-64/XZ.
static_assert(crc64_portable(detail::crc64_digits_1_to_9, 9) == 0x995DC9BBDF1939FAULL);
static_assert(crc64_portable(detail::crc64_digits_5_to_9, 5, crc64_portable(detail::crc64_digits_1_to_4, 4)) ==
              0x995DC9BBDF1939FAULL);
static_assert(crc64_combine(crc64_portable(detail::crc64_digits_1_to_4, 4),
                            crc64_portable(detail::crc64_digits_5_to_9, 5), 5) == 0x995DC9BBDF1939FAULL);

}  // namespace vx

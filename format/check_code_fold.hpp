// The check code of a 72-byte payload by carry-less multiplication: the constants, and the whole
// computation on a portable carry-less product, so that the constants and the method are pinned
// against crc13 at compile time before any vector instruction runs them.
//
// Bit order. crc13 is reflected: the first byte's lowest bit is the message's highest coefficient,
// so nine little-endian 64-bit words hold the 576-bit message with bit i of a word standing for
// x^(63 - i) within it, and bit k of a code stands for x^(12 - k). A carry-less product of such
// reflected numbers of p and q significant bits is the reflected product of p + q - 1 bits.
//
// Method. Without its initial value the code of the payload M is M x^13 mod P, linear in M:
//   1. Fold: S = sum over words j of w_j * K_j, K_j = x^(64 (8 - j) + 13) mod P, a 76-bit sum
//      congruent to M x^13.
//   2. Barrett: q = floor(floor(S / x^13) * mu / x^63), mu = floor(x^76 / P), is floor(S / P)
//      exactly for S below x^76, and S - q P is the remainder, in bits 63 to 75 of S ^ q P.
//   3. The initial value adds the code of 72 zero bytes.
#pragma once

#include <array>
#include <cstdint>

#include "format/check_code.hpp"

namespace vx {

struct Product128 {
    std::uint64_t low = 0, high = 0;
};

// The carry-less product of two 64-bit numbers, bit by bit: the reference for the instruction.
constexpr Product128 carryless_multiply(std::uint64_t a, std::uint64_t b) {
    Product128 r;
    for (int i = 0; i < 64; ++i)
        if ((b >> i) & 1U) {
            r.low ^= a << i;
            if (i != 0) r.high ^= a >> (64 - i);
        }
    return r;
}

namespace fold_detail {

constexpr std::uint64_t p_normal = 0x3005;  // x^13 + x^12 + x^2 + 1, bit i for x^i

constexpr std::uint64_t reflect(std::uint64_t v, int bits) {
    std::uint64_t r = 0;
    for (int i = 0; i < bits; ++i)
        if ((v >> i) & 1U) r |= std::uint64_t{1} << (bits - 1 - i);
    return r;
}

// x^n mod P, bit i for x^i.
constexpr std::uint64_t x_power_mod(int n) {
    std::uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (std::uint64_t{1} << 13)) r ^= p_normal;
    }
    return r;
}

// floor(x^76 / P), bit i for x^i: degree 63. Long division, one dividend bit at a time: once bit
// 13 of the running remainder is set after taking bit d, P x^d goes and x^d joins the quotient.
constexpr std::uint64_t barrett_quotient() {
    std::uint64_t remainder = 0, quotient = 0;
    for (int d = 76; d >= 0; --d) {
        remainder = (remainder << 1) | (d == 76 ? 1U : 0U);
        if ((remainder >> 13) & 1U) {
            remainder ^= p_normal;
            quotient |= std::uint64_t{1} << d;
        }
    }
    return quotient;
}

}  // namespace fold_detail

struct CheckCodeFold {
    std::array<std::uint64_t, 9> word_factor{};  // K_j, reflected over 13 bits
    std::uint64_t barrett_mu = 0;                 // mu, reflected over 64 bits
    std::uint64_t poly = 0;                       // P, reflected over 14 bits
};

constexpr CheckCodeFold make_check_code_fold() {
    CheckCodeFold f;
    for (int j = 0; j < 9; ++j) f.word_factor[j] = fold_detail::reflect(fold_detail::x_power_mod(64 * (8 - j) + 13), 13);
    f.barrett_mu = fold_detail::reflect(fold_detail::barrett_quotient(), 64);
    f.poly = fold_detail::reflect(fold_detail::p_normal, 14);
    return f;
}

inline constexpr CheckCodeFold check_code_fold = make_check_code_fold();

// Steps 2 and 3 on the folded sum; `sum` holds bits 0 to 75.
constexpr std::uint16_t reduce_folded(Product128 sum) {
    const std::uint64_t a = sum.low & 0x7FFFFFFFFFFFFFFFULL;
    const std::uint64_t q = carryless_multiply(a, check_code_fold.barrett_mu).low & 0x7FFFFFFFFFFFFFFFULL;
    const Product128 qp = carryless_multiply(q, check_code_fold.poly);
    const std::uint64_t low = sum.low ^ qp.low, high = sum.high ^ qp.high;
    return static_cast<std::uint16_t>(((low >> 63) | (high << 1)) & 0x1FFFU);
}

constexpr std::uint16_t crc13_of_zero_payload = 0x10AC;

// The whole method on the portable product, over nine little-endian words.
constexpr std::uint16_t crc13_folded(const std::uint64_t (&words)[9]) {
    Product128 sum;
    for (int j = 0; j < 9; ++j) {
        const Product128 p = carryless_multiply(words[j], check_code_fold.word_factor[j]);
        sum.low ^= p.low;
        sum.high ^= p.high;
    }
    return static_cast<std::uint16_t>(crc13_of_zero_payload ^ reduce_folded(sum));
}

namespace fold_detail {
constexpr bool folding_matches_crc13() {
    std::uint32_t x = 0x2545F491U;
    for (int round = 0; round < 24; ++round) {
        unsigned char bytes[72]{};
        for (int i = 0; i < 72; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Some rounds all zero or all ones, some sparse, the rest random.
            bytes[i] = round == 0 ? 0 : round == 1 ? 0xFF : round < 6 ? (i == round * 11 ? 1 << (round % 8) : 0)
                                                                     : static_cast<unsigned char>(x);
        }
        std::uint64_t words[9]{};
        for (int j = 0; j < 9; ++j)
            for (int b = 0; b < 8; ++b) words[j] |= std::uint64_t{bytes[8 * j + b]} << (8 * b);
        if (crc13_folded(words) != crc13(bytes, 72)) return false;
    }
    return true;
}
}  // namespace fold_detail

static_assert(check_code_fold.poly == 0x2803);
static_assert(fold_detail::folding_matches_crc13());

}  // namespace vx

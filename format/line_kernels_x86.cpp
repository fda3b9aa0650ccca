// The vector kernels: AVX2 for the digits, carry-less multiplication for the check code, and the same
// with the digit mapping by AVX-512 VBMI byte permutes. Only these functions carry the instruction
// sets in their target attributes, so the rest of the program runs on any x86-64, and
// vector_line_kernels and avx512_line_kernels offer them only where the CPU says it has them.
#include "format/line_batch.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "format/check_code.hpp"
#include "format/check_code_fold.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VORNIX_CODEC_OFF)
#define VORNIX_VECTOR_KERNELS 1
#include <immintrin.h>
#endif

namespace vx {

// The digit arithmetic of the kernels, pinned here on plain integers for every value it meets.
namespace vector_detail {

// v / 216^2 for v below 2^31: (v * m) >> 47, the codec's own pair division.
constexpr std::uint64_t by_square = ((std::uint64_t{1} << 47) + 46656 - 1) / 46656;
// x / 216 for x below 216^2, in 16-bit lanes: ((x >> 3) * 9710) >> 18.
constexpr std::uint32_t by_216 = 9710;

constexpr bool divisions_exact() {
    for (std::uint32_t x = 0; x < 46656; ++x)
        if ((((x >> 3) * by_216) >> 18) != x / 216) return false;
    const std::uint32_t edges[] = {0, 46655, 46656, 46657, 0x42B00000U, 0x639FFFFFU, 0x7FFFFFFEU, 0x7FFFFFFFU};
    for (std::uint32_t v : edges)
        if (((v * by_square) >> 47) != v / 46656) return false;
    return by_square < (std::uint64_t{1} << 32);
}
static_assert(divisions_exact());

// Character of a digit: the digit plus an offset by its high nibble, except six digits.
inline constexpr unsigned char char_offset[16] = {0xD5, 0xD5, 0, 0, 0, 0, 0, 0, 1, 3, 3, 4, 5, 0x25, 0, 0};
struct Exception {
    unsigned char from, offset;
};
inline constexpr Exception char_exceptions[] = {{0, 0xF9}, {32, 0xA4}, {42, 0x89}, {127, 1}, {144, 2}, {212, 1}};

// Digit of a character: the character minus an offset by its high nibble, with one step within the
// row (low nibble above step_after gains step), except five characters; outside_row & outside_low
// marks the 40 codes outside the alphabet.
inline constexpr unsigned char value_offset[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 3, 4, 5, 0xD5, 0xD5};
inline constexpr unsigned char step_after[16] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 3, 4, 5, 15, 4};
inline constexpr unsigned char step[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 1, 0xD0, 0, 0x50};
inline constexpr Exception value_exceptions[] = {{0x92, 2}, {0xB3, 0x89}, {0xC4, 0xA4}, {0xD5, 1}, {0xF9, 0xF9}};
inline constexpr unsigned char outside_row[16] = {1, 1, 2, 0, 0, 0, 0, 4, 0, 8, 0, 0, 0, 0, 0, 16};
inline constexpr unsigned char outside_low[16] = {3, 9, 1, 9, 1, 1, 1, 1, 1, 1, 3, 1, 1, 17, 17, 21};

constexpr bool tables_match_alphabet() {
    for (unsigned d = 0; d < 216; ++d) {
        unsigned offset = char_offset[d >> 4];
        for (const Exception& e : char_exceptions)
            if (d == e.from) offset = e.offset;
        if (static_cast<unsigned char>(d + offset) != digit_alphabet[d]) return false;
    }
    for (unsigned c = 0; c < 256; ++c) {
        const unsigned hi = c >> 4, lo = c & 15;
        const bool outside = (outside_row[hi] & outside_low[lo]) != 0;
        if (outside != (digit_value[c] == not_a_digit)) return false;
        if (outside) continue;
        unsigned offset = value_offset[hi] + (lo > step_after[hi] ? step[hi] : 0);
        for (const Exception& e : value_exceptions)
            if (c == e.from) offset = e.offset;
        if (static_cast<unsigned char>(c - offset) != digit_value[c]) return false;
    }
    return true;
}
static_assert(tables_match_alphabet());

// The exceptions by row (high nibble), so that one lookup per row stands for the compares of the
// whole list: `low` is the low nibble of the row's exception of that rank (0xFF for none, which no
// low nibble equals) and `offset` its offset. Rank 0 is a row's first exception, rank 1 its second.
struct RowExceptions {
    unsigned char low[16], offset[16];
};

template <std::size_t N>
constexpr RowExceptions row_exceptions(const Exception (&list)[N], int rank) {
    RowExceptions r{};
    for (auto& l : r.low) l = 0xFF;
    int seen[16] = {};
    for (const Exception& e : list) {
        const unsigned row = e.from >> 4;
        if (seen[row]++ != rank) continue;
        r.low[row] = static_cast<unsigned char>(e.from & 15);
        r.offset[row] = e.offset;
    }
    return r;
}

template <std::size_t N>
constexpr int most_in_a_row(const Exception (&list)[N]) {
    int count[16] = {}, most = 0;
    for (const Exception& e : list) most = std::max(most, ++count[e.from >> 4]);
    return most;
}

// Digits have at most two exceptions in a row (32 and 42 share row 2), characters at most one.
inline constexpr RowExceptions char_exceptions_first = row_exceptions(char_exceptions, 0);
inline constexpr RowExceptions char_exceptions_second = row_exceptions(char_exceptions, 1);
inline constexpr RowExceptions value_exceptions_by_row = row_exceptions(value_exceptions, 0);
static_assert(most_in_a_row(char_exceptions) == 2 && most_in_a_row(value_exceptions) == 1);

}  // namespace vector_detail

#if VORNIX_VECTOR_KERNELS
namespace {

// The whole tables of the digit mapping, for the byte permutes of AVX-512 VBMI: the character of
// each digit (past 215, never asked for, zero) and the digit of each character.
struct alignas(64) ByteTable {
    unsigned char bytes[256];
};
constexpr ByteTable make_char_of_digit() {
    ByteTable t{};
    for (std::size_t d = 0; d < digit_alphabet.size(); ++d) t.bytes[d] = digit_alphabet[d];
    return t;
}
constexpr ByteTable make_digit_value_table() {
    ByteTable t{};
    for (std::size_t c = 0; c < 256; ++c) t.bytes[c] = digit_value[c];
    return t;
}
inline constexpr ByteTable char_of_digit = make_char_of_digit();
inline constexpr ByteTable digit_value_table = make_digit_value_table();

namespace avx2 {
#define VX_VECTOR __attribute__((target("avx2,pclmul")))
#define VX_VBMI_MAPPING 0
#include "format/line_kernels_x86_body.hpp"
#undef VX_VBMI_MAPPING
#undef VX_VECTOR
}  // namespace avx2

// GCC 12 warns of the undefined upper half its own headers leave in a 256-bit register widened to
// 512 bits and back; the permutes read only the lower half's indices' results.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace vbmi {
#define VX_VECTOR __attribute__((target("avx2,pclmul,avx512f,avx512bw,avx512vl,avx512vbmi")))
#define VX_VBMI_MAPPING 1
#include "format/line_kernels_x86_body.hpp"
#undef VX_VBMI_MAPPING
#undef VX_VECTOR
}  // namespace vbmi
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

constexpr LineKernels vector_kernels{"avx2+pclmul", avx2::vector_check_codes, avx2::vector_encode_blocks,
                                     avx2::vector_decode_lines, avx2::vector_take_sound_run};
constexpr LineKernels vbmi_kernels{"avx512vbmi+pclmul", vbmi::vector_check_codes, vbmi::vector_encode_blocks,
                                   vbmi::vector_decode_lines, vbmi::vector_take_sound_run};

}  // namespace

const LineKernels* vector_line_kernels() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") ? &vector_kernels : nullptr;
}

const LineKernels* avx512_line_kernels() {
    return vector_line_kernels() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi")
               ? &vbmi_kernels
               : nullptr;
}
#else

const LineKernels* vector_line_kernels() { return nullptr; }
const LineKernels* avx512_line_kernels() { return nullptr; }

#endif

}  // namespace vx

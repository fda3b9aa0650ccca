#include "format/crc64.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VX_CRC64_FOLDING 1
#endif

namespace vx {
namespace {

#ifdef VX_CRC64_FOLDING

// x^n modulo the polynomial, reflected: the constants that move a 64-bit half forward by n bits.
constexpr std::uint64_t x_power(unsigned n) {
    std::uint64_t v = std::uint64_t{1} << 63;
    for (unsigned i = 0; i < n; ++i) v = (v & 1U) ? (v >> 1) ^ crc64_poly : v >> 1;
    return v;
}

// Folding: 128 bits of pending message M = L x^64 + H (L the first eight bytes) moved d bits on is
// L x^(64+d) + H x^d, which modulo the polynomial is L (x^(d+63) mod P) x + H (x^(d-1) mod P) x; the
// extra x is what a carry-less product of two reflected halves carries. So one step is two products
// and the next 16 bytes, with no reduction until the end.
struct Fold {
    std::uint64_t low, high;
};
constexpr Fold fold_by(unsigned bits) { return {x_power(bits + 63), x_power(bits - 1)}; }
constexpr Fold fold_128 = fold_by(128), fold_512 = fold_by(512), fold_1024 = fold_by(1024), fold_2048 = fold_by(2048);
static_assert(fold_128.high == x_power(127) && x_power(0) == std::uint64_t{1} << 63);

__attribute__((target("pclmul,sse2"))) inline __m128i constants(Fold f) {
    return _mm_set_epi64x(static_cast<long long>(f.high), static_cast<long long>(f.low));
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i pending, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(pending, k, 0x00), _mm_clmulepi64_si128(pending, k, 0x11)),
                         next);
}

inline __m128i load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Eight lanes of 16 bytes run side by side, 128 bytes a step, so that the products of one step do not
// wait on each other; then the lanes fold into one, and the last 16 pending bytes go through the
// sliced kernel from a zero register, which gives their remainder modulo P.
__attribute__((target("pclmul,sse2"))) std::uint64_t crc64_folding(std::uint64_t state, const unsigned char* p,
                                                                   std::size_t length) {
    constexpr int lanes = 8;
    __m128i lane[lanes];
    for (int i = 0; i < lanes; ++i) lane[i] = load(p + 16 * i);
    lane[0] = _mm_xor_si128(lane[0], _mm_set_epi64x(0, static_cast<long long>(state)));
    p += 16 * lanes;
    length -= 16 * lanes;
    const __m128i k1024 = constants(fold_1024);
    for (; length >= 16 * lanes; p += 16 * lanes, length -= 16 * lanes)
        for (int i = 0; i < lanes; ++i) lane[i] = fold(lane[i], k1024, load(p + 16 * i));
    const __m128i k128 = constants(fold_128);
    __m128i pending = lane[0];
    for (int i = 1; i < lanes; ++i) pending = fold(pending, k128, lane[i]);
    for (; length >= 16; p += 16, length -= 16) pending = fold(pending, k128, load(p));
    alignas(16) unsigned char rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), pending);
    return crc64_sliced(crc64_sliced(0, rest, 16), p, length);
}

bool has_folding() { return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2"); }

#define VX_CRC64_WIDE __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

VX_CRC64_WIDE inline __m512i constants512(Fold f) {
    const auto high = static_cast<long long>(f.high), low = static_cast<long long>(f.low);
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// The fold of each 16-byte lane of `pending` onto the same lane of `next`.
VX_CRC64_WIDE inline __m512i fold512(__m512i pending, __m512i k, __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(pending, k, 0x00),
                                     _mm512_clmulepi64_epi128(pending, k, 0x11), next, 0x96);
}

VX_CRC64_WIDE inline __m512i load512(const unsigned char* p) { return _mm512_loadu_si512(p); }

// The same folding on 512-bit registers: four registers of four lanes, 256 bytes a step, then the
// registers into one, its lanes into one, and the rest as the 128-bit kernel ends.
VX_CRC64_WIDE std::uint64_t crc64_folding_wide(std::uint64_t state, const unsigned char* p, std::size_t length) {
    constexpr int registers = 4;
    __m512i r[registers];
    for (int i = 0; i < registers; ++i) r[i] = load512(p + 64 * i);
    r[0] = _mm512_xor_si512(r[0], _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(state)));
    p += 64 * registers;
    length -= 64 * registers;
    const __m512i k2048 = constants512(fold_2048);
    for (; length >= 64 * registers; p += 64 * registers, length -= 64 * registers)
        for (int i = 0; i < registers; ++i) r[i] = fold512(r[i], k2048, load512(p + 64 * i));
    const __m512i k512 = constants512(fold_512);
    __m512i wide = r[0];
    for (int i = 1; i < registers; ++i) wide = fold512(wide, k512, r[i]);
    for (; length >= 64; p += 64, length -= 64) wide = fold512(wide, k512, load512(p));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(fold_128.high), static_cast<long long>(fold_128.low));
    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, wide);
    __m128i pending = lanes[0];
    for (int i = 1; i < 4; ++i) pending = fold(pending, k128, lanes[i]);
    for (; length >= 16; p += 16, length -= 16) pending = fold(pending, k128, load(p));
    alignas(16) unsigned char rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), pending);
    return crc64_sliced(crc64_sliced(0, rest, 16), p, length);
}

bool has_wide_folding() {
    return has_folding() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("vpclmulqdq");
}

#endif

std::uint64_t sliced_kernel(const unsigned char* bytes, std::size_t length, std::uint64_t previous) {
    return ~crc64_sliced(~previous, bytes, length);
}

#ifdef VX_CRC64_FOLDING
// The folding kernels need a whole first step; shorter spans go through the sliced one.
std::uint64_t folding_kernel(const unsigned char* bytes, std::size_t length, std::uint64_t previous) {
    return length >= 128 ? ~crc64_folding(~previous, bytes, length) : sliced_kernel(bytes, length, previous);
}

std::uint64_t wide_kernel(const unsigned char* bytes, std::size_t length, std::uint64_t previous) {
    return length >= 256 ? ~crc64_folding_wide(~previous, bytes, length) : folding_kernel(bytes, length, previous);
}
#endif

struct Kernels {
    Crc64Kernel all[3];
    int count = 0;
};

Kernels available_kernels() {
    Kernels k;
    k.all[k.count++] = {"sliced", sliced_kernel};
#ifdef VX_CRC64_FOLDING
    if (has_folding()) k.all[k.count++] = {"pclmul", folding_kernel};
    if (has_wide_folding()) k.all[k.count++] = {"vpclmulqdq-512", wide_kernel};
#endif
    return k;
}

const Kernels& kernels() {
    static const Kernels k = available_kernels();
    return k;
}

}  // namespace

std::span<const Crc64Kernel> crc64_kernels() { return {kernels().all, static_cast<std::size_t>(kernels().count)}; }

std::uint64_t crc64(const unsigned char* bytes, std::size_t length, std::uint64_t previous) {
#if defined(VORNIX_CHECK_OFF)
    (void)bytes;
    (void)length;
    return previous;
#endif
    static const auto fastest = kernels().all[kernels().count - 1].run;
    return fastest(bytes, length, previous);
}

}  // namespace vx

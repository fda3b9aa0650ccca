/*
 * Computes Reed-Solomon parity over 72-byte blocks and rebuilds lost data lines from it. Lines are
 * dealt out to stripes in turn, line i going to stripe i % stripes, and a stripe has parity rows
 * of its own. Parity grows as data blocks, times a coefficient, are added to their stripe's rows
 * by add_to_parity or by PartParity, which needs start first. Rebuilding goes through rebuild_set,
 * one stripe at a time: it takes out the blocks that arrived, inverts a matrix and multiplies
 * back. Both directions use add_products, which runs the last kernel in the list of those the
 * processor supports.
 */
#include "format/parity.hpp"

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VX_PARITY_AVX2 1
#endif

namespace vx {
namespace {

// ---- Kernels: dst[r] ^= c[r] * src for several destination blocks at once ------------------------

void add_products_scalar(std::uint8_t* const* dst, const std::uint8_t* c, int rows, const std::uint8_t* src) {
    for (int r = 0; r < rows; ++r) {
        // Multiplication distributes over XOR, so a byte's product is that of its low nibble, from
        // entries 0 to 15, XORed with that of its high nibble, from 16 to 31: 0xA7 takes t[7] ^
        // t[26].
        const auto& t = gf_nibble_products[c[r]];
        std::uint8_t* d = dst[r];
        for (int i = 0; i < block_bytes; ++i) d[i] ^= static_cast<std::uint8_t>(t[src[i] & 0x0F] ^ t[16 + (src[i] >> 4)]);
    }
}

#ifdef VX_PARITY_AVX2
// The block's nibbles are split once and then shuffled through each row's two tables: bytes 0..63 in
// two 32-byte lanes, bytes 64..71 in the upper half of a 16-byte load of 56..71 whose lower half is
// masked to zero, which any product leaves zero.
__attribute__((target("avx2"))) void add_products_avx2(std::uint8_t* const* dst, const std::uint8_t* c, int rows,
                                                       const std::uint8_t* src) {
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
    const __m128i tail = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 56)),
                                       _mm_set_epi64x(-1, 0));
    // The shift works on 16-bit units and drags bits of the neighbouring byte into the upper
    // nibble. The mask removes them; left in, a set bit 7 would make the shuffle yield zero.
    const __m256i l0 = _mm256_and_si256(a0, low4), h0 = _mm256_and_si256(_mm256_srli_epi16(a0, 4), low4);
    const __m256i l1 = _mm256_and_si256(a1, low4), h1 = _mm256_and_si256(_mm256_srli_epi16(a1, 4), low4);
    const __m128i l2 = _mm_and_si128(tail, _mm256_castsi256_si128(low4));
    const __m128i h2 = _mm_and_si128(_mm_srli_epi16(tail, 4), _mm256_castsi256_si128(low4));
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* t = gf_nibble_products[c[r]].data();
        const __m128i tl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
        const __m128i th = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16));
        // The byte shuffle looks up within its own 16-byte lane, so both lanes need a copy of the
        // table.
        const __m256i wl = _mm256_broadcastsi128_si256(tl), wh = _mm256_broadcastsi128_si256(th);
        std::uint8_t* d = dst[r];
        auto* d0 = reinterpret_cast<__m256i*>(d);
        auto* d1 = reinterpret_cast<__m256i*>(d + 32);
        auto* d2 = reinterpret_cast<__m128i*>(d + 56);
        const __m256i p0 = _mm256_xor_si256(_mm256_shuffle_epi8(wl, l0), _mm256_shuffle_epi8(wh, h0));
        const __m256i p1 = _mm256_xor_si256(_mm256_shuffle_epi8(wl, l1), _mm256_shuffle_epi8(wh, h1));
        const __m128i p2 = _mm_xor_si128(_mm_shuffle_epi8(tl, l2), _mm_shuffle_epi8(th, h2));
        // All three loads before any store, and the tail stored before the lane it overlaps, so that
        // no load waits on a store it only partly covers.
        const __m256i x0 = _mm256_xor_si256(_mm256_loadu_si256(d0), p0);
        const __m256i x1 = _mm256_xor_si256(_mm256_loadu_si256(d1), p1);
        const __m128i x2 = _mm_xor_si128(_mm_loadu_si128(d2), p2);
        // x2 still carries the old bytes 56..63, because the product is zero there. The store to
        // d1 must come later and put the new ones in place; in the other order 8 bytes would lose
        // their product.
        _mm_storeu_si128(d2, x2);
        _mm256_storeu_si256(d0, x0);
        _mm256_storeu_si256(d1, x1);
    }
}
#endif

#ifdef VX_PARITY_AVX2
// Each row's product by its constant's affine matrix, 64 bytes in one register and the last 8 in
// another.
__attribute__((target("avx512f,avx512bw,avx512vl,gfni"))) void add_products_gfni(std::uint8_t* const* dst,
                                                                                 const std::uint8_t* c, int rows,
                                                                                 const std::uint8_t* src) {
    const __m512i a = _mm512_loadu_si512(src);
    const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 64));
    for (int r = 0; r < rows; ++r) {
        const auto matrix = static_cast<long long>(gf_affine_products[c[r]]);
        const __m512i m = _mm512_set1_epi64(matrix);
        std::uint8_t* d = dst[r];
        const __m512i x = _mm512_xor_si512(_mm512_loadu_si512(d), _mm512_gf2p8affine_epi64_epi8(a, m, 0));
        const __m128i y = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + 64)),
                                        _mm_gf2p8affine_epi64_epi8(tail, _mm_set1_epi64x(matrix), 0));
        _mm512_storeu_si512(d, x);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 64), y);
    }
}
#endif

// Kept in rising order of preference, because add_products takes the last entry. The array has
// room for 3 kernels and no more.
struct Kernels {
    ParityKernel all[3];
    int count = 0;
};

Kernels available_kernels() {
    Kernels k;
    k.all[k.count++] = {"scalar", add_products_scalar};
#ifdef VX_PARITY_AVX2
    // A kernel built for a wider instruction set would fault on a processor without it, hence the
    // test at run time. The scalar one needs none, so count is at least 1.
    if (__builtin_cpu_supports("avx2")) k.all[k.count++] = {"avx2", add_products_avx2};
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("gfni"))
        k.all[k.count++] = {"gfni-512", add_products_gfni};
#endif
    return k;
}

const Kernels& kernels() {
    static const Kernels k = available_kernels();
    return k;
}

void add_products(std::uint8_t* const* dst, const std::uint8_t* c, int rows, const std::uint8_t* src) {
    static const auto fastest = kernels().all[kernels().count - 1].add_products;
    fastest(dst, c, rows, src);
}

// ---- Layout text ---------------------------------------------------------------------------------

constexpr char layout_pattern[] = " VORNIX ++ PARITY #### OF #### LINES IN ### STRIPES, CAUCHY RS GF(2^8) -";
static_assert(sizeof layout_pattern - 1 == block_bytes);

// Zero-padded from the right: 37 in 4 places gives 0037. Higher digits that do not fit are
// dropped, so the value must suit the width and not be negative.
void put_decimal(char* field, int width, int value) {
    for (int i = width - 1; i >= 0; --i, value /= 10) field[i] = static_cast<char>('0' + value % 10);
}

// Scratch of one stripe's rebuild: at most max_stripe_parity missing blocks.
struct RebuildScratch {
    std::uint8_t matrix[max_stripe_parity][2 * max_stripe_parity];
    std::uint8_t syndrome[max_stripe_parity + 1][block_bytes];
    int missing[max_stripe_parity];
    int rows[max_stripe_parity + 1];
};

// Gauss-Jordan over GF(2^8) on [M | I], leaving M's inverse on the right. A square part of a Cauchy
// matrix is never singular; the check guards against a layout bug rather than against the input.
bool invert(RebuildScratch& s, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) s.matrix[i][n + j] = i == j ? 1 : 0;
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        while (pivot < n && s.matrix[pivot][col] == 0) ++pivot;
        if (pivot == n) return false;
        // Whole rows are swapped, right half included, to keep the two halves in step. The pivot
        // must be nonzero because it is inverted next.
        if (pivot != col)
            for (int j = 0; j < 2 * n; ++j) std::swap(s.matrix[pivot][j], s.matrix[col][j]);
        const std::uint8_t scale = gf_inverse(s.matrix[col][col]);
        for (int j = 0; j < 2 * n; ++j) s.matrix[col][j] = gf_mul(s.matrix[col][j], scale);
        for (int i = 0; i < n; ++i) {
            // Copied out before the loop below, which clears this very entry when j reaches col.
            const std::uint8_t f = s.matrix[i][col];
            if (i == col || f == 0) continue;
            for (int j = 0; j < 2 * n; ++j) s.matrix[i][j] ^= gf_mul(f, s.matrix[col][j]);
        }
    }
    return true;
}

// Rebuilds one set of k data blocks and `rows` parity rows in place, its members `stride` blocks apart
// from `stripe` on; false when it lacks parity or its spare row disagrees. `confirmed` says whether a
// spare row agreed with what was rebuilt.
bool rebuild_set(int k, int rows, int stride, int stripe, std::uint8_t* blocks, bool* have_block,
                 const std::uint8_t* parity, const bool* have_parity, RebuildScratch& s, bool& confirmed) {
    confirmed = false;
    int missing = 0;
    for (int j = 0; j < k; ++j)
        if (!have_block[stripe + j * stride]) {
            // A missing block needs a parity row of its own, so more gaps than rows cannot be
            // solved; the second bound keeps s.missing within its room.
            if (missing == rows || missing == max_stripe_parity) return false;
            s.missing[missing++] = j;
        }
    if (missing == 0) return true;
    int used = 0;  // the rows that rebuild, and one more to confirm when there is one
    // Stops at missing + 1 rows: with 2 blocks missing and rows 0, 2, 3 and 5 at hand, 0 and 2
    // rebuild, 3 confirms and 5 goes unread.
    for (int t = 0; t < rows && used <= missing; ++t)
        if (have_parity[stripe + t * stride]) s.rows[used++] = t;
    if (used < missing) return false;

    // Syndromes: each used parity row without the blocks that arrived leaves the missing blocks' share.
    std::uint8_t* dst[max_stripe_parity + 1];
    std::uint8_t coefficient[max_stripe_parity + 1];
    for (int u = 0; u < used; ++u) {
        std::memcpy(s.syndrome[u], parity + (stripe + s.rows[u] * stride) * block_bytes, block_bytes);
        dst[u] = s.syndrome[u];
    }
    for (int j = 0; j < k; ++j) {
        if (!have_block[stripe + j * stride]) continue;
        for (int u = 0; u < used; ++u) coefficient[u] = parity_coefficient(k, s.rows[u], j);
        // Adding is XOR, so putting an arrived block in a second time takes its share out of the
        // syndrome.
        add_products(dst, coefficient, used, blocks + (stripe + j * stride) * block_bytes);
    }

    for (int u = 0; u < missing; ++u)
        for (int e = 0; e < missing; ++e) s.matrix[u][e] = parity_coefficient(k, s.rows[u], s.missing[e]);
    if (!invert(s, missing)) return false;

    // Starts at zero, since add_products adds to what is there. The result is kept apart until a
    // spare row, if there is one, has agreed, so a failed set leaves blocks and have_block
    // unchanged.
    std::uint8_t rebuilt[max_stripe_parity][block_bytes] = {};
    for (int e = 0; e < missing; ++e) {
        std::uint8_t* out[1] = {rebuilt[e]};
        for (int u = 0; u < missing; ++u) {
            const std::uint8_t c = s.matrix[e][missing + u];
            if (c != 0) add_products(out, &c, 1, s.syndrome[u]);
        }
    }
    if (used > missing) {  // the spare row's syndrome must be the missing blocks' share of it
        // Adding the rebuilt blocks' share must bring this syndrome to zero. A nonzero byte shows
        // that the blocks and parity rows used do not fit together, but not which of them is
        // wrong.
        std::uint8_t* spare[1] = {s.syndrome[missing]};
        for (int e = 0; e < missing; ++e) {
            const std::uint8_t c = parity_coefficient(k, s.rows[missing], s.missing[e]);
            add_products(spare, &c, 1, rebuilt[e]);
        }
        for (int i = 0; i < block_bytes; ++i)
            if (s.syndrome[missing][i] != 0) return false;
        confirmed = true;
    }
    for (int e = 0; e < missing; ++e) {
        const int line = stripe + s.missing[e] * stride;
        std::memcpy(blocks + line * block_bytes, rebuilt[e], block_bytes);
        have_block[line] = true;
    }
    return true;
}

}  // namespace

void gf_add_products(std::uint8_t* const* dst, const std::uint8_t* c, int rows, const std::uint8_t* src) {
    add_products(dst, c, rows, src);
}

// Rebuilds one set whose members lie at offset, offset + stride and so on, in the data and parity
// arrays alike. All or nothing: it returns the number of blocks rebuilt, or 0 when none was
// missing or the set could not be solved, and `confirmed` is written only on success.
int rebuild_interleaved(int data_count, int parity_count, int stride, int offset, std::uint8_t* blocks,
                        bool* have_block, const std::uint8_t* parity, const bool* have_parity, bool* confirmed) {
    static_assert(sizeof(RebuildScratch) < 64 * 1024);
    if (data_count < 1 || parity_count < 0 || data_count + parity_count > stripe_capacity) return 0;
    int before = 0;
    for (int j = 0; j < data_count; ++j) before += have_block[offset + j * stride] ? 0 : 1;
    if (before == 0 || parity_count == 0) return 0;
    RebuildScratch scratch;
    bool agreed = false;
    if (!rebuild_set(data_count, parity_count, stride, offset, blocks, have_block, parity, have_parity, scratch, agreed))
        return 0;
    if (confirmed) *confirmed = agreed;
    return before;
}

void gf_add_product(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c) {
    std::uint8_t* out[1] = {dst};
    add_products(out, &c, 1, src);
}

void add_to_parity(std::uint8_t* parity, const StripeLayout& layout, int line, const std::uint8_t* block) {
    const int stripe = line % layout.stripes;
    const int position = line / layout.stripes;
    const int k = stripe_share(layout.data_lines, layout.stripes, stripe);
    const int rows = stripe_share(layout.parity_lines, layout.stripes, stripe);
    std::uint8_t* dst[max_stripe_parity];
    std::uint8_t coefficient[max_stripe_parity];
    for (int t = 0; t < rows; ++t) {
        dst[t] = parity + (stripe + t * layout.stripes) * block_bytes;
        coefficient[t] = parity_coefficient(k, t, position);
    }
    add_products(dst, coefficient, rows, block);
}

std::span<const ParityKernel> parity_kernels() {
    return {kernels().all, static_cast<std::size_t>(kernels().count)};
}

void PartParity::start(const StripeLayout& layout) {
    layout_ = layout;
    longest_ = stripe_share(layout.data_lines, layout.stripes, 0);
    most_rows_ = stripe_share(layout.parity_lines, layout.stripes, 0);
    coefficients_.assign(static_cast<std::size_t>(2 * longest_ * most_rows_), 0);
    // Stripe lengths differ by at most one and a coefficient depends on the length, so two tables
    // are enough: first for the longest stripes, then for those one shorter (4 and 3 for 17 lines
    // in 5 stripes). The rows of one position lie side by side, so that add can hand them to the
    // kernel as they are.
    for (int shorter = 0; shorter < 2; ++shorter)
        for (int j = 0; j < longest_; ++j)
            for (int t = 0; t < most_rows_; ++t)
                coefficients_[static_cast<std::size_t>((shorter * longest_ + j) * most_rows_ + t)] =
                    parity_coefficient(longest_ - shorter, t, j);
}

// Adds the same products as add_to_parity but looks the coefficients up, so start must have run
// with the layout in use.
void PartParity::add(std::uint8_t* parity, int line, const std::uint8_t* block) const {
    const int stripe = line % layout_.stripes;
    const int position = line / layout_.stripes;
    const int k = stripe_share(layout_.data_lines, layout_.stripes, stripe);
    const int rows = stripe_share(layout_.parity_lines, layout_.stripes, stripe);
    std::uint8_t* dst[max_stripe_parity];
    for (int t = 0; t < rows; ++t) dst[t] = parity + (stripe + t * layout_.stripes) * block_bytes;
    const int shorter = longest_ - k;
    add_products(dst, &coefficients_[static_cast<std::size_t>((shorter * longest_ + position) * most_rows_)], rows, block);
}

void detail::gf_add_product_portable(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c) {
    std::uint8_t* out[1] = {dst};
    add_products_scalar(out, &c, 1, src);
}

int rebuild_blocks(const StripeLayout& layout, std::uint8_t* blocks, bool* have_block, const std::uint8_t* parity,
                   const bool* have_parity, int* unconfirmed) {
    if (unconfirmed) *unconfirmed = 0;
    // Tested before the layout serves as a divisor, a loop bound or an index.
    if (!is_written_layout(layout)) return 0;
    int before = 0;
    for (int i = 0; i < layout.data_lines; ++i) before += have_block[i] ? 0 : 1;
    if (before == 0) return 0;
    static_assert(sizeof(RebuildScratch) < 64 * 1024);
    RebuildScratch scratch;
    for (int stripe = 0; stripe < layout.stripes; ++stripe) {
        // Counted before rebuild_set, which marks the blocks as present when it succeeds. A stripe
        // that fails is left as it was, and the others are still tried.
        int lost = 0;
        for (int line = stripe; line < layout.data_lines; line += layout.stripes) lost += have_block[line] ? 0 : 1;
        bool confirmed = false;
        if (rebuild_set(stripe_share(layout.data_lines, layout.stripes, stripe),
                        stripe_share(layout.parity_lines, layout.stripes, stripe), layout.stripes, stripe, blocks,
                        have_block, parity, have_parity, scratch, confirmed) &&
            !confirmed && unconfirmed)
            *unconfirmed += lost;
    }
    int after = 0;
    for (int i = 0; i < layout.data_lines; ++i) after += have_block[i] ? 0 : 1;
    return before - after;
}

void format_stripe_layout_text(char* text, const StripeLayout& layout) {
    std::memcpy(text, layout_pattern, block_bytes);
    // The offsets 18, 26 and 40 are where the runs of '#' start in layout_pattern, and they must
    // move with it.
    put_decimal(text + 18, 4, layout.parity_lines);
    put_decimal(text + 26, 4, layout.data_lines);
    put_decimal(text + 40, 3, layout.stripes);
}

bool parse_stripe_layout_text(const char* text, StripeLayout& layout) {
    int value[3] = {};
    int field = -1;
    for (int i = 0; i < block_bytes; ++i) {
        if (layout_pattern[i] != '#') {
            if (text[i] != layout_pattern[i]) return false;
            continue;
        }
        // A '#' after another character opens the next field, so the runs in the pattern must stay
        // separated.
        if (i == 0 || layout_pattern[i - 1] != '#') ++field;
        if (text[i] < '0' || text[i] > '9') return false;
        value[field] = value[field] * 10 + (text[i] - '0');
    }
    // The text gives parity before data, while the struct takes data first. `layout` is written
    // only once the values have passed, so a refusal leaves it alone.
    const StripeLayout read{value[1], value[0], value[2]};
    if (!is_written_layout(read)) return false;
    layout = read;
    return true;
}

}  // namespace vx

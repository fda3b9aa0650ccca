// Parity lines: a Cauchy Reed-Solomon erasure code over GF(2^8) on the 72-byte blocks of a part, so
// that a receiver who knows which blocks are missing rebuilds them without a request.
//
// The field is GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1 (0x11D). A part of n data lines gets
// p = ceil(n * percent / 100) parity lines, cut into S interleaved stripes: data line i and parity line
// i belong to stripe i mod S, at position i div S. S is the smallest count for which every stripe
// holds at most 256 lines (the field has 256 elements). In a stripe of k data blocks, parity row t is
// sum over positions j of d[j] / ((k + t) xor j): a Cauchy matrix, so any r missing blocks of a stripe
// come back from any r of its parity rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vx {

constexpr int block_bytes = 72;
constexpr int max_parity_percent = 50;
constexpr int max_part_blocks = 8192;
constexpr int stripe_capacity = 256;  // data and parity lines of one stripe: one field element each
constexpr int max_stripe_parity = 128;

// ---- GF(2^8) -------------------------------------------------------------------------------------

constexpr unsigned gf_polynomial = 0x11D;

struct GfTables {
    std::array<std::uint8_t, 512> exp{};  // twice over, so that exp[log a + log b] needs no reduction
    std::array<std::uint8_t, 256> log{};  // log[0] is unused
};

constexpr GfTables make_gf_tables() {
    GfTables t;
    unsigned x = 1;
    for (int i = 0; i < 255; ++i) {
        t.exp[i] = t.exp[i + 255] = static_cast<std::uint8_t>(x);
        t.log[x] = static_cast<std::uint8_t>(i);
        x <<= 1;
        if (x & 0x100) x ^= gf_polynomial;
    }
    t.exp[510] = t.exp[0];
    t.exp[511] = t.exp[1];
    return t;
}

inline constexpr GfTables gf = make_gf_tables();

constexpr std::uint8_t gf_mul(std::uint8_t a, std::uint8_t b) {
    return (a == 0 || b == 0) ? 0 : gf.exp[gf.log[a] + gf.log[b]];
}

constexpr std::uint8_t gf_inverse(std::uint8_t a) { return a == 0 ? 0 : gf.exp[255 - gf.log[a]]; }

// Per constant c: c times each low nibble, then c times each high nibble (16 + 16 bytes), the operands
// of a byte-shuffle multiply.
constexpr std::array<std::array<std::uint8_t, 32>, 256> make_nibble_products() {
    std::array<std::array<std::uint8_t, 32>, 256> t{};
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned v = 0; v < 16; ++v) {
            t[c][v] = gf_mul(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(v));
            t[c][16 + v] = gf_mul(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(v << 4));
        }
    return t;
}

inline constexpr std::array<std::array<std::uint8_t, 32>, 256> gf_nibble_products = make_nibble_products();

// The coefficient of position `position` of a stripe of `data_count` blocks in its parity row `row`.
constexpr std::uint8_t parity_coefficient(int data_count, int row, int position) {
    return gf_inverse(static_cast<std::uint8_t>((data_count + row) ^ position));
}

// Per constant c: multiplication by c as the 8x8 bit matrix of an affine byte transform (GFNI's
// operand): byte 7 - i of the word holds the input bits that output bit i sums, bit j for the input
// bit j whose product c * x^j has bit i set. Works for this field's polynomial, which the
// instruction set's own multiply (another polynomial) does not.
constexpr std::array<std::uint64_t, 256> make_affine_products() {
    std::array<std::uint64_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned i = 0; i < 8; ++i) {
            std::uint64_t row = 0;
            for (unsigned j = 0; j < 8; ++j)
                if ((gf_mul(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(1U << j)) >> i) & 1U) row |= 1U << j;
            t[c] |= row << (8 * (7 - i));
        }
    return t;
}
inline constexpr std::array<std::uint64_t, 256> gf_affine_products = make_affine_products();

// The product that one affine matrix gives, on plain integers: what the instruction computes.
constexpr std::uint8_t affine_apply(std::uint64_t matrix, std::uint8_t x) {
    std::uint8_t out = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (__builtin_popcount(static_cast<unsigned>((matrix >> (8 * (7 - i))) & 0xFFU) & x) & 1) out |= static_cast<std::uint8_t>(1U << i);
    return out;
}
constexpr bool affine_products_exact() {
    for (unsigned c = 0; c < 256; c += 5)
        for (unsigned x = 0; x < 256; ++x)
            if (affine_apply(gf_affine_products[c], static_cast<std::uint8_t>(x)) != gf_mul(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(x)))
                return false;
    return true;
}
static_assert(affine_products_exact());

static_assert(gf.exp[8] == 0x1D && gf.exp[254] == 0x8E && gf.log[2] == 1);
static_assert(gf_mul(0x80, 0x02) == 0x1D && gf_mul(0x53, 0xCA) == 0x8F && gf_mul(0xFF, 0xFF) == 0xE2);
static_assert(gf_mul(0x8E, 0x02) == 0x01 && gf_inverse(0x02) == 0x8E && gf_inverse(0x01) == 0x01);
static_assert(gf_nibble_products[0x53][0x0A] == gf_mul(0x53, 0x0A) && gf_nibble_products[0x53][16 + 0x0C] == gf_mul(0x53, 0xC0));
static_assert(parity_coefficient(200, 0, 0) == gf_inverse(200) && parity_coefficient(3, 1, 2) == gf_inverse(6));

// ---- Stripe layout -------------------------------------------------------------------------------

struct StripeLayout {
    int data_lines = 0;
    int parity_lines = 0;
    int stripes = 0;
};

constexpr int parity_line_count(int data_lines, int percent) { return (data_lines * percent + 99) / 100; }

// How many of `total` lines fall into stripe `stripe` of `stripes`.
constexpr int stripe_share(int total, int stripes, int stripe) { return (total - stripe + stripes - 1) / stripes; }

constexpr int stripe_count(int data_lines, int parity_lines) {
    int s = 1;
    while (stripe_share(data_lines, s, 0) + stripe_share(parity_lines, s, 0) > stripe_capacity) ++s;
    return s;
}

// The layout a writer gives a part of `data_lines` (1 to 8192) at `percent` (1 to 50).
constexpr StripeLayout make_stripe_layout(int data_lines, int percent) {
    const int p = parity_line_count(data_lines, percent);
    return {data_lines, p, stripe_count(data_lines, p)};
}

// True for exactly the layouts make_stripe_layout gives for some part size and percentage.
constexpr bool is_written_layout(const StripeLayout& l) {
    return l.data_lines >= 1 && l.data_lines <= max_part_blocks && l.parity_lines >= 1 &&
           l.parity_lines <= parity_line_count(l.data_lines, max_parity_percent) &&
           l.stripes == stripe_count(l.data_lines, l.parity_lines);
}

static_assert(make_stripe_layout(200, 5).parity_lines == 10 && make_stripe_layout(200, 5).stripes == 1);
static_assert(make_stripe_layout(8192, 5).parity_lines == 410 && make_stripe_layout(8192, 5).stripes == 34);
static_assert(make_stripe_layout(8192, 50).stripes == 49 && make_stripe_layout(170, 50).stripes == 1);
static_assert(stripe_share(410, 34, 0) + stripe_share(8192, 34, 0) <= stripe_capacity);
static_assert(make_stripe_layout(10, 1).parity_lines == 1);

// The widest stripe's parity stays within the rebuild's scratch for every written layout.
constexpr bool parity_fits_scratch() {
    for (int n = 1; n <= max_part_blocks; ++n) {
        const StripeLayout l = make_stripe_layout(n, max_parity_percent);
        if (stripe_share(l.parity_lines, l.stripes, 0) > max_stripe_parity) return false;
    }
    return true;
}
static_assert(parity_fits_scratch());

// The tag value of the layout line: neither a header's (8191) nor the check line's (8190).
constexpr std::uint16_t stripe_layout_sequence = 8189;

// The sequence number of parity line `j` of a part of `data_lines`: past the data lines by one and
// then in steps of two, so that no parity line continues the part's last block or confirms another
// parity line as the next block. A reader that misses the trailer drops them, as it drops any line
// that nothing continues.
constexpr std::uint16_t parity_sequence(int data_lines, int j) {
    return static_cast<std::uint16_t>((data_lines + 1 + 2 * j) & 0x1FFF);
}
static_assert(parity_sequence(200, 0) == 201 && parity_sequence(200, 9) == 219 && parity_sequence(8192, 0) == 1);

// The text line before the parity lines:
// " VORNIX ++ PARITY 0010 OF 0200 LINES IN 001 STRIPES, CAUCHY RS GF(2^8) -"
void format_stripe_layout_text(char* text, const StripeLayout& layout);

// Reads the 72 characters back. Every character but the digits must be as written, each number
// exactly its width in decimal digits, and the layout one that a writer gives.
bool parse_stripe_layout_text(const char* text, StripeLayout& layout);

// ---- Encoding and rebuilding ---------------------------------------------------------------------

// dst ^= c * src over one block.
void gf_add_product(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c);
namespace detail {
void gf_add_product_portable(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t c);  // without vector units
}

// dst[r] ^= c[r] * src over one block, for `rows` destination blocks at once.
void gf_add_products(std::uint8_t* const* dst, const std::uint8_t* c, int rows, const std::uint8_t* src);

// One set of the code with the blocks of its members `stride` apart: data block j at
// blocks[offset + j * stride], parity row t at parity[offset + t * stride], coefficients as a stripe of
// `data_count` blocks has them. Fills in the missing data blocks when at least as many parity rows
// came and a spare row, if any, agrees; returns how many it rebuilt (0 when it could not), and in
// `confirmed` whether a spare row agreed. At most max_stripe_parity blocks are rebuilt at once.
int rebuild_interleaved(int data_count, int parity_count, int stride, int offset, std::uint8_t* blocks,
                        bool* have_block, const std::uint8_t* parity, const bool* have_parity,
                        bool* confirmed = nullptr);

// The multiply kernels: dst[r] ^= c[r] * src over one block for `rows` destinations at once. The
// portable one first, then those of the vector units this CPU has (AVX2 byte shuffles, GFNI affine
// transforms on 512-bit registers); the program takes the last.
struct ParityKernel {
    const char* name;
    void (*add_products)(std::uint8_t* const* dst, const std::uint8_t* c, int rows, const std::uint8_t* src);
};
std::span<const ParityKernel> parity_kernels();

// Adds data line `line` of the part into the parity lines of its stripe. `parity` holds the part's
// parity_lines blocks one after the other, zero before the first data line.
void add_to_parity(std::uint8_t* parity, const StripeLayout& layout, int line, const std::uint8_t* block);

// The same for a writer that adds every line of a part: the coefficients of every row at every
// position are taken once for the part, not again for each line.
class PartParity {
public:
    void start(const StripeLayout& layout);
    void add(std::uint8_t* parity, int line, const std::uint8_t* block) const;

private:
    StripeLayout layout_;
    int longest_ = 0;  // data lines of the part's longest stripes; the others hold one fewer
    int most_rows_ = 0;
    std::vector<std::uint8_t> coefficients_;  // [stripe is shorter][position][row]
};

// `blocks` holds the part's data_lines blocks, `have_block` says which arrived; `parity` and
// `have_parity` the same for its parity lines. Fills in the missing blocks of every stripe that has
// at least as many parity lines as missing blocks and marks them arrived; a stripe with a parity line
// to spare must also agree with it, or it is left as it is. Returns the number of blocks rebuilt, and
// in `unconfirmed` how many of them no spare parity line confirmed.
int rebuild_blocks(const StripeLayout& layout, std::uint8_t* blocks, bool* have_block, const std::uint8_t* parity,
                   const bool* have_parity, int* unconfirmed = nullptr);

}  // namespace vx

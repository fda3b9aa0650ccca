#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/parity.hpp"

namespace vx {
namespace {

// The field by its definition: shift and reduce, one bit at a time.
std::uint8_t slow_mul(std::uint8_t a, std::uint8_t b) {
    // x runs through a, 2a, 4a and so on, and r adds up those that b has bits for: 0x11 times 3 is
    // 0x11 ^ 0x22 = 0x33. x is wider than a byte so that the bit shifted out at 0x100 can still be
    // seen and reduced.
    unsigned x = a, r = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= gf_polynomial;
    }
    return static_cast<std::uint8_t>(r);
}

// A part's blocks and parity as a writer makes them, and as a receiver holds them.
struct Part {
    // Declared before `parity`, whose size is taken from it: members are initialised in the order
    // of their declaration.
    StripeLayout layout;
    std::vector<std::uint8_t> sent, blocks, parity;
    // One char per flag, since std::vector<bool> packs its bits and has no data().
    std::vector<char> have_block, have_parity;

    Part(int data_lines, int percent, std::mt19937& rng)
        : layout(make_stripe_layout(data_lines, percent)),
          sent(static_cast<std::size_t>(data_lines) * block_bytes),
          parity(static_cast<std::size_t>(layout.parity_lines) * block_bytes) {
        for (auto& b : sent) b = static_cast<std::uint8_t>(rng());
        // Each call adds one block into the parity lines of its stripe, so `parity` has to start
        // as zeros, which its constructor sees to.
        for (int i = 0; i < data_lines; ++i) add_to_parity(parity.data(), layout, i, &sent[i * block_bytes]);
        arrive();
    }
    // Call this before each new pattern of losses, because a rebuild changes both `blocks` and
    // `have_block`. Parity bytes are not restored: a test that alters one finds it still altered
    // after the next arrival.
    void arrive() {
        blocks = sent;
        have_block.assign(layout.data_lines, 1);
        have_parity.assign(layout.parity_lines, 1);
    }
    void lose_block(int i) {
        have_block[i] = 0;
        std::memset(&blocks[i * block_bytes], 0xA5, block_bytes);  // whatever stood there must not count
    }
    // How many of the rebuilt blocks had no spare parity line to confirm them, as the last rebuild
    // reported it.
    int unconfirmed = 0;
    int rebuild() {
        return rebuild_blocks(layout, blocks.data(), reinterpret_cast<bool*>(have_block.data()), parity.data(),
                              reinterpret_cast<const bool*>(have_parity.data()), &unconfirmed);
    }
    // Counts by the flags, so after a refused rebuild it must give the same number as before.
    int missing() const {
        int n = 0;
        for (char h : have_block) n += h ? 0 : 1;
        return n;
    }
};

TEST(Parity, FieldTablesAgreeWithTheDefinition) {
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b)
            ASSERT_EQ(gf_mul(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)),
                      slow_mul(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)))
                << a << " * " << b;
        // Zero has no inverse.
        if (a != 0) {
            EXPECT_EQ(gf_mul(static_cast<std::uint8_t>(a), gf_inverse(static_cast<std::uint8_t>(a))), 1) << a;
        }
    }
}

TEST(Parity, VectorProductMatchesTheFieldForEveryConstant) {
    std::mt19937 rng(15);
    std::uint8_t src[block_bytes + 8], dst[block_bytes + 8], expect[block_bytes + 8];
    for (unsigned c = 0; c < 256; ++c) {
        for (auto& b : src) b = static_cast<std::uint8_t>(rng());
        for (auto& b : dst) b = static_cast<std::uint8_t>(rng());
        std::memcpy(expect, dst, sizeof dst);
        // The product is added to what `dst` already holds, not stored over it. Only the first 72
        // bytes change here, so comparing the whole arrays also shows a write into the 8 bytes
        // after them.
        for (int i = 0; i < block_bytes; ++i) expect[i] ^= slow_mul(static_cast<std::uint8_t>(c), src[i]);
        std::uint8_t portable[sizeof dst];
        std::memcpy(portable, dst, sizeof dst);
        gf_add_product(dst, src, static_cast<std::uint8_t>(c));
        ASSERT_EQ(0, std::memcmp(dst, expect, sizeof dst)) << "constant " << c;  // bytes past 72 untouched
        detail::gf_add_product_portable(portable, src, static_cast<std::uint8_t>(c));
        ASSERT_EQ(0, std::memcmp(portable, expect, sizeof dst)) << "constant " << c;
    }
}

// Each multiply kernel the CPU runs against the field's definition: every constant, every byte value
// at every position of the block, three rows at once, and nothing past a block's 72 bytes touched.
TEST(Parity, EveryKernelMatchesTheFieldForEveryConstantAndByte) {
    std::mt19937 rng(16);
    for (const ParityKernel& kernel : parity_kernels()) {
        SCOPED_TRACE(kernel.name);
        std::uint8_t src[block_bytes + 8], dst[3][block_bytes + 8], expect[3][block_bytes + 8];
        for (unsigned c = 0; c < 256; ++c) {
            const std::uint8_t constants[3] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c * 7 + 1),
                                               static_cast<std::uint8_t>(255 - c)};
            for (unsigned v = 0; v < 256; v += c % 16 == 0 ? 1 : 37) {
                for (int i = 0; i < block_bytes + 8; ++i) src[i] = static_cast<std::uint8_t>(v + i * 29);
                std::uint8_t* rows[3];
                for (int r = 0; r < 3; ++r) {
                    for (auto& b : dst[r]) b = static_cast<std::uint8_t>(rng());
                    std::memcpy(expect[r], dst[r], sizeof dst[r]);
                    for (int i = 0; i < block_bytes; ++i) expect[r][i] ^= slow_mul(constants[r], src[i]);
                    rows[r] = dst[r];
                }
                kernel.add_products(rows, constants, 3, src);
                for (int r = 0; r < 3; ++r)
                    ASSERT_EQ(0, std::memcmp(dst[r], expect[r], sizeof dst[r])) << "constant " << int{constants[r]} << ", values from " << v;
            }
        }
    }
}

// The GFNI kernel runs where the CPU has it; said when it does not.
TEST(Parity, TheGfniKernelIsTakenWhereTheCpuHasIt) {
    if (!__builtin_cpu_supports("gfni") || !__builtin_cpu_supports("avx512bw") || !__builtin_cpu_supports("avx512vl"))
        GTEST_SKIP() << "this CPU lacks GFNI with AVX-512: the GFNI parity kernel is not tested here";
    EXPECT_STREQ(parity_kernels().back().name, "gfni-512");
}

// A part's parity added with the coefficients taken once for the part equals the one added line by
// line, for layouts of one stripe, of many, and of stripes of two lengths.
TEST(Parity, PartParityEqualsParityAddedLineByLine) {
    std::mt19937 rng(17);
    for (const auto& [lines, percent] : std::vector<std::pair<int, int>>{{10, 1}, {200, 5}, {170, 50}, {8192, 5}, {8191, 50}, {777, 13}}) {
        SCOPED_TRACE(std::to_string(lines) + " lines at " + std::to_string(percent) + "%");
        const StripeLayout layout = make_stripe_layout(lines, percent);
        std::vector<std::uint8_t> blocks(static_cast<std::size_t>(lines) * block_bytes);
        for (auto& b : blocks) b = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> one(static_cast<std::size_t>(layout.parity_lines) * block_bytes), part(one.size());
        PartParity taken;
        taken.start(layout);
        for (int i = 0; i < lines; ++i) {
            add_to_parity(one.data(), layout, i, &blocks[static_cast<std::size_t>(i) * block_bytes]);
            taken.add(part.data(), i, &blocks[static_cast<std::size_t>(i) * block_bytes]);
        }
        EXPECT_EQ(one, part);
    }
}

TEST(Parity, EveryWrittenLayoutFitsItsStripesAndNoFewerStripesWould) {
    for (int n = 1; n <= max_part_blocks; ++n)
        for (int percent : {1, 2, 5, 10, 25, 33, 50}) {
            const StripeLayout l = make_stripe_layout(n, percent);
            ASSERT_TRUE(is_written_layout(l)) << n << " at " << percent;
            // The share is rounded up: 8192 lines at 5 percent need 410 parity lines, as 409 would
            // give 40900 against 40960.
            ASSERT_GE(l.parity_lines * 100, n * percent);
            // Stripe 0 is the one to test, since lines are dealt out in turn and it gets any
            // remainder first. With 8192 and 410 lines in 34 stripes it holds 241 + 13 = 254.
            ASSERT_LE(stripe_share(n, l.stripes, 0) + stripe_share(l.parity_lines, l.stripes, 0), stripe_capacity);
            if (l.stripes > 1) {
                // One stripe fewer must overflow: the same part in 33 stripes would put 249 + 13 =
                // 262 lines into stripe 0.
                ASSERT_GT(stripe_share(n, l.stripes - 1, 0) + stripe_share(l.parity_lines, l.stripes - 1, 0),
                          stripe_capacity);
            }
        }
}

TEST(Parity, LayoutTextRoundTrips) {
    char text[block_bytes];
    format_stripe_layout_text(text, make_stripe_layout(200, 5));
    // The text fills the 72 bytes with no room for a terminating zero, so its length is passed
    // along.
    EXPECT_EQ(std::string(text, block_bytes),
              " VORNIX ++ PARITY 0010 OF 0200 LINES IN 001 STRIPES, CAUCHY RS GF(2^8) -");
    for (const StripeLayout& l : {make_stripe_layout(8192, 5), make_stripe_layout(1, 50), make_stripe_layout(8192, 50)}) {
        format_stripe_layout_text(text, l);
        StripeLayout read;
        ASSERT_TRUE(parse_stripe_layout_text(text, read)) << std::string(text, block_bytes);
        EXPECT_EQ(read.data_lines, l.data_lines);
        EXPECT_EQ(read.parity_lines, l.parity_lines);
        EXPECT_EQ(read.stripes, l.stripes);
    }
}

TEST(Parity, LayoutTextRefusesWhatNoWriterMakes) {
    const std::string sound = " VORNIX ++ PARITY 0410 OF 8192 LINES IN 034 STRIPES, CAUCHY RS GF(2^8) -";
    struct Case {
        const char* name;
        int at;
        const char* put;
    };
    // Offset 18 is the parity count, 26 the data lines and 40 the stripes. With 35 stripes the
    // lines would fit too, at 235 + 12 in the fullest, but 34 are enough, so the text is refused.
    const Case cases[] = {
        {"a blank for a leading zero", 18, " 410"},
        {"a sign in a number", 18, "+410"},
        {"a hex digit", 26, "819A"},
        {"more data lines than a part holds", 26, "8193"},
        {"no data lines", 26, "0000"},
        {"no parity lines", 18, "0000"},
        {"parity past half the data lines", 18, "4097"},
        {"more stripes than the layout needs", 40, "035"},
        {"fewer stripes than the lines need", 40, "033"},
        {"another code named", 63, "GF(2^16"},
        {"lower case text", 11, "parity"},
        {"the trailer's mark", 8, "X --"},
    };
    StripeLayout read;
    // The unchanged text has to parse first, or the refusals below would prove nothing about the
    // one change each case makes.
    ASSERT_TRUE(parse_stripe_layout_text(sound.data(), read));
    for (const Case& c : cases) {
        std::string text = sound;
        text.replace(static_cast<std::size_t>(c.at), std::strlen(c.put), c.put);
        // The size differs only if a replacement runs past the end of the text, which would make
        // the case test something else.
        ASSERT_EQ(text.size(), sound.size()) << c.name;
        EXPECT_FALSE(parse_stripe_layout_text(text.data(), read)) << c.name;
    }
}

// Every pattern of up to p lost lines, data and parity alike, in one-stripe parts: the data comes
// back exactly; one more lost data line than the parity can carry leaves the part as it was.
TEST(Parity, EveryPatternOfLostLinesInSmallStripes) {
    std::mt19937 rng(7);
    for (auto [n, percent] : {std::pair{1, 50}, {2, 50}, {7, 50}, {10, 50}, {12, 25}, {20, 10}}) {
        Part part(n, percent, rng);
        // The masks below count lost lines over the whole part, which is right only while it is a
        // single stripe.
        ASSERT_EQ(part.layout.stripes, 1);
        const int p = part.layout.parity_lines;
        const int lines = n + p;
        // Bits 0 to n - 1 stand for data lines, the rest for parity lines. The largest part has 22
        // lines and so about four million masks, but skipping those with more than p + 1 bits
        // leaves 1794 to rebuild.
        for (unsigned mask = 0; mask < (1U << lines); ++mask) {
            const int lost = __builtin_popcount(mask);
            if (lost > p + 1) continue;
            part.arrive();
            for (int i = 0; i < lines; ++i)
                if (mask & (1U << i)) {
                    if (i < n) part.lose_block(i);
                    else part.have_parity[i - n] = 0;
                }
            const int lost_blocks = part.missing();
            const int rebuilt = part.rebuild();
            if (lost <= p) {
                // Lost parity lines use up the allowance but are not counted as rebuilt: with two
                // parity lines, losing one line of each kind gives 1.
                ASSERT_EQ(rebuilt, lost_blocks) << n << " blocks, mask " << mask;
                ASSERT_EQ(part.blocks, part.sent) << n << " blocks, mask " << mask;
            } else {
                // With p + 1 lines lost at least one is a data line, as there are only p parity
                // lines, so there is a block to leave missing.
                ASSERT_EQ(rebuilt, 0) << n << " blocks, mask " << mask;
                ASSERT_EQ(part.missing(), lost_blocks);
            }
        }
    }
}

// Whole parts of many stripes, lines lost at random: each stripe with no more lost lines than parity
// lines comes back, the others stay as they were.
TEST(Parity, RandomLossInLargeParts) {
    std::mt19937 rng(11);
    for (auto [n, percent] : {std::pair{8192, 5}, {8192, 50}, {1000, 3}, {300, 20}, {257, 1}}) {
        Part part(n, percent, rng);
        const StripeLayout& l = part.layout;
        for (int round = 0; round < 6; ++round) {
            part.arrive();
            std::vector<int> lost_in(l.stripes), rows(l.stripes);
            std::vector<int> data_lost(l.stripes);
            for (int s = 0; s < l.stripes; ++s) rows[s] = stripe_share(l.parity_lines, l.stripes, s);
            // Rates go from 0.01 to 0.11. A stripe of 241 data and 13 parity lines loses about 3
            // lines at the lowest and 28 at the highest, so both outcomes occur.
            const double rate = 0.01 + 0.02 * round;
            std::bernoulli_distribution hit(rate);
            for (int i = 0; i < n; ++i)
                if (hit(rng)) {
                    part.lose_block(i);
                    ++lost_in[i % l.stripes];
                    ++data_lost[i % l.stripes];
                }
            for (int j = 0; j < l.parity_lines; ++j)
                if (hit(rng)) {
                    part.have_parity[j] = 0;
                    ++lost_in[j % l.stripes];
                }
            int expect = 0;
            // All or nothing for each stripe: with 13 parity lines, losing 12 data lines and one
            // parity line adds 12, and losing one line more adds 0.
            for (int s = 0; s < l.stripes; ++s) expect += lost_in[s] <= rows[s] ? data_lost[s] : 0;
            ASSERT_EQ(part.rebuild(), expect) << n << " at " << percent << ", rate " << rate;
            for (int i = 0; i < n; ++i) {
                // Blocks lost in these stripes still hold the filler from lose_block.
                if (lost_in[i % l.stripes] > rows[i % l.stripes]) continue;
                ASSERT_EQ(0, std::memcmp(&part.blocks[i * block_bytes], &part.sent[i * block_bytes], block_bytes))
                    << "block " << i;
            }
        }
    }
}

// A parity line that passed its line check by chance with other bytes: where a spare parity line
// can confirm the rebuild, the stripe is left missing rather than rebuilt wrong.
TEST(Parity, SpareParityLineRefusesARebuildFromAWrongOne) {
    std::mt19937 rng(3);
    Part part(200, 5, rng);
    // 200 lines at 5 percent have 10 parity lines in one stripe, so two losses leave eight to
    // confirm the result.
    part.lose_block(17);
    part.lose_block(150);
    EXPECT_EQ(part.rebuild(), 2);
    EXPECT_EQ(part.unconfirmed, 0);

    part.arrive();
    part.lose_block(17);
    part.lose_block(150);
    // The line's flag stays set, so the rebuild cannot know beforehand that it is wrong.
    part.parity[0 * block_bytes + 5] ^= 0x40;
    EXPECT_EQ(part.rebuild(), 0);
    EXPECT_EQ(part.missing(), 2);

    part.arrive();  // with no line to spare the wrong line goes through unconfirmed; the check line is the net
    // Blocks 0, 7 and so on to 63: ten losses take all ten parity lines.
    for (int i = 0; i < 10; ++i) part.lose_block(i * 7);
    part.parity[3 * block_bytes] ^= 1;
    EXPECT_EQ(part.rebuild(), 10);
    EXPECT_EQ(part.unconfirmed, 10);
    EXPECT_NE(part.blocks, part.sent);
}

// Pinned bytes, so that the code cannot change under parts already written: blocks of one repeated
// byte value each make every parity byte the same sum.
TEST(Parity, ParityOfAKnownPart) {
    const StripeLayout l = make_stripe_layout(3, 50);
    ASSERT_EQ(l.parity_lines, 2);
    std::uint8_t blocks[3][block_bytes], parity[2][block_bytes] = {};
    // The blocks repeat 0x11, 0x22 and 0x33.
    for (int i = 0; i < 3; ++i) std::memset(blocks[i], 0x11 * (i + 1), block_bytes);
    for (int i = 0; i < 3; ++i) add_to_parity(parity[0], l, i, blocks[i]);
    // Row t: 0x11 / (3+t) + 0x22 / ((3+t) ^ 1) + 0x33 / ((3+t) ^ 2).
    const std::uint8_t row0 = static_cast<std::uint8_t>(gf_mul(0x11, gf_inverse(3)) ^ gf_mul(0x22, gf_inverse(2)) ^
                                                        gf_mul(0x33, gf_inverse(1)));
    // The divisors are 4 ^ 0, 4 ^ 1 and 4 ^ 2. None can be zero, because the rows are numbered on
    // from 3, past the last block number.
    const std::uint8_t row1 = static_cast<std::uint8_t>(gf_mul(0x11, gf_inverse(4)) ^ gf_mul(0x22, gf_inverse(5)) ^
                                                        gf_mul(0x33, gf_inverse(6)));
    // The formula uses the library's own product and inverse, so only these fixed values would
    // show a change in the field itself.
    EXPECT_EQ(row0, 0x2D);
    EXPECT_EQ(row1, 0xCF);
    for (int i = 0; i < block_bytes; ++i) {
        ASSERT_EQ(parity[0][i], row0);
        ASSERT_EQ(parity[1][i], row1);
    }
}

}  // namespace
}  // namespace vx

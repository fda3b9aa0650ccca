/*
 * Checks an erasure code laid across the parts of a sequence: the blocks at one line offset of the
 * data parts are protected by the blocks at the same offset of the parity parts. Two tests compare
 * parity bytes of constant blocks with known values. Others encode random blocks, damage only the
 * received copy, rebuild it one line offset at a time and compare it with what was sent. Losses
 * must be flagged before a rebuild, which reads the presence flags and sets those of the blocks it
 * restores. The random generators have fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/part_parity.hpp"

namespace vx {
namespace {

// A sequence's blocks by part and line as the writer lays them out for the code, its parity parts,
// and what a receiver holds of both.
struct Sequence {
    PartParityLayout layout;
    int last_lines;  // data lines of the last part
    // `sent` and `sent_parity` stay as encoded for comparison; `blocks` and `parity` are the
    // receiver's copies, which the lose functions spoil and a rebuild repairs.
    std::vector<std::uint8_t> sent, blocks, parity, sent_parity;
    // One char per flag, because vector<bool> packs its bits and has no array of flags to hand to
    // the rebuild.
    std::vector<char> have, have_parity;

    Sequence(std::uint32_t block_count, int lines_per_part, int parity_parts, std::mt19937& rng)
        : layout(make_part_parity_layout(block_count, lines_per_part, parity_parts)) {
        const std::size_t total = static_cast<std::size_t>(layout.data_parts) * layout.lines;
        // What the full parts before it leave over: 166 blocks at 10 lines make 17 parts, and the
        // last has 166 - 160 = 6 lines.
        last_lines = static_cast<int>(block_count - static_cast<std::uint32_t>(layout.data_parts - 1) * layout.lines);
        // Room for whole parts. The lines past the end of a short last part stay zero, which is
        // how the code counts them.
        sent.assign(total * block_bytes, 0);
        // Parity must start at zero, since each block is added into it in turn.
        sent_parity.assign(static_cast<std::size_t>(parity_parts) * layout.lines * block_bytes, 0);
        for (int j = 0; j < layout.data_parts; ++j) {
            const int lines = j + 1 == layout.data_parts ? last_lines : layout.lines;
            for (int i = 0; i < lines; ++i) {
                std::uint8_t* b = &sent[(static_cast<std::size_t>(j) * layout.lines + i) * block_bytes];
                for (int x = 0; x < block_bytes; ++x) b[x] = static_cast<std::uint8_t>(rng());
                add_to_part_parity(sent_parity.data(), layout, j, i, b);
            }
        }
        blocks = sent;
        parity = sent_parity;
        // Lines past the end of the last part are marked present too: they are known zero blocks,
        // and missing() must not count them.
        have.assign(total, 1);
        have_parity.assign(static_cast<std::size_t>(parity_parts) * layout.lines, 1);
    }
    std::size_t at(int part, int line) const { return static_cast<std::size_t>(part) * layout.lines + line; }
    void lose(int part, int line) {
        have[at(part, line)] = 0;
        std::memset(&blocks[at(part, line) * block_bytes], 0x5A, block_bytes);  // must not count
    }
    // In the last part only real lines are lost. With 166 blocks, losing part 16 clears 6 flags,
    // not 10, so the padding never counts as missing.
    void lose_part(int part) {
        for (int i = 0; i < layout.lines; ++i)
            if (part + 1 < layout.data_parts || i < last_lines) lose(part, i);
    }
    void lose_parity(int t, int line) {
        have_parity[static_cast<std::size_t>(t) * layout.lines + line] = 0;
        // The parity block is spoiled as well as flagged, so a rebuild that used it would give
        // wrong bytes.
        std::memset(&parity[(static_cast<std::size_t>(t) * layout.lines + line) * block_bytes], 0xC3, block_bytes);
    }
    // Each line offset is a code of its own, so the offsets are rebuilt one by one and a hopeless
    // one does not hold up the rest. Returns the number of blocks restored.
    int rebuild() {
        int n = 0;
        for (int i = 0; i < layout.lines; ++i)
            n += rebuild_line_offset(layout, i, blocks.data(), reinterpret_cast<bool*>(have.data()), parity.data(),
                                     reinterpret_cast<const bool*>(have_parity.data()));
        return n;
    }
    int missing() const {
        int n = 0;
        for (char h : have) n += h ? 0 : 1;
        return n;
    }
};

TEST(PartParity, LinePastTheShortLastPartIsAZeroBlock) {
    // Two parts of 3 lines and one of 1: parity line 2 is made of the first two parts' lines 2 alone,
    // and a parity part of one data part is that part itself scaled by 1 / (1 xor 0) = 1.
    const std::uint8_t a = 0x11, b = 0x22, c = 0x33;
    std::vector<std::uint8_t> line(block_bytes);
    PartParityLayout layout = make_part_parity_layout(7, 3, 1);
    // Seven blocks at three lines a part fall into parts of 3, 3 and 1 lines.
    ASSERT_EQ(layout.data_parts, 3);
    ASSERT_EQ(layout.lines, 3);
    std::vector<std::uint8_t> parity(3 * block_bytes, 0);
    for (int part = 0; part < 3; ++part)
        for (int i = 0; i < (part == 2 ? 1 : 3); ++i) {
            std::fill(line.begin(), line.end(), part == 0 ? a : part == 1 ? b : c);
            add_to_part_parity(parity.data(), layout, part, i, line.data());
        }
    // Row 0 of k = 3: coefficients 1/(3 xor j): 1/3, 1/2, 1/1.
    const std::uint8_t all = gf_mul(a, gf_inverse(3)) ^ gf_mul(b, gf_inverse(2)) ^ c;
    // At line offsets 1 and 2 the third part has no line and nothing is added for it, which equals
    // adding a zero block.
    const std::uint8_t two = gf_mul(a, gf_inverse(3)) ^ gf_mul(b, gf_inverse(2));
    EXPECT_EQ(parity[0], all);
    // The blocks are filled with one value, so every byte of a parity block is the same and any
    // position in it will do.
    EXPECT_EQ(parity[2 * block_bytes + 71], two);
    EXPECT_EQ(parity[1 * block_bytes + 10], two);
    // The two values differ by c, so the checks above can tell whether the third part was counted.
    EXPECT_NE(all, two);
}

TEST(PartParity, ParityPartValuesArePinned) {
    // The guide's example: parts of blocks 11, 22 and 33 (one line each) and two parity parts give the
    // bytes of the parity lines' example, 2D and CF: the same code, laid across parts.
    PartParityLayout layout = make_part_parity_layout(3, 1, 2);
    ASSERT_TRUE(is_part_parity_layout(layout));
    ASSERT_EQ(layout.lines, 1);
    std::vector<std::uint8_t> parity(2 * block_bytes, 0), line(block_bytes);
    const std::uint8_t values[] = {0x11, 0x22, 0x33};
    for (int part = 0; part < 3; ++part) {
        std::fill(line.begin(), line.end(), values[part]);
        add_to_part_parity(parity.data(), layout, part, 0, line.data());
    }
    EXPECT_EQ(parity[0], 0x2D);
    // The second parity part has a single line, which starts one block into the buffer.
    EXPECT_EQ(parity[block_bytes], 0xCF);
}

TEST(PartParity, LostPartsAndLinesComeBackWhileNoOffsetLostMoreThanTheParityParts) {
    struct Case {
        const char* name;
        std::uint32_t blocks;
        int lines_per_part, parity_parts;
        std::vector<int> parts_lost;                 // whole
        std::vector<std::pair<int, int>> lines_lost;  // part, line
        std::vector<std::pair<int, int>> parity_lost; // parity part, line
        bool whole;                                   // every block back
    };
    const Case cases[] = {
        {"two of seventeen parts at -p 2", 17 * 10 - 4, 10, 2, {3, 16}, {}, {}, true},
        {"first and last part at -p 2", 17 * 10 - 4, 10, 2, {0, 16}, {}, {}, true},
        {"every part a line of its own, one part whole, -p 2", 5 * 10, 10, 2, {2}, {{0, 0}, {1, 1}, {3, 3}, {4, 4}}, {},
         true},
        {"one part whole and another's line at -p 1: that offset stays lost", 5 * 10, 10, 1, {2}, {{0, 7}}, {}, false},
        {"every part a line of its own at -p 1", 5 * 10, 10, 1, {}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 9}}, {}, true},
        {"a lost parity line is made up by the other", 4 * 10, 10, 2, {1}, {}, {{0, 5}}, true},
        {"a lost parity line where a part is lost too, -p 1", 4 * 10, 10, 1, {1}, {}, {{0, 5}}, false},
        {"one part, one parity part", 6, 10, 1, {0}, {}, {}, true},
        {"three parts lost at -p 2", 5 * 10, 10, 2, {0, 1, 2}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(7);
        Sequence s(c.blocks, c.lines_per_part, c.parity_parts, rng);
        for (int p : c.parts_lost) s.lose_part(p);
        for (auto [p, i] : c.lines_lost) s.lose(p, i);
        for (auto [t, i] : c.parity_lost) s.lose_parity(t, i);
        // Counts data blocks only; lost parity lines limit the rebuild but are not part of the
        // result.
        const int lost = s.missing();
        const int rebuilt = s.rebuild();
        EXPECT_EQ(rebuilt, lost - s.missing());
        EXPECT_EQ(s.missing() == 0, c.whole);
        // Every block marked present is the block sent.
        for (std::size_t b = 0; b < s.have.size(); ++b) {
            // A block still missing holds the filler bytes from lose(), so there is nothing to
            // compare.
            if (!s.have[b]) continue;
            ASSERT_EQ(0, std::memcmp(&s.blocks[b * block_bytes], &s.sent[b * block_bytes], block_bytes)) << b;
        }
    }
}

TEST(PartParity, ASpareParityPartConfirmsOrRefuses) {
    std::mt19937 rng(11);
    Sequence s(40, 10, 2, rng);
    // One block is lost and two parity lines are there: one is enough to solve for it and the
    // other is left to check the answer.
    s.lose(1, 4);
    bool confirmed = false;
    EXPECT_EQ(rebuild_line_offset(s.layout, 4, s.blocks.data(), reinterpret_cast<bool*>(s.have.data()), s.parity.data(),
                                  reinterpret_cast<const bool*>(s.have_parity.data()), &confirmed),
              1);
    EXPECT_TRUE(confirmed);
    // A parity line that lies is caught by the spare one: nothing is rebuilt.
    s.lose(2, 6);
    s.parity[(0 * s.layout.lines + 6) * block_bytes + 3] ^= 1;
    EXPECT_EQ(rebuild_line_offset(s.layout, 6, s.blocks.data(), reinterpret_cast<bool*>(s.have.data()), s.parity.data(),
                                  reinterpret_cast<const bool*>(s.have_parity.data()), &confirmed),
              0);
    EXPECT_FALSE(s.have[s.at(2, 6)]);
}

TEST(PartParity, ComputedLineIsTheWrittenOne) {
    std::mt19937 rng(5);
    // 95 blocks at 20 lines make five parts, the last with 15 lines. Offset 14 is the last one
    // that all five parts fill and 15 the first where the last part has no line.
    Sequence s(95, 20, 3, rng);
    std::vector<std::uint8_t> line(block_bytes);
    for (int t = 0; t < 3; ++t)
        for (int i : {0, 14, 15, 19}) {
            // Works from all the data blocks at once and must agree with the parity that the
            // constructor summed up block by block.
            compute_part_parity_line(s.layout, t, i, s.sent.data(), line.data());
            EXPECT_EQ(0, std::memcmp(line.data(), &s.sent_parity[(static_cast<std::size_t>(t) * s.layout.lines + i) *
                                                                 block_bytes],
                                     block_bytes));
        }
}

TEST(PartParity, LayoutsOutsideTheFieldAreRefused) {
    // Data and parity parts share the 256 values of a byte: 200 + 56 = 256, so a 57th parity part
    // has none left.
    EXPECT_EQ(largest_parity_part_count(200), 56);
    const PartParityLayout too_many{200, 57, 10};
    std::vector<std::uint8_t> blocks(200 * 10 * block_bytes), parity(57 * 10 * block_bytes);
    std::vector<char> have(200 * 10, 1), have_parity(57 * 10, 1);
    have[5] = 0;
    EXPECT_EQ(rebuild_line_offset(too_many, 5, blocks.data(), reinterpret_cast<bool*>(have.data()), parity.data(),
                                  reinterpret_cast<const bool*>(have_parity.data())),
              0);
    add_to_part_parity(parity.data(), too_many, 0, 0, blocks.data());  // no write past the layout it cannot have
}

}  // namespace
}  // namespace vx

// Every batch kernel, scalar and vector, against the per-line reference codec: random blocks, every
// byte value at every position, damaged and random lines, sequence numbers near 0 and 8191.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "format/line_batch.hpp"
#include "format/layout.hpp"

namespace vx {
namespace {

using Bytes = std::vector<unsigned char>;

std::vector<const LineKernels*> kernels_here() {
    std::vector<const LineKernels*> all{&scalar_line_kernels()};
    if (const LineKernels* vector = vector_line_kernels()) all.push_back(vector);
    if (const LineKernels* widest = avx512_line_kernels()) all.push_back(widest);
    return all;
}

class LineBatch : public ::testing::TestWithParam<const LineKernels*> {
protected:
    const LineKernels& k = *GetParam();
    std::mt19937 rng{12};

    Bytes random_blocks(std::size_t count) {
        Bytes b(count * line_payload);
        for (auto& x : b) x = static_cast<unsigned char>(rng());
        return b;
    }
    // Random background, then byte value v at position p of block 256 p + v.
    Bytes every_value_at_every_position() {
        Bytes b = random_blocks(line_payload * 256);
        for (int p = 0; p < line_payload; ++p)
            for (int v = 0; v < 256; ++v) b[(p * 256 + v) * line_payload + p] = static_cast<unsigned char>(v);
        return b;
    }
};

// encode_line_reference on each block, packed.
std::vector<char> reference_lines(const Bytes& blocks, std::uint32_t first_sequence) {
    const std::size_t count = blocks.size() / line_payload;
    std::vector<char> lines(count * packed_line);
    char line[line_buffer_size];
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(line + 4, blocks.data() + i * line_payload, line_payload);
        encode_line_reference(LINE_DATA, line, static_cast<std::uint16_t>(first_sequence + i));
        std::memcpy(lines.data() + i * packed_line, line, packed_line);
    }
    return lines;
}

const std::uint32_t sequence_bases[] = {0, 1, 8180, 8191, 8192, 16377};

TEST_P(LineBatch, CheckCodesEqualTheTableCode) {
    for (const Bytes& blocks : {random_blocks(1000), every_value_at_every_position()}) {
        const std::size_t count = blocks.size() / line_payload;
        std::vector<std::uint16_t> codes(count);
        k.check_codes(blocks.data(), line_payload, count, codes.data());
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(codes[i], crc13(blocks.data() + i * line_payload, line_payload)) << "block " << i;
    }
    // Payloads at a stride, as they stand in lines.
    std::vector<char> lines = reference_lines(random_blocks(37), 0);
    std::vector<std::uint16_t> codes(37);
    k.check_codes(reinterpret_cast<const unsigned char*>(lines.data()) + 4, packed_line, 37, codes.data());
    for (int i = 0; i < 37; ++i)
        EXPECT_EQ(codes[i], crc13(reinterpret_cast<const unsigned char*>(lines.data()) + i * packed_line + 4, 72));
}

TEST_P(LineBatch, EncodedLinesEqualTheReference) {
    const Bytes all_ones(9 * line_payload, 0xFF), zeros(9 * line_payload, 0);
    for (std::uint32_t base : sequence_bases)
        for (const Bytes& blocks : {random_blocks(203), every_value_at_every_position(), all_ones, zeros}) {
            const std::size_t count = blocks.size() / line_payload;
            std::vector<char> lines(count * packed_line + 1, '#');
            k.encode_blocks(blocks.data(), count, base, lines.data());
            ASSERT_EQ(lines.back(), '#') << "wrote past the last line";
            lines.pop_back();
            const std::vector<char> expected = reference_lines(blocks, base);
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(std::memcmp(lines.data() + i * packed_line, expected.data() + i * packed_line, packed_line), 0)
                    << "base " << base << ", block " << i;
        }
}

// Sound lines, each with one character replaced by every byte value, random lines, and sound lines
// with a few random characters changed: results and bytes as decode_line_reference leaves them.
TEST_P(LineBatch, DecodedLinesEqualTheReference) {
    for (std::uint32_t base : sequence_bases) {
        std::vector<char> lines = reference_lines(random_blocks(76 * 256), base);
        for (int p = 0; p < 76; ++p)
            for (int v = 0; v < 256; ++v) lines[(p * 256 + v) * packed_line + p] = static_cast<char>(v);
        const std::size_t sound_from = lines.size() / packed_line;
        const std::vector<char> sound = reference_lines(random_blocks(500), base);
        lines.insert(lines.end(), sound.begin(), sound.end());
        for (int i = 0; i < 300; ++i) {  // random lines
            std::vector<char> line(packed_line, '\n');
            for (int c = 0; c < 76; ++c) line[c] = static_cast<char>(rng());
            lines.insert(lines.end(), line.begin(), line.end());
        }
        const std::size_t count = lines.size() / packed_line;
        for (std::size_t i = sound_from; i < count; i += 3)  // damage a third of the rest
            lines[i * packed_line + rng() % 76] = static_cast<char>(rng());

        std::vector<char> expected = lines;
        std::vector<std::uint16_t> results(count);
        k.decode_lines(lines.data(), count, results.data());
        for (std::size_t i = 0; i < count; ++i) {
            char* line = expected.data() + i * packed_line;
            ASSERT_EQ(results[i], decode_line_reference(LINE_DATA, line)) << "base " << base << ", line " << i;
            ASSERT_EQ(std::memcmp(lines.data() + i * packed_line, line, packed_line), 0) << "line " << i;
        }
    }
}

// A run of sound lines; the line at `stop` (if any) spoilt by `spoil`: the run ends just before it.
struct RunCase {
    const char* name;
    int lines, stop;
    void (*spoil)(char* line);
};

const RunCase run_cases[] = {
    {"every line sound", 40, -1, nullptr},
    {"a character outside the alphabet", 40, 17, [](char* l) { l[30] = '*'; }},
    {"a space in the tag", 40, 0, [](char* l) { l[2] = ' '; }},
    {"another digit", 40, 23, [](char* l) { l[50] = static_cast<char>(digit_alphabet[(digit_value[static_cast<unsigned char>(l[50])] + 1) % 216]); }},
    {"a newline inside", 40, 9, [](char* l) { l[40] = '\n'; }},
    {"no newline at its end", 40, 31, [](char* l) { l[76] = 'x'; }},
    {"a repeated line", 40, 12, [](char* l) { std::memcpy(l, l - packed_line, packed_line); }},
    {"a trailer line", 40, 39, [](char* l) {
         char trailer[line_buffer_size];
         format_trailer_text(trailer + 4, "FILE.BIN", 0x12345678);
         encode_line(LINE_TEXT, trailer, 39);
         std::memcpy(l, trailer, packed_line);
     }},
};

// A part's lines carry 0 to 8191; the runs start near both ends.
const std::uint32_t run_bases[] = {0, 1, 4000, 8152};

TEST_P(LineBatch, SoundRunsEndAtTheFirstLineTheSequencerWouldNotTakeInOrder) {
    for (std::uint32_t base : run_bases)
        for (const RunCase& c : run_cases) {
            const Bytes blocks = random_blocks(static_cast<std::size_t>(c.lines));
            std::vector<char> text = reference_lines(blocks, base);
            if (c.stop >= 0) c.spoil(text.data() + c.stop * packed_line);
            const std::size_t expect = c.stop < 0 ? static_cast<std::size_t>(c.lines) : static_cast<std::size_t>(c.stop);
            Bytes out(blocks.size() + 1, 0xEE);
            const std::size_t taken = k.take_sound_run(text.data(), text.size(), 1000, base, out.data());
            ASSERT_EQ(taken, expect) << c.name << ", base " << base;
            EXPECT_EQ(std::memcmp(out.data(), blocks.data(), taken * line_payload), 0) << c.name;
            EXPECT_EQ(out.back(), 0xEE) << c.name;
        }
}

TEST_P(LineBatch, SoundRunsStopAtTheEndOfTheTextAndAtTheLimit) {
    const Bytes blocks = random_blocks(20);
    const std::vector<char> text = reference_lines(blocks, 8172);
    Bytes out(blocks.size());
    EXPECT_EQ(k.take_sound_run(text.data(), text.size() - 1, 100, 8172, out.data()), 19U);  // last line cut short
    EXPECT_EQ(k.take_sound_run(text.data(), text.size(), 7, 8172, out.data()), 7U);
    EXPECT_EQ(k.take_sound_run(text.data(), text.size(), 100, 8173, out.data()), 0U);  // not the sequence expected
    EXPECT_EQ(k.take_sound_run(text.data(), 0, 100, 8172, out.data()), 0U);
    // The sequence numbers a line carries are 13 bits wide: line 8192 of a run reads as 0, not 8192.
    const std::vector<char> wrapped = reference_lines(blocks, 8190);
    EXPECT_EQ(k.take_sound_run(wrapped.data(), wrapped.size(), 100, 8190, out.data()), 2U);
    EXPECT_EQ(k.take_sound_run(text.data(), text.size(), 100, 8172 + 8192, out.data()), 0U);
}

// Random damage of every kind over long runs: the vector kernels take exactly what the scalar ones take.
TEST_P(LineBatch, SoundRunsOfDamagedTextEqualTheScalarKernel) {
    const LineKernels& scalar = scalar_line_kernels();
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t base = round % 2 ? 8128 - round : round;
        std::vector<char> text = reference_lines(random_blocks(64), base);
        const int hits = static_cast<int>(rng() % 4);
        for (int h = 0; h < hits; ++h) text[rng() % text.size()] = static_cast<char>(rng());
        const std::size_t size = text.size() - rng() % 100;
        Bytes a(64 * line_payload), b(64 * line_payload);
        const std::size_t taken = k.take_sound_run(text.data(), size, 64, base, a.data());
        ASSERT_EQ(taken, scalar.take_sound_run(text.data(), size, 64, base, b.data())) << "round " << round;
        ASSERT_EQ(std::memcmp(a.data(), b.data(), taken * line_payload), 0);
    }
}

// Every byte value at every position of the line at each place of a run of nine (so at each place
// among lines taken four at a time, and in the short group at the end), the sizes cut at each place
// too: the kernel takes what the scalar one takes, to the byte.
TEST_P(LineBatch, SoundRunsWithAnyByteAnywhereEqualTheScalarKernel) {
    const LineKernels& scalar = scalar_line_kernels();
    const std::size_t lines = 9;
    for (std::uint32_t base : run_bases) {
        const std::vector<char> sound = reference_lines(random_blocks(lines), base);
        for (std::size_t at = 0; at < lines; ++at)
            for (std::size_t p = 0; p < packed_line; ++p)
                for (int v = 0; v < 256; ++v) {
                    std::vector<char> text = sound;
                    text[at * packed_line + p] = static_cast<char>(v);
                    const std::size_t size = text.size() - (v % 3 == 0 ? (at * 31 + p) % packed_line : 0);
                    Bytes a(lines * line_payload, 0xEE), b(lines * line_payload, 0xEE);
                    const std::size_t taken = k.take_sound_run(text.data(), size, lines - v % 2, base, a.data());
                    ASSERT_EQ(taken, scalar.take_sound_run(text.data(), size, lines - v % 2, base, b.data()))
                        << "base " << base << ", line " << at << ", position " << p << ", byte " << v;
                    ASSERT_EQ(a, b) << "base " << base << ", line " << at << ", position " << p << ", byte " << v;
                }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, LineBatch, ::testing::ValuesIn(kernels_here()),
                         [](const ::testing::TestParamInfo<const LineKernels*>& info) {
                             if (info.param == &scalar_line_kernels()) return std::string("scalar");
                             return std::string(info.param == vector_line_kernels() ? "vector" : "avx512");
                         });

TEST(LineKernelChoice, TheWidestKernelsWhereTheCpuHasThem) {
    const LineKernels* vector = vector_line_kernels();
    const LineKernels* widest = avx512_line_kernels();
    EXPECT_EQ(&fastest_line_kernels(), widest ? widest : vector ? vector : &scalar_line_kernels());
    if (!vector) GTEST_SKIP() << "this CPU runs the scalar kernels only";
    if (!widest) GTEST_SKIP() << "this CPU lacks AVX-512 VBMI: the kernels with its digit mapping are not tested here";
}

}  // namespace
}  // namespace vx

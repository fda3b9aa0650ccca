/*
 * Checks the codec for single lines, first against its plain reference form, then by properties of
 * its own: which digits a data line may hold, how sequence numbers wrap, and what damage or a
 * wrong mode does to the result. A test puts a 72-byte payload at byte 4 of a line buffer and
 * encodes it in place, which fills in bytes 0 to 3 and the newline at byte 76. Decoding works in
 * the same buffer and puts the payload back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "format/line_codec.hpp"

namespace vx {
namespace {

struct Line {
    char bytes[line_buffer_size] = {};
};

Line filled(unsigned char fill) {
    Line line;
    std::memset(line.bytes + 4, fill, line_payload);
    return line;
}

}  // namespace

TEST(LineCodec, RandomBlocksRoundTripAndMatchTheReference) {
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 20000; ++trial) {
        Line fast, plain;
        for (int i = 4; i < 76; ++i) fast.bytes[i] = static_cast<char>(rng());
        std::memcpy(plain.bytes, fast.bytes, sizeof fast.bytes);
        const LineMode mode = trial % 3 == 0 ? LINE_TEXT : LINE_DATA;
        // All 16 bits are random, but a line carries only the low 13, so 8197 is expected back as
        // 5.
        const auto sequence = static_cast<std::uint16_t>(rng());
        // Encoding overwrites the payload, so the round trip needs this copy to compare with.
        Line original = fast;
        encode_line(mode, fast.bytes, sequence);
        encode_line_reference(mode, plain.bytes, sequence);
        ASSERT_EQ(0, std::memcmp(fast.bytes, plain.bytes, 78));
        ASSERT_EQ(decode_line(mode, fast.bytes), sequence & 0x1FFF);
        ASSERT_EQ(0, std::memcmp(fast.bytes + 4, original.bytes + 4, line_payload));
        // Damaged lines decode alike in both forms too.
        plain.bytes[rng() % 76] = static_cast<char>(rng());
        // Only `fast` has been decoded so far, so `plain` still holds an encoded line, now with
        // one character changed.
        Line damaged = plain;
        ASSERT_EQ(decode_line(mode, plain.bytes), decode_line_reference(mode, damaged.bytes));
        ASSERT_EQ(0, std::memcmp(plain.bytes, damaged.bytes, 76));
        // So do lines of arbitrary characters: every pair of codes, those outside the alphabet among them.
        Line noise, noise_plain;
        for (int i = 0; i < 76; ++i) noise.bytes[i] = static_cast<char>(rng());
        noise_plain = noise;
        ASSERT_EQ(decode_line(mode, noise.bytes), decode_line_reference(mode, noise_plain.bytes));
        ASSERT_EQ(0, std::memcmp(noise.bytes, noise_plain.bytes, 76));
    }
}

TEST(LineCodec, DataLinesNeverUseTheTopTwoDigitsInAGroupsLastPlace) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 5000; ++trial) {
        Line line;
        for (int i = 4; i < 76; ++i) line.bytes[i] = static_cast<char>(rng());
        encode_line(LINE_DATA, line.bytes, static_cast<std::uint16_t>(rng()));
        // Places 3, 7, and so on to 75 end the 19 groups of four, the one in bytes 0 to 3
        // included.
        for (int g = 3; g < 76; g += 4) {
            const auto c = static_cast<unsigned char>(line.bytes[g]);
            ASSERT_NE(c, 0xFB);
            ASSERT_NE(c, 0xFC);
        }
        for (int i = 0; i < 76; ++i) ASSERT_NE(digit_value[static_cast<unsigned char>(line.bytes[i])], not_a_digit);
    }
}

TEST(LineCodec, SequenceNumbersCountModulo8192) {
    // The last pair is 5 and 16389, which is 2 * 8192 + 5, so two whole turns are dropped.
    const std::uint16_t pairs[][2] = {{0, 8192}, {0x1FFF, 0x3FFF}, {5, 8197 + 8192}};
    for (auto [a, b] : pairs) {
        for (LineMode mode : {LINE_DATA, LINE_TEXT}) {
            Line x = filled(0x5A), y = filled(0x5A);
            encode_line(mode, x.bytes, a);
            encode_line(mode, y.bytes, b);
            EXPECT_EQ(0, std::memcmp(x.bytes, y.bytes, 78));
        }
    }
}

TEST(LineCodec, TextLinesKeepTheirTextAndZeroHighDigits) {
    Line line;
    const char* text = " VORNIX -- some text that is exactly seventy-two characters long .......";
    ASSERT_EQ(std::strlen(text), 72u);
    std::memcpy(line.bytes + 4, text, 72);
    encode_line(LINE_TEXT, line.bytes, 1234);
    EXPECT_EQ(0, std::memcmp(line.bytes + 4, text, 72));
    EXPECT_EQ(static_cast<unsigned char>(line.bytes[2]), 0xF9);
    EXPECT_EQ(static_cast<unsigned char>(line.bytes[3]), 0xF9);
    EXPECT_EQ(line.bytes[76], '\n');
    EXPECT_EQ(decode_line(LINE_TEXT, line.bytes), 1234);
}

TEST(LineCodec, WrongModeOrDamageGivesAnotherNumber) {
    Line data = filled(0x33), text = filled(' ');
    encode_line(LINE_DATA, data.bytes, 17);
    encode_line(LINE_TEXT, text.bytes, 17);
    // Decoding rewrites the line, so the wrong mode is tried on copies and `data` stays encoded
    // for the loop below.
    Line data_as_text = data, text_as_data = text;
    EXPECT_NE(decode_line(LINE_TEXT, data_as_text.bytes), 17);
    EXPECT_NE(decode_line(LINE_DATA, text_as_data.bytes), 17);
    // A space in the digit part (outside the alphabet) is caught at every position of this line.
    for (int pos = 0; pos < 76; ++pos) {
        Line damaged = data;
        damaged.bytes[pos] = ' ';
        EXPECT_NE(decode_line(LINE_DATA, damaged.bytes), 17) << pos;
    }
}

TEST(LineCodec, DecodingIgnoresEverythingFromByte76On) {
    Line a = filled(0x81);
    encode_line(LINE_DATA, a.bytes, 99);
    // The copy is taken before either line is decoded, so the two differ in bytes 76 to 78 only.
    Line b = a;
    b.bytes[76] = 'x';
    b.bytes[77] = 'y';
    b.bytes[78] = 'z';
    EXPECT_EQ(decode_line(LINE_DATA, a.bytes), decode_line(LINE_DATA, b.bytes));
    EXPECT_EQ(0, std::memcmp(a.bytes, b.bytes, 76));
}

}  // namespace vx

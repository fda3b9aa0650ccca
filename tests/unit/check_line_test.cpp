/*
 * Checks the text of a check line and the whole line around it. A sample is formatted, compared
 * with its expected text and parsed back, then encoded as a line that must be told apart from
 * header and trailer. The second test damages the sound sample one place at a time, then gives a
 * sound text the wrong length or tag value, and expects a refusal each time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/check_line.hpp"
#include "format/layout.hpp"
#include "format/line_codec.hpp"

namespace vx {
namespace {

const PartCheck sample{0x5D965470, 0xC8, 200, 0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL};

std::string sample_text() {
    char text[line_payload];
    format_check_text(text, sample);
    return std::string(text, line_payload);
}

TEST(CheckLine, TextRoundTripsAndIsNeitherHeaderNorTrailer) {
    const std::string text = sample_text();
    // The first block is seven hex digits, so 0xC8 shows as 00000C8, but the block count is
    // decimal and shows as 0200.
    EXPECT_EQ(text, " VORNIX == CRC64 5D965470 00000C8 0200 0123456789ABCDEF FEDCBA9876543210");
    PartCheck read;
    ASSERT_TRUE(parse_check_text(text.data(), text.size(), read));
    EXPECT_EQ(read.encode_time, sample.encode_time);
    EXPECT_EQ(read.first_block, sample.first_block);
    EXPECT_EQ(read.block_count, sample.block_count);
    EXPECT_EQ(read.part_check, sample.part_check);
    EXPECT_EQ(read.file_check, sample.file_check);

    char line[line_buffer_size] = {};
    // The first four bytes of a line belong to the tag, which encode_line fills in.
    std::memcpy(line + 4, text.data(), text.size());
    encode_line(LINE_TEXT, line, check_sequence);
    EXPECT_FALSE(is_trailer_line(line));
    char copy[line_buffer_size];
    // Decoding gets a copy, so that read_check_line below still meets the line as it was encoded.
    std::memcpy(copy, line, sizeof copy);
    EXPECT_NE(decode_line(LINE_TEXT, copy), header_sequence);
    std::memcpy(copy, line, sizeof copy);
    EXPECT_TRUE(read_check_line(copy, line_length, read));
}

TEST(CheckLine, AnythingNoWriterProducesIsRefused) {
    struct Case {
        const char* name;
        int at;           // offset in the text
        const char* put;  // what stands there instead
    };
    const Case cases[] = {
        {"lower-case hex digit", 26, "a"},
        {"blank inside a field", 45, " "},
        {"sign in a field", 34, "+"},
        {"mark changed", 8, "-"},
        {"field shifted by a blank", 16, "  5D96547"},
        {"count of zero", 34, "0000"},
        {"count above 8192", 34, "8193"},
        {"hex digit in the count", 34, "00C8"},
    };
    for (const Case& c : cases) {
        std::string text = sample_text();
        // Each replacement overwrites as many characters as it has, so the text keeps its length
        // and only the content can cause the refusal.
        text.replace(static_cast<std::size_t>(c.at), std::strlen(c.put), c.put);
        PartCheck read;
        EXPECT_FALSE(parse_check_text(text.data(), text.size(), read)) << c.name << ": " << text;
    }
    PartCheck read;
    const std::string text = sample_text();
    EXPECT_FALSE(parse_check_text(text.data(), text.size() - 1, read)) << "short text";

    // A sound text under another tag value, or in a line of another length, is no check line.
    char line[line_buffer_size] = {};
    std::memcpy(line + 4, text.data(), text.size());
    encode_line(LINE_TEXT, line, check_sequence + 1);
    EXPECT_FALSE(read_check_line(line, line_length, read));
    encode_line(LINE_TEXT, line, check_sequence);
    EXPECT_FALSE(read_check_line(line, line_length + 1, read));
}

}  // namespace
}  // namespace vx

/*
 * Checks the fixed-column text that heads, closes and requests encoded parts, by comparing whole
 * 72-character lines with literal strings. The header tests start from one shared sample, format
 * it, and parse the same text back field by field. Later tests cover trailers, block-range
 * requests, part names and range line counts. The tests keep no state between them, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/layout.hpp"
#include "format/line_codec.hpp"

namespace vx {
namespace {

std::string text_of(void (*fill)(char*)) {
    char text[72];
    fill(text);
    // The length is given explicitly because the formatters fill 72 columns and the buffer has no
    // room for a terminator.
    return std::string(text, 72);
}

// Part 3 of 5, every field distinct from its neighbours.
constexpr PartHeader sample{"DATA.ZIP", 0x1A2B3C4D, 20000, 3, 5, 200, 400, 0x5E6F7081};

}  // namespace

TEST(Layout, HeaderTextHasEveryFieldAtItsColumn) {
    char text[72];
    format_header_text(text, sample, "ORG");
    // Number bases differ by column: base block 400 appears as hex 0000190, while 20000 and 200
    // lines per part stay decimal.
    EXPECT_EQ(std::string(text, 72),
              " VORNIX 09 DATA.ZIP     1A2B3C4D   20000 03/05 0200 0000190 5E6F7081 ORG");
}

TEST(Layout, HeaderFieldsAtTheirLimits) {
    PartHeader h = sample;
    std::strcpy(h.name, "ABCDEFGH.TXT");
    h.file_size = 9999999;
    // Part numbers are two hex digits, so 255 (FF) is the largest that fits.
    h.part_number = 255;
    h.part_count = 255;
    h.lines_per_part = 8192;
    char text[72];
    format_header_text(text, h, "COR");
    EXPECT_EQ(std::string(text, 72),
              " VORNIX 09 ABCDEFGH.TXT 1A2B3C4D 9999999 FF/FF 8192 0000190 5E6F7081 COR");
}

TEST(Layout, OversizedFieldsNeverRunPastTheLine) {
    PartHeader h = sample;
    // Eight hex digits here and ten decimal digits in the size are too wide for their seven-digit
    // columns.
    h.base_block = 0xFFFFFFFF;
    h.file_size = 4000000000U;
    char text[80];
    // The filler makes a write just past column 72 visible, including a stray terminator.
    std::memset(text, '#', sizeof text);
    format_header_text(text, h, "MER");
    EXPECT_EQ(text[72], '#');
}

TEST(Layout, HeaderParsesBack) {
    struct Case {
        const char* name;
        const char* text;
        int fields;
    };
    // The expected count is the number of leading fields read before the first failure. A bad size
    // gives 2 (name and file time), and a missing slash gives 4, since the part number before it
    // was already read.
    const Case cases[] = {
        {"as written", " VORNIX 09 DATA.ZIP     1A2B3C4D   20000 03/05 0200 0000190 5E6F7081 ORG", 8},
        {"blanks squeezed", "VORNIX 09 DATA.ZIP 1A2B3C4D 20000 03/05 0200 0000190 5E6F7081", 0},
        {"size field broken", " VORNIX 09 DATA.ZIP     1A2B3C4D   x0000 03/05 0200 0000190 5E6F7081 ORG", 2},
        {"program word wrong", " VORNOX 09 DATA.ZIP     1A2B3C4D   20000 03/05 0200 0000190 5E6F7081 ORG", 0},
        {"slash missing", " VORNIX 09 DATA.ZIP     1A2B3C4D   20000 03-05 0200 0000190 5E6F7081 ORG", 4},
    };
    for (const Case& c : cases) {
        PartHeader h;
        // Marker values show which fields the parser left untouched.
        h.file_size = 777;
        h.part_count = 9;
        int fields = parse_header_text(c.text, std::strlen(c.text), h);
        EXPECT_EQ(fields, c.fields) << c.name;
        if (fields >= 1) {
            EXPECT_STREQ(h.name, "DATA.ZIP") << c.name;
        }
        if (fields == 8) {
            PartHeader want = sample;
            EXPECT_EQ(h.file_time, want.file_time);
            EXPECT_EQ(h.file_size, want.file_size);
            EXPECT_EQ(h.part_number, 3);
            EXPECT_EQ(h.part_count, 5);
            EXPECT_EQ(h.lines_per_part, 200);
            EXPECT_EQ(h.base_block, 400u);
            EXPECT_EQ(h.encode_time, want.encode_time);
        } else {
            EXPECT_EQ(h.part_count, 9) << c.name;  // fields after a broken one keep their values
            if (fields <= 2) {
                EXPECT_EQ(h.file_size, 777u) << c.name;
            }
        }
    }
}

TEST(Layout, TrailerAndRequestTexts) {
    char text[72];
    format_trailer_text(text, "DATA.L01", 0x5E6F7081);
    EXPECT_EQ(std::string(text, 72), " VORNIX -- DATA.L01     5E6F7081 -------- ( TOLAM, June 1991 ) ---------");
    BlockRange one{50, 51};
    format_range_text(text, &one, 1);
    // Blocks 50 and 51 become hex 0000032 and 0000033. The 56 zeros are the four unused pairs of
    // 14 digits, and RQ fills the last two columns.
    EXPECT_EQ(std::string(text, 72),
              "00000320000033" + std::string(56, '0') + "RQ");
    format_request_closing1(text, "DATA.ZIP");
    EXPECT_EQ(std::string(text, 72), " VORNIX -- Please reencode the parts of DATA.ZIP     indicated above & -");
    format_request_closing2(text, "DATA.ZIP", 0x12345678);
    EXPECT_EQ(std::string(text, 72), " VORNIX -- DATA.ZIP     12345678 -- forward to originator of ERR-file. -");
    std::uint32_t first = 0, last = 0;
    // The temporary string lives until the full expression ends, so its pointer stays valid during
    // the parse.
    ASSERT_TRUE(parse_range_pair(text_of([](char* t) { BlockRange r{0xABCDEF, 0xABCDF0}; format_range_text(t, &r, 1); }).c_str(), 72, first, last));
    EXPECT_EQ(first, 0xABCDEFu);
    EXPECT_EQ(last, 0xABCDF0u);
}

TEST(Layout, TrailersAreToldByTheirMark) {
    char line[80] = {};
    // The text starts four bytes into the line, where the check expects it.
    std::memcpy(line + 4, " VORNIX -- DATA.L01", 19);
    EXPECT_TRUE(is_trailer_line(line));
    // Only the first ten characters are replaced, so the name stays and the mark alone changes the
    // answer.
    std::memcpy(line + 4, " VORNIX 09", 10);
    EXPECT_FALSE(is_trailer_line(line));
}

TEST(Layout, PartNames) {
    const struct {
        unsigned number;
        const char* name;
    } cases[] = {{1, "DATA.L01"}, {10, "DATA.L0A"}, {16, "DATA.L10"}, {255, "DATA.LFF"}, {0, "DATA.L00"}};
    // The suffix is two hex digits: 10 gives 0A and 16 gives 10.
    for (auto c : cases) {
        char name[14];
        format_part_name(name, "DATA", 'L', c.number);
        EXPECT_STREQ(name, c.name);
    }
    // Five ranges fit on a line and the count rounds up, so 6 ranges need 2 lines.
    EXPECT_EQ(range_line_count(1), 1);
    EXPECT_EQ(range_line_count(5), 1);
    EXPECT_EQ(range_line_count(6), 2);
    EXPECT_EQ(range_line_count(100), 20);
}

}  // namespace vx

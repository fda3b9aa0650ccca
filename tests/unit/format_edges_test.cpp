// Header lines at the edges of their fields, carried through the whole line: formatted, completed by
// the codec, decoded again and parsed back, as a reader gets them from a part file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/layout.hpp"
#include "format/line_codec.hpp"

namespace vx {
namespace {

PartHeader make(const char* name, std::uint32_t file_time, std::uint32_t size, std::uint16_t number,
                std::uint16_t count, std::uint16_t lines, std::uint32_t base, std::uint32_t encode_time) {
    PartHeader h;
    std::strcpy(h.name, name);
    h.file_time = file_time;
    h.file_size = size;
    h.part_number = number;
    h.part_count = count;
    h.lines_per_part = lines;
    h.base_block = base;
    h.encode_time = encode_time;
    return h;
}

}  // namespace

TEST(FormatEdges, HeaderLinesRoundTripAtTheirLimits) {
    struct Case {
        const char* name;
        PartHeader header;
        const char* text;
    };
    const Case cases[] = {
        {"smallest values, one-letter name", make("A", 0, 0, 1, 1, 10, 0, 0),
         " VORNIX 09 A            00000000       0 01/01 0010 0000000 00000000 ORG"},
        {"a name of 12 characters fills its field", make("ABCDEFGH.TXT", 0x00210000, 72, 1, 1, 200, 0, 0x00210000),
         " VORNIX 09 ABCDEFGH.TXT 00210000      72 01/01 0200 0000000 00210000 ORG"},
        {"largest size, last part of 255, 8192 lines", make("Z.BIN", 0xFFFFFFFF, 9999999, 255, 255, 8192, 254 * 8192, 0xFFFFFFFF),
         " VORNIX 09 Z.BIN        FFFFFFFF 9999999 FF/FF 8192 01FC000 FFFFFFFF ORG"},
        {"part 10 of 16", make("DATA.ZIP", 0x5D9653D6, 20000, 10, 16, 200, 1800, 0x5D9653D7),
         " VORNIX 09 DATA.ZIP     5D9653D6   20000 0A/10 0200 0000708 5D9653D7 ORG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char line[line_buffer_size] = {};
        format_header_text(line + 4, c.header, "ORG");
        ASSERT_EQ(std::string(line + 4, 72), c.text);
        encode_line(LINE_TEXT, line, header_sequence);
        ASSERT_EQ(std::strlen(line), 77u);
        EXPECT_EQ(line[76], '\n');
        EXPECT_EQ(std::string(line + 4, 72), c.text) << "text mode keeps the text";

        char read[line_buffer_size];
        std::memcpy(read, line, sizeof read);
        EXPECT_EQ(decode_line(LINE_TEXT, read), header_sequence);
        PartHeader back;
        ASSERT_EQ(parse_header_text(read + 4, 72, back), 8);
        EXPECT_STREQ(back.name, c.header.name);
        EXPECT_EQ(back.file_time, c.header.file_time);
        EXPECT_EQ(back.file_size, c.header.file_size);
        EXPECT_EQ(back.part_number, c.header.part_number);
        EXPECT_EQ(back.part_count, c.header.part_count);
        EXPECT_EQ(back.lines_per_part, c.header.lines_per_part);
        EXPECT_EQ(back.base_block, c.header.base_block);
        EXPECT_EQ(back.encode_time, c.header.encode_time);

        // One character changed, and the line is no header any more.
        std::memcpy(read, line, sizeof read);
        read[20] = read[20] == 'Q' ? 'R' : 'Q';
        EXPECT_NE(decode_line(LINE_TEXT, read), header_sequence);
    }
}

TEST(FormatEdges, HeaderFieldsParseAsAReaderMeetsThem) {
    struct Case {
        const char* name;
        const char* text;
        int fields;
        std::uint16_t part_number, part_count;
        std::uint32_t file_size;
    };
    const Case cases[] = {
        {"lower-case hex part numbers", " VORNIX 09 DATA.ZIP 1 20000 0a/1f 0200 0 0 ORG", 8, 10, 31, 20000},
        {"size field read to 7 digits at most: the 8th is taken as the part number", " VORNIX 09 DATA.ZIP 1 12345678 01/02 0200 0 0", 4, 8, 0, 1234567},
        {"a 13-character name leaves a letter that is no time", " VORNIX 09 ABCDEFGHI.TXTX 1 2 01/01 10 0 0", 1, 0,
         0, 0},
        {"nothing after the part count", " VORNIX 09 DATA.ZIP 1 20000 01/02", 5, 1, 2, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartHeader h;
        EXPECT_EQ(parse_header_text(c.text, std::strlen(c.text), h), c.fields);
        if (c.fields >= 3) {
            EXPECT_EQ(h.file_size, c.file_size);
        }
        if (c.fields >= 4) {
            EXPECT_EQ(h.part_number, c.part_number);
        }
        if (c.fields >= 5) {
            EXPECT_EQ(h.part_count, c.part_count);
        }
    }
}

}  // namespace vx

// Header lines at the edges of their fields, carried through the whole line: formatted, completed by
// the codec, decoded again and parsed back, as a reader gets them from a part file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/layout.hpp"
#include "format/line_codec.hpp"

namespace vx {

TEST(FormatEdges, HeaderLinesRoundTripAtTheirLimits) {
    struct Case {
        const char* name;
        PartHeader header;
        const char* text;
    };
    // Part number, part count and base block are hex, while size and lines per part are decimal.
    // So part 10 of 16 shows as 0A/10 with base block 9 * 200 = 1800 = 0x708, and part 255 of 8192
    // lines starts at 254 * 8192 = 0x1FC000.
    const Case cases[] = {
        {"smallest values, one-letter name", PartHeader{"A", 0, 0, 1, 1, 10, 0, 0},
         " VORNIX 09 A            00000000       0 01/01 0010 0000000 00000000 ORG"},
        {"a name of 12 characters fills its field", PartHeader{"ABCDEFGH.TXT", 0x00210000, 72, 1, 1, 200, 0, 0x00210000},
         " VORNIX 09 ABCDEFGH.TXT 00210000      72 01/01 0200 0000000 00210000 ORG"},
        {"largest size, last part of 255, 8192 lines", PartHeader{"Z.BIN", 0xFFFFFFFF, 9999999, 255, 255, 8192, 254 * 8192, 0xFFFFFFFF},
         " VORNIX 09 Z.BIN        FFFFFFFF 9999999 FF/FF 8192 01FC000 FFFFFFFF ORG"},
        {"part 10 of 16", PartHeader{"DATA.ZIP", 0x5D9653D6, 20000, 10, 16, 200, 1800, 0x5D9653D7},
         " VORNIX 09 DATA.ZIP     5D9653D6   20000 0A/10 0200 0000708 5D9653D7 ORG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char line[line_buffer_size] = {};
        format_header_text(line + 4, c.header, "ORG");
        ASSERT_EQ(std::string(line + 4, 72), c.text);
        encode_line(LINE_TEXT, line, header_sequence);
        // Four tag bytes, 72 characters of text and the newline make 77; strlen can count them
        // because the buffer starts out zeroed.
        ASSERT_EQ(std::strlen(line), 77u);
        EXPECT_EQ(line[76], '\n');
        EXPECT_EQ(std::string(line + 4, 72), c.text) << "text mode keeps the text";

        char read[line_buffer_size];
        std::memcpy(read, line, sizeof read);
        EXPECT_EQ(decode_line(LINE_TEXT, read), header_sequence);
        PartHeader back;
        // The return value is the number of fields read in order, and 8 means all of them.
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
        // Offset 20 of the line is offset 16 of the text, inside the name field. The choice
        // between Q and R makes sure that the character really changes, whatever the name holds
        // there.
        read[20] = read[20] == 'Q' ? 'R' : 'Q';
        EXPECT_NE(decode_line(LINE_TEXT, read), header_sequence);
    }
}

// Every field must hold what a writer puts in its columns; the first that does not stops the parse,
// and only a parse of all eight fields makes a header.
TEST(FormatEdges, HeaderFieldsHoldOnlyWhatAWriterPutsThere) {
    // Columns of this text: name at 11, file time at 24, size at 33, part number at 41, part count
    // at 44, lines per part at 47, base block at 52, encode time at 60 and the kind at 69.
    const std::string sound = " VORNIX 09 DATA.ZIP     5D9653D6   20000 01/02 0200 0000000 5D9653D7 ORG";
    struct Case {
        const char* name;
        std::size_t at;
        const char* replacement;
        int fields;
    };
    // The last number counts the sound fields before the first bad one. A bad size gives 2, for
    // name and file time. Part 03 of 02 gives 4, because the number is sound by itself and only
    // the count shows that it is too high. An eight-digit base block gives 7: its first seven
    // digits are read, but the eighth stands where a blank must precede the encode time.
    const Case cases[] = {
        {"as written", 0, "", 8},
        {"size with a minus sign", 33, "-000001", 2},
        {"size of 71 below zero", 33, "-000071", 2},
        {"size with a letter O for a zero", 33, "  2O000", 2},
        {"size of blanks only", 33, "       ", 2},
        {"size with a plus sign", 33, " +20000", 2},
        {"size left-aligned", 33, "20000  ", 2},
        {"size of zero", 33, "      0", 8},
        {"file time in lower case", 24, "5d9653d6", 1},
        {"file time with a blank", 24, " D9653D6", 1},
        {"part number 00", 41, "00", 3},
        {"part number in lower case", 41, "0a", 3},
        {"part number above the count", 41, "03", 4},
        {"part count 00", 44, "00", 4},
        {"part count FF", 44, "FF", 8},
        {"lines per part 9", 47, "0009", 5},
        {"lines per part 10", 47, "0010", 8},
        {"lines per part 8192", 47, "8192", 8},
        {"lines per part 8193", 47, "8193", 5},
        {"base block with a sign", 52, "-000001", 6},
        {"base block of eight digits", 52, "7FFFFFFE", 7},
        {"encode time with a 0x prefix", 60, "0x9653D7", 7},
        {"no blank before the kind", 68, "X", 7},
        {"program word in lower case", 1, "vornix", 0},
        {"name cut by a blank", 11, "DATA ZIP", 0},
        {"name of 13 characters", 11, "ABCDEFGHI.TXT", 0},
        {"blank name", 11, "        ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = sound;
        text.replace(c.at, std::strlen(c.replacement), c.replacement);
        // The replacement must overwrite and not lengthen the text; a table entry that runs past
        // the end is caught here.
        ASSERT_EQ(text.size(), 72U);
        PartHeader h;
        EXPECT_EQ(parse_header_text(text.data(), text.size(), h), c.fields);
    }
    // A text that ends early holds no field past its end.
    PartHeader h;
    // 45 characters end after the first digit of the part count, so four fields remain. 68
    // characters hold every digit of the encode time but not the blank after it, and that field
    // does not count without its blank.
    EXPECT_EQ(parse_header_text(sound.data(), 45, h), 4);
    EXPECT_EQ(parse_header_text(sound.data(), 68, h), 7);
}

}  // namespace vx

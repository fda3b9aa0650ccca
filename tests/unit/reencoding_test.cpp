// Mapping a line re-encoded as UTF-8 back to its bytes, and the look of lines spoiled otherwise.
#include <gtest/gtest.h>

#include <string>

#include "format/reencoding.hpp"
#include "tests/support/utf8_text.hpp"

namespace vx {
namespace {

// 76 characters: every byte value from 0x80 up that the line can hold, then ASCII.
std::string sample_line() {
    std::string line;
    for (int i = 0; i < 76; ++i) line += static_cast<char>(i < 60 ? 0x80 + 2 * i : 'A' + i % 26);
    return line;
}

struct MapCase {
    const char* name;
    Reading reading;
    std::string text;  // with its newline
    bool maps;
};

TEST(Reencoding, MapsBackOnlyStrictUtf8OfTheReadingsCharacters) {
    const std::string line = sample_line();
    // One character short of a full line, so the hand-written cases decide by their ending alone:
    // C3 A9 is one character and completes the 76, while an added x before it makes 77.
    const std::string ascii75(75, 'x');
    const MapCase cases[] = {
        {"code page 437", READING_CP437, test::reencoded(line, READING_CP437) + "\n", true},
        {"Latin-1", READING_LATIN1, test::reencoded(line, READING_LATIN1) + "\n", true},
        {"Windows-1252", READING_WINDOWS1252, test::reencoded(line, READING_WINDOWS1252) + "\n", true},
        {"byte-order mark first", READING_CP437, "\xEF\xBB\xBF" + test::reencoded(line, READING_CP437) + "\n", true},
        {"no newline", READING_CP437, test::reencoded(line, READING_CP437), false},
        {"75 characters", READING_LATIN1, ascii75 + "\xC3\xA9\n", true},
        {"77 characters", READING_LATIN1, ascii75 + "x\xC3\xA9\n", false},
        {"74 characters", READING_LATIN1, ascii75.substr(1) + "\xC3\xA9\n", false},
        {"overlong form", READING_LATIN1, ascii75 + "\xC1\xA9\n", false},
        {"surrogate", READING_LATIN1, ascii75 + "\xED\xA0\x80\n", false},
        {"cut character", READING_LATIN1, ascii75 + "\xC3\n", false},
        {"lone continuation byte", READING_LATIN1, ascii75 + "\xA9\n", false},
        {"four-byte character", READING_LATIN1, ascii75 + "\xF0\x9F\x98\x80\n", false},
        {"euro sign read as Latin-1", READING_LATIN1, ascii75 + "\xE2\x82\xAC\n", false},
        {"U+0080 read as Windows-1252", READING_WINDOWS1252, ascii75 + "\xC2\x80\n", false},
        {"box drawing read as Latin-1", READING_LATIN1, test::reencoded(line, READING_CP437) + "\n", false},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        char out[80] = {};
        const int length = map_back_line(c.reading, c.text.data(), c.text.size(), out);
        // A line that maps gives 76 bytes and its newline, hence 77; a refusal is -1, never a
        // shorter length.
        EXPECT_EQ(length, c.maps ? 77 : -1);
        // The size picks out the cases built from sample_line: its 60 high characters need at
        // least two bytes each, so such a text has 137 bytes or more, while the accepted
        // hand-written one has 78. For the case with a byte-order mark this also proves that the
        // mark is left out of the result.
        if (c.maps && c.text.size() > 100) {
            EXPECT_EQ(std::string(out, 77), line + "\n");
        }
    }
    // The last byte of the 75-character case comes back as itself in Latin-1.
    char out[80] = {};
    const std::string text = ascii75 + "\xC3\xA9\n";
    // C3 A9 decodes to 0xC0 + 0x29 = 0xE9, and Latin-1 gives a character the byte of the same
    // value.
    ASSERT_EQ(map_back_line(READING_LATIN1, text.data(), text.size(), out), 77);
    EXPECT_EQ(std::string(out, 77), ascii75 + "\xE9\n");
}

TEST(Reencoding, TellsHowAHeaderLineWasSpoiled) {
    const std::string tag = "ab\xF9\xF9";
    const std::string header = tag + " VORNIX 09 DATA.ZIP     2A432083   30000 01/05 0100 0000000 5D965400 ORG";
    // The cases below vary length and bytes separately, so the sound header must be exactly 76
    // characters before anything is changed in it.
    ASSERT_EQ(header.size(), 76U);
    std::string stripped = header;
    // Clearing the top bit turns 0xF9 into 0x79, so the tag reads "abyy" while the length stays
    // 76.
    for (char& c : stripped) c = static_cast<char>(c & 0x7F);
    struct LookCase {
        const char* name;
        std::string line;
        LineLook look;
    };
    const LookCase cases[] = {
        {"sound", header + "\n", LineLook::ordinary},
        {"eighth bit stripped", stripped + "\n", LineLook::lost_eighth_bit},
        {"stripped and cut", stripped.substr(0, 70) + "\n", LineLook::ordinary},
        {"re-encoded twice", test::reencoded(test::reencoded(header, READING_LATIN1), READING_LATIN1) + "\n",
         LineLook::reencoded_otherwise},
        {"one character more in the tag", "abc" + header.substr(2) + "\n", LineLook::ordinary},
        {"mail text naming the program", "Here come the VORNIX parts of the file.\n", LineLook::ordinary},
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Two rounds of re-encoding make four bytes of each 0xF9 (C3 B9, then C3 83 C2 B9), so
        // that line reaches 82 bytes before its newline.
        EXPECT_EQ(line_look(c.line.data(), c.line.size()), c.look);
    }
}

}  // namespace
}  // namespace vx

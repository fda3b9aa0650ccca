// Name lines: the name written over as many lines as it takes and read back, the strictness of the
// reader, and which names may become the restored file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/layout.hpp"
#include "format/line_codec.hpp"
#include "format/name_line.hpp"

namespace vx {
namespace {

// The pointer borrows the string's own storage, so the string must stay alive and unchanged while
// it is used.
const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The text has no terminating zero, so its length is always given as line_payload. Indexes count
// from 1.
std::string text_of(const std::string& name, int index) {
    char text[line_payload];
    format_name_text(text, bytes_of(name), name.size(), index);
    return std::string(text, line_payload);
}

TEST(NameLines, EveryLengthRoundTripsInAnyOrder) {
    for (std::size_t length = 1; length <= max_sent_name; ++length) {
        std::string name;
        // The values run from 1 to 255, so a zero byte never occurs but bytes above 0x7F do.
        for (std::size_t i = 0; i < length; ++i) name += static_cast<char>(1 + (i * 37 + length) % 255);
        const int count = name_line_count(length);
        // Rounds up at 39 name bytes a line: 39 gives 77 / 39 = 1, 40 gives 78 / 39 = 2.
        ASSERT_EQ(count, static_cast<int>((length + 38) / 39));
        NameAssembly backwards;
        for (int index = count; index >= 1; --index) {
            const std::string text = text_of(name, index);
            NamePiece piece;
            ASSERT_TRUE(parse_name_text(text.data(), text.size(), piece)) << length << " " << text;
            EXPECT_EQ(piece.index, index);
            EXPECT_EQ(piece.count, count);
            EXPECT_EQ(backwards.complete(), false);
            backwards.add(piece);
        }
        ASSERT_TRUE(backwards.complete());
        unsigned char out[max_sent_name + name_bytes_per_line];
        // Both arguments are evaluated before the string copies anything, so take has filled the
        // buffer by then and its result is the length.
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out), backwards.take(out)), name) << length;
    }
}

TEST(NameLines, TheReaderTakesOnlyWhatTheWriterWrites) {
    const std::string one = text_of("docs.tar.gz", 1);
    // Pins the columns that the changes below rely on: index at 16, count at 18, base64 from 20 to
    // 35, blanks up to 71.
    ASSERT_EQ(one, " VORNIX ## NAME 1/1 ZG9jcy50YXIuZ3o=" + std::string(36, ' '));
    const std::string first_of_two = text_of(std::string(40, 'a'), 1);
    // Works on its own copy, so calls can be nested to change several columns while the sound text
    // stays intact.
    auto changed = [](std::string text, std::size_t at, char c) { return text[at] = c, text; };
    // Each entry spoils a text the reader otherwise accepts. For the stray bits, the last group
    // "Z3o=" carries two bytes, so the low two bits of its third digit must be zero: 'o' is 40,
    // 'p' is 41. Blanking columns 68 to 71 leaves 48 digits, 36 bytes, where a line with another
    // after it must carry 39.
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"another mark", changed(one, 10, '='), },
        {"index 0", changed(one, 16, '0')},
        {"index past the count", changed(changed(one, 16, '2'), 18, '1')},
        {"a count of 8", changed(changed(one, 16, '1'), 18, '8')},
        {"no slash", changed(one, 17, '-')},
        {"no blank after the count", changed(one, 19, 'x')},
        {"no base64 at all", changed(changed(changed(changed(one, 20, ' '), 21, ' '), 22, ' '), 23, ' ')},
        {"a character that is no base64 digit", changed(one, 22, '*')},
        {"not a multiple of four digits", changed(one, 35, ' ')},
        {"text after the blanks", changed(one, 71, 'x')},
        {"padding inside", changed(one, 23, '=')},
        {"bits past the last byte", changed(one, 34, 'p')},
        {"a line before the last one short", changed(changed(changed(changed(first_of_two, 68, ' '), 69, ' '), 70, ' '), 71, ' ')},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        NamePiece piece;
        EXPECT_FALSE(parse_name_text(c.text.data(), c.text.size(), piece)) << c.text;
    }
    NamePiece piece;
    EXPECT_FALSE(parse_name_text(one.data(), 71, piece));
    // The unchanged first line of two passes, so its shortened form above was refused for the
    // shortening alone.
    EXPECT_TRUE(parse_name_text(first_of_two.data(), first_of_two.size(), piece));

    // No reader of today's lines takes a name line for a header or a trailer.
    char line[line_buffer_size] = {};
    std::memcpy(line + 4, one.data(), one.size());
    encode_line(LINE_TEXT, line, name_sequence);
    EXPECT_TRUE(is_name_line_text(line));
    EXPECT_FALSE(is_trailer_line(line));
    EXPECT_EQ(decode_line(LINE_TEXT, line), name_sequence);
}

TEST(NameLines, PiecesOfAnotherCountAreNotMixedIn) {
    NameAssembly pieces;
    NamePiece a, b;
    const std::string of_two = text_of(std::string(40, 'a'), 1), of_one = text_of("b", 1);
    ASSERT_TRUE(parse_name_text(of_two.data(), of_two.size(), a));
    ASSERT_TRUE(parse_name_text(of_one.data(), of_one.size(), b));
    pieces.add(a);
    pieces.add(b);
    EXPECT_FALSE(pieces.complete());
}

TEST(NameLines, WhichNamesMayBecomeTheRestoredFile) {
    // Where a name has several faults, the expected one shows which is reported: "../x" also holds
    // a slash and two dots, yet gives leading_dot. The length limit counts bytes, 255 passing and
    // 256 not. C2 9B is well-formed UTF-8 for U+009B, so it is a control and not an encoding
    // fault; its literal is split because the escape would otherwise take in the '2'. C0 AF is a
    // slash spelled in two bytes.
    const struct {
        std::string name;
        NameFault fault;
    } cases[] = {
        {"docs.tar.gz", NameFault::none},
        {"My Holiday Photos 2026.tar.gz", NameFault::none},
        {"r\xc3\xa9sum\xc3\xa9.pdf", NameFault::none},
        {"\xf0\x9f\x93\xb7.jpg", NameFault::none},
        {"a..b", NameFault::dot_dot},
        {"", NameFault::empty},
        {std::string(256, 'a'), NameFault::too_long},
        {std::string(255, 'a'), NameFault::none},
        {"../x", NameFault::leading_dot},
        {"a/b", NameFault::slash},
        {"-rf", NameFault::leading_dash},
        {".bashrc", NameFault::leading_dot},
        {"\x1b[2J.txt", NameFault::control},
        {"tab\there", NameFault::control},
        {"del\x7f", NameFault::control},
        {"c1 \xc2\x9b" "2J", NameFault::control},
        {"latin1 \xe9t\xe9", NameFault::not_utf8},
        {"overlong \xc0\xaf", NameFault::not_utf8},
        {"surrogate \xed\xa0\x80", NameFault::not_utf8},
        {"past U+10FFFF \xf4\x90\x80\x80", NameFault::not_utf8},
        {"cut short \xe2\x82", NameFault::not_utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_fault(bytes_of(c.name), c.name.size()), c.fault);
    }
}

}  // namespace
}  // namespace vx

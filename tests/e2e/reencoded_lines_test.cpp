// Parts and requests that a mail client or editor re-encoded as UTF-8 on the way, through the real
// binary: they decode and serve as the plain ones do, and parts spoiled in another way say so.
#include <gtest/gtest.h>

#include <cstring>

#include "format/line_codec.hpp"
#include "format/reencoding.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"
#include "tests/support/utf8_text.hpp"

namespace vx::test {
namespace {

const std::string source = random_bytes(30000, 11);

// DATA.ZIP, always with the same date and time: a request is served from a copy written later, and
// the parts and the correction must carry one stamp.
void write_source(const TempDir& dir) {
    dir.write("DATA.ZIP", source);
    set_local_mtime((dir / "DATA.ZIP").string(), 2024, 6, 11, 12, 0, 0);
}

// DATA.ZIP in parts of 100 lines, written by the program.
void encode_into(const TempDir& dir) {
    write_source(dir);
    ASSERT_EQ(run_vornix(dir.path(), {"DATA.ZIP", "-s", "100"}).exit_code, 0);
}

std::vector<std::string> parts_in(const TempDir& dir) {
    std::vector<std::string> parts;
    for (const std::string& name : dir.files())
        if (name.rfind("DATA.L", 0) == 0) parts.push_back(name);
    return parts;
}

struct ReadingCase {
    const char* name;
    int (*pick)(std::size_t line);
};
const ReadingCase reading_cases[] = {
    {"code page 437", [](std::size_t) { return int{READING_CP437}; }},
    {"Latin-1", [](std::size_t) { return int{READING_LATIN1}; }},
    {"Windows-1252", [](std::size_t) { return int{READING_WINDOWS1252}; }},
    {"each reading and plain lines mixed", [](std::size_t i) { return static_cast<int>(i % 4) - 1; }},
};

TEST(ReencodedLines, PartsReencodedByEachReadingDecodeAsThePlainOnes) {
    TempDir sender, plain;
    encode_into(sender);
    const std::vector<std::string> parts = parts_in(sender);
    ASSERT_EQ(parts.size(), 5U);
    for (const std::string& name : parts) plain.write(name, sender.read(name));
    const RunResult expected = run_vornix(plain.path(), {"DATA"});
    ASSERT_EQ(expected.exit_code, 0) << expected.err;

    // The fixture holds Windows-1252's unassigned bytes, which come back as U+0081 and the like.
    std::string all;
    for (const std::string& name : parts) all += sender.read(name);
    for (char b : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) ASSERT_NE(all.find(b), std::string::npos);

    for (const ReadingCase& c : reading_cases) {
        SCOPED_TRACE(c.name);
        TempDir receiver;
        for (const std::string& name : parts) receiver.write(name, reencoded_lines(sender.read(name), c.pick));
        const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
        EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
        EXPECT_EQ(decoded.err, "");
        EXPECT_EQ(decoded.out, expected.out);  // the same panel: no line counted as damaged
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }
}

// A block whose data line holds only ASCII and 'ù' (digit 0 read as Latin-1), which code page 437
// also has: where the tag's characters are such too, the line read as Latin-1 and written as UTF-8
// maps back through code page 437 as well, to other bytes.
std::string block_read_alike(std::uint32_t variant) {
    std::string block;
    for (int word = 0; word < 18; ++word) {
        // Digits 0, 43 + variant % 84, 66 and 67, bit 24 clear.
        const std::uint32_t written = (43 + variant % 84) * 216 + 66U * 216 * 216 + 67U * 216 * 216 * 216;
        const std::uint32_t value = (written & 0xFFFFFFU) | ((written >> 24) << 25);
        for (int i = 0; i < 4; ++i) block += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return block;
}

TEST(ReencodedLines, ALineThatAlsoReadsInAnotherReadingTakesTheOneWhoseTagHolds) {
    TempDir sender, receiver;
    std::string file;
    for (std::uint32_t i = 0; i < 150; ++i) file += block_read_alike(i);
    sender.write("DATA.ZIP", file);
    ASSERT_EQ(run_vornix(sender.path(), {"DATA.ZIP"}).exit_code, 0);
    const std::string latin1 = reencoded(sender.read("DATA.L01"), READING_LATIN1);

    int alike = 0;
    for (const std::string& line : lines_of(latin1)) {
        char out[line_buffer_size];
        if (map_back_line(READING_CP437, line.data(), line.size(), out) == line_length) ++alike;
    }
    ASSERT_GT(alike, 10);  // the fixture shows the case

    receiver.write("DATA.L01", latin1);
    const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == file);
}

TEST(ReencodedLines, ARequestReencodedByEachReadingIsServed) {
    TempDir sender, receiver;
    encode_into(sender);
    for (const std::string& name : parts_in(sender)) receiver.write(name, sender.read(name));
    receiver.write("DATA.L02", "");  // lost on the way
    ASSERT_EQ(run_vornix(receiver.path(), {"DATA"}).exit_code, 1);
    const std::string request = receiver.read("DATA.ERR");

    for (const ReadingCase& c : reading_cases) {
        SCOPED_TRACE(c.name);
        TempDir at_sender, at_receiver;
        write_source(at_sender);
        // The same stamp as the source the parts were made from, or the correction parts carry
        // another date whenever the clock has moved on meanwhile.
        std::filesystem::last_write_time(at_sender / "DATA.ZIP", std::filesystem::last_write_time(sender / "DATA.ZIP"));
        at_sender.write("DATA.ERR", reencoded_lines(request, c.pick));
        const RunResult served = run_vornix(at_sender.path(), {"DATA.ERR"});
        ASSERT_EQ(served.exit_code, 0) << served.err;
        for (const std::string& name : parts_in(sender))
            if (name != "DATA.L02") at_receiver.write(name, sender.read(name));
        at_receiver.write("DATA.C01", at_sender.read("DATA.C01"));
        const RunResult decoded = run_vornix(at_receiver.path(), {"DATA.C01"});
        EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
        EXPECT_TRUE(at_receiver.exists("DATA.ZIP") && at_receiver.read("DATA.ZIP") == source);
    }
}

std::string each_high_byte(const std::string& part, std::string (*change)(unsigned char)) {
    std::string out;
    for (unsigned char b : part) out += b < 0x80 ? std::string(1, static_cast<char>(b)) : change(b);
    return out;
}

struct SpoiledCase {
    const char* name;
    std::string (*spoil)(const std::string& part);
    const char* hint;  // the line after "No valid header ...", or "" for none
};

const char* const lost_eighth_bit =
    "Its lines look as if they lost their eighth bit on the way: the parts need an 8-bit channel.\n"
    "Ask the sender for parts written with -u, as UTF-8 text.\n";
const char* const reencoded_otherwise = "Its lines look re-encoded on the way in a form that cannot be read back.\n";

const SpoiledCase spoiled_cases[] = {
    {"eighth bit stripped",
     [](const std::string& p) {
         // Bytes that would become a NUL, a line end, a carriage return or a Ctrl-Z arrive as '?', so
         // that every line keeps its place and no 8-bit byte is left, whatever the header's tag holds.
         return each_high_byte(p, [](unsigned char b) {
             const bool control = b == 0x80 || b == 0x8A || b == 0x8D || b == 0x9A;
             return std::string(1, static_cast<char>(control ? '?' : b & 0x7F));
         });
     },
     lost_eighth_bit},
    {"8-bit characters replaced by question marks",
     [](const std::string& p) { return each_high_byte(p, [](unsigned char) { return std::string("?"); }); }, lost_eighth_bit},
    {"re-encoded as UTF-8 twice",
     [](const std::string& p) { return reencoded(reencoded(p, READING_LATIN1), READING_LATIN1); }, reencoded_otherwise},
    {"8-bit characters written as =XX",
     [](const std::string& p) {
         return each_high_byte(p, [](unsigned char b) {
             char hex[4];
             std::snprintf(hex, sizeof hex, "=%02X", b);
             return std::string(hex);
         });
     },
     reencoded_otherwise},
    {"no part at all", [](const std::string&) { return std::string("Dear all,\nthe parts follow tomorrow.\n"); }, ""},
};

TEST(ReencodedLines, AFirstPartSpoiledOnTheWaySaysHow) {
    TempDir sender;
    encode_into(sender);
    for (const SpoiledCase& c : spoiled_cases) {
        SCOPED_TRACE(c.name);
        TempDir receiver;
        for (const std::string& name : parts_in(sender)) receiver.write(name, c.spoil(sender.read(name)));
        const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
        EXPECT_EQ(decoded.exit_code, 6);
        EXPECT_EQ(decoded.err, std::string("\aNo valid header found within first 20 lines of file  '    DATA.L01'\n") + c.hint);
        EXPECT_EQ(receiver.files(), parts_in(receiver));
    }
}

TEST(ReencodedLines, ALaterPartSpoiledOnTheWayIsPassedOverWithoutTheHint) {
    TempDir sender, receiver;
    encode_into(sender);
    for (const std::string& name : parts_in(sender)) receiver.write(name, sender.read(name));
    receiver.write("DATA.L02", spoiled_cases[0].spoil(sender.read("DATA.L02")));
    const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
    EXPECT_EQ(decoded.exit_code, 1);
    EXPECT_NE(decoded.err.find("No valid header found within first 20 lines of file  '    DATA.L02'\n"), std::string::npos)
        << decoded.err;
    EXPECT_EQ(decoded.err.find("Its lines"), std::string::npos) << decoded.err;
}

}  // namespace
}  // namespace vx::test

// A second reading of a file from where another stands: the same bytes from there on, carriage
// returns and a Ctrl-Z treated as the first reading treats them, and the first reading undisturbed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stream.hpp"
#include "tests/support/memory_file_system.hpp"

namespace vx::test {
namespace {

// Collects lines until read_line returns a negative length. A line too long for the 32-byte array
// comes back as several entries, and passing the length keeps any zero bytes within a line.
std::vector<std::string> rest_of(Stream& stream) {
    std::vector<std::string> lines;
    char line[32];
    for (int length; (length = stream.read_line(line, sizeof line)) >= 0;) lines.emplace_back(line, length);
    return lines;
}

// Each case compares both streams with one expected remainder. With a 7-byte buffer, two lines of
// "alpha\nbeta\r\ngamma\n" end at raw offset 12 while a second full buffer runs to offset 14, so
// the second stream must start from what was consumed, not what was fetched. In the 40-digit case
// the first read takes 31 characters, leaving "123456789\n". One Ctrl-Z literal is split because
// the f of "four" would otherwise extend the hex escape.
TEST(StreamOpenReadAt, ReadsOnFromWhereTheOtherStands) {
    const struct {
        const char* name;
        std::string content;
        std::size_t buffer;  // the first reading's buffer size
        int read_before;     // lines the first reading takes before the second opens
        std::vector<std::string> rest;
    } cases[] = {
        {"at the start", "one\ntwo\n", 4096, 0, {"one\n", "two\n"}},
        {"between lines", "one\ntwo\nthree\n", 4096, 1, {"two\n", "three\n"}},
        {"carriage returns gone before and after", "one\r\ntwo\r\nthree\r\n", 4096, 1, {"two\n", "three\n"}},
        {"a small buffer, mid-way through it", "alpha\nbeta\r\ngamma\ndelta\n", 7, 2, {"gamma\n", "delta\n"}},
        {"a buffer that ends at a carriage return", "ab\r\ncd\r\nef\n", 3, 1, {"cd\n", "ef\n"}},
        {"Ctrl-Z ends both", "one\ntwo\n\x1Athree\n", 4096, 1, {"two\n"}},
        {"Ctrl-Z in a later buffer", "one\ntwo\nthree\x1A" "four\n", 5, 1, {"two\n", "three"}},
        {"at the end", "one\ntwo\n", 4096, 2, {}},
        {"within a line longer than one read", "0123456789012345678901234567890123456789\nnext\n", 8, 1,
         {"123456789\n", "next\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem fs;
        fs.files["P.L01"] = c.content;
        Stream first, second;
        ASSERT_TRUE(first.open_read(fs, "P.L01", Stream::Mode::text));
        first.set_buffer_size(c.buffer);
        char line[32];
        for (int i = 0; i < c.read_before; ++i) ASSERT_GE(first.read_line(line, sizeof line), 0);
        ASSERT_TRUE(second.open_read_at(fs, "P.L01", first));
        EXPECT_EQ(rest_of(second), c.rest);
        // Read last, so that any movement of the first stream caused by opening or draining the
        // second would show here.
        EXPECT_EQ(rest_of(first), c.rest);
    }
}

TEST(StreamOpenReadAt, BinaryReadsKeepEveryByte) {
    MemoryFileSystem fs;
    std::string content;
    // The bytes include carriage returns, newlines and 26, which is Ctrl-Z, all of which binary
    // mode must pass through.
    for (int i = 0; i < 300; ++i) content += static_cast<char>(i % 7 == 0 ? '\r' : i);
    fs.files["F.BIN"] = content;
    // The counts fall at the start, inside the first 64-byte buffer, exactly at its end, in a
    // later one, and at end of file, where the remainder is empty.
    for (std::size_t taken : {0, 1, 10, 64, 200, 300}) {
        SCOPED_TRACE(taken);
        Stream first, second;
        ASSERT_TRUE(first.open_read(fs, "F.BIN", Stream::Mode::binary));
        first.set_buffer_size(64);
        std::string head(taken, '\0');
        ASSERT_EQ(first.read_block(head.data(), taken), taken);
        ASSERT_TRUE(second.open_read_at(fs, "F.BIN", first));
        std::string rest(content.size(), '\0');
        // Trims the string to the count actually read, since it was sized for the whole file.
        rest.resize(second.read_block(rest.data(), rest.size()));
        EXPECT_EQ(rest, content.substr(taken));
    }
}

TEST(StreamOpenReadAt, NeedsAReadingToFollow) {
    MemoryFileSystem fs;
    fs.files["P.L01"] = "one\n";
    Stream closed, second;
    EXPECT_FALSE(second.open_read_at(fs, "P.L01", closed));
    Stream writing;
    ASSERT_TRUE(writing.open_write(fs, "P.L02", Stream::Mode::text));
    EXPECT_FALSE(second.open_read_at(fs, "P.L02", writing));
    // Both refusals must leave the stream closed.
    EXPECT_FALSE(second.is_open());
}

// Reads through a 64-byte buffer: a read that gives less than asked for is the file's end, and a seek
// back into what the buffer holds as read, byte for byte, is served from it; the bytes are the file's
// either way.
TEST(StreamRead, TheEndAndSeeksBackCostNoRead) {
    const struct {
        const char* name;
        std::string content;
        Stream::Mode mode;
        std::size_t first_read;  // bytes read before the seek, 35 at a time
        std::uint64_t seek_to;
        int reads;  // reads of the file system in all, the rest of the file read after the seek
    } cases[] = {
        {"a small file read whole, then again", std::string(40, 'a'), Stream::Mode::binary, 40, 0, 1},
        {"back to the start of a small file", "one\ntwo\nthree\n", Stream::Mode::text, 4, 0, 1},
        {"back within the second buffer", std::string(100, 'b'), Stream::Mode::binary, 70, 80, 2},
        {"back before the buffer", std::string(100, 'c'), Stream::Mode::binary, 70, 10, 4},
        {"a buffer whose carriage returns went", "one\r\ntwo\r\n", Stream::Mode::text, 5, 0, 2},
        {"a file of exactly one buffer", std::string(64, 'd'), Stream::Mode::binary, 64, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem fs;
        std::string content = c.content;
        for (std::size_t i = 0; i < content.size(); ++i)
            if (content[i] != '\r' && content[i] != '\n') content[i] = static_cast<char>('A' + i % 26);
        fs.files["F"] = content;
        Stream in;
        ASSERT_TRUE(in.open_read(fs, "F", c.mode));
        in.set_buffer_size(64);
        for (std::size_t taken = 0; taken < c.first_read;) {
            char piece[35];
            const std::size_t got = in.read_block(piece, std::min(sizeof piece, c.first_read - taken));
            ASSERT_GT(got, 0U);
            taken += got;
        }
        ASSERT_TRUE(in.seek(c.seek_to));
        std::string rest(200, '\0');
        rest.resize(in.read_block(rest.data(), rest.size()));
        std::string expected = content.substr(c.seek_to);
        if (c.mode == Stream::Mode::text) std::erase(expected, '\r');
        EXPECT_EQ(rest, expected);
        EXPECT_EQ(fs.read_calls, c.reads);
    }
}

// Writes through a 64-byte buffer: what is buffered goes out topped up to a whole buffer, a whole
// buffer's worth or more goes out in one write from the caller's memory, and the file holds every
// byte in order whatever the sizes.
TEST(StreamWrite, WholeBuffersGoStraightOut) {
    const struct {
        const char* name;
        std::vector<std::size_t> writes;
        std::vector<std::size_t> system_writes;  // what reaches the file system, the close's included
    } cases[] = {
        {"small writes gather", {10, 20, 30}, {60}},
        {"a write that fills the buffer exactly", {10, 54}, {64}},
        {"one larger than the buffer goes alone", {200}, {200}},
        {"after buffered bytes: topped up, then the rest straight", {10, 200}, {64, 146}},
        {"a remainder below a buffer stays buffered", {10, 60, 5}, {64, 11}},
        {"exactly one buffer", {64, 64, 1}, {64, 64, 1}},
        {"nothing written", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem fs;
        Stream out;
        ASSERT_TRUE(out.open_write(fs, "OUT", Stream::Mode::binary));
        out.set_buffer_size(64);
        std::string expected;
        for (std::size_t size : c.writes) {
            std::string bytes;
            for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(expected.size() + i);
            ASSERT_TRUE(out.write(bytes.data(), bytes.size()));
            expected += bytes;
        }
        ASSERT_TRUE(out.close());
        EXPECT_EQ(fs.files["OUT"], expected);
        EXPECT_EQ(fs.write_sizes, c.system_writes);
    }
}

}  // namespace
}  // namespace vx::test

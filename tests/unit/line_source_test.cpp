// The tests the line layer asks of every line it reads, against what they stand for; and where the
// reader's text comes from as it reads: a file as it stands, a message, a message met after a part's
// trailer, and the moves between them, on files in memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "input/line_source.hpp"
#include "tests/support/memory_file_system.hpp"

namespace vx {
namespace {

// "VORNIX" opens a text line just past a tag of four characters of one to three bytes each: at
// columns 5 to 13, wherever else a 'V' or the word stands.
TEST(LineSource, OpensTextLineWhereTheWordStandsPastATag) {
    for (std::size_t at = 0; at + 6 < 77; ++at) {
        for (const char* filler : {"-", "V", "VORNI"}) {
            std::string line;
            while (line.size() < 77) line += filler;
            line.resize(77);
            // No "VORNIX" but the one placed: the filler's V's stand alone or cut short.
            line.replace(at, 6, "VORNIX");
            line += '\n';
            line.resize(line_buffer_size, '\0');
            const std::size_t first = line.find("VORNIX");
            SCOPED_TRACE("word at " + std::to_string(at) + ", filler " + filler);
            EXPECT_EQ(detail::opens_text_line(line.data()), first >= 5 && first <= 13);
        }
    }
}

}  // namespace
}  // namespace vx

namespace vx::test {
namespace {

enum class Start { as_it_stands, message, after_trailer };

struct Read {
    const char* line;  // nullptr: the end of the text
    MailSource after;
};

struct SourceCase {
    const char* name;
    const char* text;
    Start start;
    bool reading_part;
    std::vector<Read> reads;
};

using M = MailSource;

const SourceCase cases[] = {
    {"a plain file is read as it stands to its end",
     "one\ntwo\n", Start::as_it_stands, false,
     {{"one\n", M::fresh}, {"two\n", M::fresh}, {nullptr, M::fresh}}},
    {"a message is read to the end of the file, and stays there",
     "Subject: x\n\nbody one\nbody two\n", Start::message, false,
     {{"body one\n", M::message}, {"body two\n", M::message}, {nullptr, M::message_at_end}, {nullptr, M::message_at_end}}},
    {"the end of a content part ends a part being read, and reading goes on after it",
     "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n\nfirst\n--b\n\nsecond\n--b--\n", Start::message, true,
     {{"first\n", M::message}, {nullptr, M::message}, {"second\n", M::message}, {nullptr, M::message}, {nullptr, M::message_at_end}}},
    {"a search reads past the end of a content part",
     "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n\nfirst\n--b\n\nsecond\n--b--\n", Start::message, false,
     {{"first\n", M::message}, {"second\n", M::message}, {nullptr, M::message_at_end}}},
    {"a \"From \" line after a trailer opens a message",
     "From a@example.org Sat Jan  2 00:00:00 2027\nSubject: y\n\nbody\n", Start::after_trailer, false,
     {{"body\n", M::switched}, {nullptr, M::switched_at_end}}},
    {"a \"From \" line that opens no message leaves the file as it stands, from the line after it",
     "From a@example.org Sat Jan  2 00:00:00 2027\nno header here\nafter\n", Start::after_trailer, false,
     {{"no header here\n", M::switched_reverting}, {"after\n", M::as_it_stands}, {nullptr, M::as_it_stands}}},
};

TEST(MailSource, MovesAsTheTextIsRead) {
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem fs;
        fs.files["PART.TXT"] = c.text;
        Stream file;
        ASSERT_TRUE(file.open_read(fs, "PART.TXT", Stream::Mode::text));
        auto s = std::make_unique<PartReader>();
        s->reading_part = c.reading_part;
        char line[line_buffer_size];
        if (c.start != Start::as_it_stands) {
            const int length = file.read_line(line, sizeof line);
            ASSERT_GT(length, 0);
            if (c.start == Start::message) {
                ASSERT_TRUE(file.seek(0));
                begin_mail(*s, line, length);
                EXPECT_EQ(s->source, M::message);
            } else {
                ASSERT_TRUE(start_message_here(*s, file, line, length));
                EXPECT_EQ(s->source, M::switched);
            }
        }
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            SCOPED_TRACE(i);
            const int length = read_text_line(*s, file, line, sizeof line);
            if (c.reads[i].line) {
                ASSERT_GE(length, 0);
                EXPECT_EQ(std::string(line, static_cast<std::size_t>(length)), c.reads[i].line);
            } else {
                EXPECT_EQ(length, -1);
            }
            EXPECT_EQ(s->source, c.reads[i].after);
        }
        end_mail(*s);
        EXPECT_EQ(s->source, M::as_it_stands);
    }
}

// A "From " line short enough to be a fold's first piece has the lines after it read ahead as the
// file stands; the message it opens reads them again, its header block whole.
TEST(MailSource, AMessageOpenedAfterLinesReadAheadReadsThemAgain) {
    MemoryFileSystem fs;
    fs.files["PART.TXT"] = "From a@example.org Sat Jan  2 00:00:00 2027\nSubject: y\n\nbody\nmore\n";
    Stream file;
    ASSERT_TRUE(file.open_read(fs, "PART.TXT", Stream::Mode::text));
    auto s = std::make_unique<PartReader>();
    char line[line_buffer_size];
    auto none = [](char*) { return false; };
    const int length = read_part_line(*s, file, line, none);
    ASSERT_EQ(std::string(line, static_cast<std::size_t>(length)), "From a@example.org Sat Jan  2 00:00:00 2027\n");
    ASSERT_TRUE(lines_pushed_back(*s));
    ASSERT_TRUE(start_message_here(*s, file, line, length));
    std::vector<std::string> read;
    for (int n; (n = read_text_line(*s, file, line, sizeof line)) >= 0;) read.emplace_back(line, static_cast<std::size_t>(n));
    EXPECT_EQ(read, (std::vector<std::string>{"body\n", "more\n"}));
}

#ifndef NDEBUG
// The check can fail: a message begun while one is read is no move drawn.
TEST(MailSourceDeathTest, AMoveNotDrawnStopsADebugBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto s = std::make_unique<PartReader>();
    const char first[] = "Subject: x\n";
    begin_mail(*s, first, sizeof first - 1);
    EXPECT_DEATH(begin_mail(*s, first, sizeof first - 1), "may_move");
}
#endif

}  // namespace
}  // namespace vx::test

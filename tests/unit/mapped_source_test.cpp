// A source read through its mapping on the real file system: the same bytes as a reading into the
// buffer, across windows and seeks; a file that shrinks under its mapping reads as zeros past its
// new end and says so, and an encode of it ends as one whose source could not be read to its end,
// keeping the parts it finished.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/stream.hpp"
#include "tests/support/faulty_file_system.hpp"
#include "tests/support/in_process_run.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/run_binary.hpp"

namespace vx::test {
namespace {

constexpr std::size_t window = Stream::map_window;

TEST(MappedSource, GivesTheBytesAReadingGives) {
    TempDir dir;
    const std::string content = random_bytes(2 * window + 12345, 7);
    dir.write("SRC.BIN", content);
    const std::string path = (dir / "SRC.BIN").string();
    const struct {
        const char* name;
        std::uint64_t seek_to;
        std::size_t take;
    } cases[] = {
        {"from the start, past the first window", 0, window + 100},
        {"a stretch that ends where a window ends", window - 72, 72},
        {"a stretch across a window's end", window - 50, 100},
        {"back into the window just left", 17, 1000},
        {"to the end and past it", 2 * window, 20000},
        {"beyond the end", content.size() + 5, 10},
    };
    Stream mapped, plain;
    ASSERT_TRUE(mapped.open_read(posix_file_system(), path.c_str(), Stream::Mode::binary));
    ASSERT_TRUE(plain.open_read(posix_file_system(), path.c_str(), Stream::Mode::binary));
    mapped.map_windows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(mapped.seek(c.seek_to));
        ASSERT_TRUE(plain.seek(c.seek_to));
        std::string a(c.take, '\0'), b(c.take, '\0');
        a.resize(mapped.read_block(a.data(), a.size()));
        b.resize(plain.read_block(b.data(), b.size()));
        EXPECT_EQ(a, b);
        const std::size_t start = std::min<std::size_t>(c.seek_to, content.size());
        EXPECT_EQ(a, content.substr(start, c.take));
    }
    // In place: peek gives a window's worth from where the reading stands.
    ASSERT_TRUE(mapped.seek(window + 3));
    const char* data = nullptr;
    ASSERT_EQ(mapped.peek(data), window);
    EXPECT_EQ(std::string(data, 10), content.substr(window + 3, 10));
    EXPECT_FALSE(mapped.bytes_lost());
}

TEST(MappedSource, AFileThatShrinksReadsAsZerosAndSaysSo) {
    TempDir dir;
    const std::string content = random_bytes(window, 8);
    dir.write("SRC.BIN", content);
    const std::string path = (dir / "SRC.BIN").string();
    Stream mapped;
    ASSERT_TRUE(mapped.open_read(posix_file_system(), path.c_str(), Stream::Mode::binary));
    mapped.map_windows();
    const char* data = nullptr;
    ASSERT_EQ(mapped.peek(data), window);
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    // Past the page that holds the new end, what the file lost: a touch there faults.
    const std::size_t lost_from = 65536;
    EXPECT_EQ(std::string(data + lost_from, 64), std::string(64, '\0'));
    EXPECT_TRUE(mapped.bytes_lost());
    EXPECT_EQ(std::string(data, 100), content.substr(0, 100));
}

TEST(MappedSource, AnEncodeOfASourceThatShrinksKeepsItsFinishedParts) {
    TempDir dir;
    // Four parts of 8192 blocks; the source shrinks under its mapping once the parts are begun, to
    // a length within the second part.
    dir.write("DATA.ZIP", random_bytes(4 * 8192 * 72 - 1000, 9));
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    FaultyFileSystem fs(posix_file_system());
    const std::size_t windows = (4 * 8192 * 72 - 1000 + window - 1) / window;
    fs.after_map = [&](int views) {
        if (views == static_cast<int>(windows) + 1) {
            ASSERT_EQ(::truncate("DATA.ZIP", 8192 * 72 + 5000), 0);
        }
    };
    RecordingConsole console;
    const int code = run_in_process(console, fs, {"DATA.ZIP", "-s", "8192"});
    std::filesystem::current_path(before);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(console.err_text, "\a\nFile  'DATA.ZIP'  could not be read to its end.\n"
                                "The part written,  'DATA.L01' , is 1 of 4: an incomplete set, not to be sent\n");
    // The part being written when the source shrank is gone; the finished one stays.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.L01", "DATA.ZIP"}));
}

}  // namespace
}  // namespace vx::test

#include <gtest/gtest.h>

#include <cstring>

#include "format/line_codec.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"

namespace vx::test {

// Lines that decode soundly as blocks beyond the file's end (another, longer encoding mixed in)
// make a stream resume there; the gap before them still ends with the file, so the request asks for
// nothing that the sender would have to refuse.
TEST(DriverMends, AGapBeforeBlocksBeyondTheEndEndsWithTheFile) {
    TempDir dir;
    const std::string source = random_bytes(720, 41);  // blocks 0 to 9
    dir.write("DATA.ZIP", source);
    ASSERT_EQ(run_vornix(dir.path(), {"DATA.ZIP"}).exit_code, 0);
    std::filesystem::remove(dir / "DATA.ZIP");

    std::vector<std::string> lines = lines_of(dir.read("DATA.L01"));
    ASSERT_EQ(lines.size(), 15u);  // header, 10 data lines, trailer, check line, its copy, the header's
    for (int block = 7; block <= 9; ++block) {
        char line[80] = {};
        std::memcpy(line + 4, block_of(source, static_cast<std::uint32_t>(block)).data(),
                    block_of(source, static_cast<std::uint32_t>(block)).size());
        encode_line(LINE_DATA, line, static_cast<std::uint16_t>(block + 13));  // blocks 20 to 22
        lines[static_cast<std::size_t>(1 + block)] = std::string(line, 77);
    }
    dir.write("DATA.L01", join_lines(lines));

    RunResult run = run_vornix(dir.path(), {"DATA"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    ASSERT_TRUE(dir.exists("DATA.ERR"));
    std::vector<std::string> request = lines_of(dir.read("DATA.ERR"));
    ASSERT_EQ(request.size(), 6u);
    EXPECT_EQ(request[1].substr(4, 14), "00000070000009");
    EXPECT_FALSE(dir.exists("DATA.ZIP"));
}

}  // namespace vx::test

// Reading a part's lines where a mail path re-encoded them as UTF-8 and folded them by bytes: the
// first piece of a folded line may hold as it stands by its 13-bit tag alone, and the line it was
// cut from must still come back whole.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "format/layout.hpp"
#include "format/reencoding.hpp"
#include "input/line_source.hpp"
#include "run/run_context.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/part_lines.hpp"

namespace vx::test {
namespace {

std::string as_utf8(const std::string& line) {
    char out[utf8_line_capacity];
    return std::string(out, utf8_line(line.c_str(), out));
}

// A re-encoded data line, then a re-encoded trailer cut after 76 bytes, then a data line of the next part.
TEST(PartLine, AFoldedPieceThatHoldsByItsTagAloneIsJoinedWhenTheJoinHolds) {
    const std::string data = as_utf8(make_data_line(sample_block(0), 0));
    const std::string trailer = make_trailer_line("DATA.L01", 0x5A213C4E, 1);
    const std::string trailer_utf8 = as_utf8(trailer);
    ASSERT_GT(trailer_utf8.size(), 80U) << "the trailer's tag takes more than one byte a character";
    const std::string piece = trailer_utf8.substr(0, 76);
    const std::string next = make_data_line(sample_block(1), 1);
    MemoryFileSystem fs;
    fs.files["DATA.L01"] = data + piece + "\n" + trailer_utf8.substr(76) + next;

    struct Case {
        const char* name;
        bool piece_holds;  // the piece's own tag, read as it stands, chances to hold
    };
    for (const Case& c : {Case{"the piece does not hold as it stands", false},
                          Case{"the piece holds as it stands by chance", true}}) {
        SCOPED_TRACE(c.name);
        Stream file;
        ASSERT_TRUE(file.open_read(fs, "DATA.L01", Stream::Mode::text));
        auto s = std::make_unique<PartReader>();
        auto holds = [&](char* line) {
            return is_trailer_line(line) || (c.piece_holds && std::memcmp(line, piece.data(), piece.size()) == 0);
        };
        char line[line_buffer_size];
        ASSERT_EQ(read_part_line(*s, file, line, holds), line_length);  // the data line, re-encoded
        ASSERT_EQ(read_part_line(*s, file, line, holds), line_length);
        EXPECT_EQ(std::string(line, line_length), trailer) << "the trailer, joined and mapped back";
        ASSERT_EQ(read_part_line(*s, file, line, holds), line_length);
        EXPECT_EQ(std::string(line, line_length), next) << "the line after it, not the trailer's second piece";
    }
}

}  // namespace
}  // namespace vx::test

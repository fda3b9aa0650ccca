// The tests the line layer asks of every line it reads, against what they stand for.
#include <gtest/gtest.h>

#include <string>

#include "input/line_source.hpp"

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

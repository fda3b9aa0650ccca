// The ranges a request asks for, from the gaps found: widened to two blocks, sorted, overlaps merged.
#include <gtest/gtest.h>

#include <vector>

#include "decode/request_file.hpp"

namespace vx {
namespace {

// Widening comes before merging: with last block 253, the gaps 251 and 253 become 251..252 and
// 252..253, share block 252 and merge into 251..253.
TEST(RequestedRanges, WidenedSortedAndMerged) {
    struct Case {
        const char* name;
        std::vector<BlockRange> gaps;
        std::int32_t last_block;
        std::vector<BlockRange> expect;
    };
    // Ranges merge when they share a block, not when they merely touch: 5..6 and 7..8 stay two
    // ranges, while 5..6 and 6..7 become 5..7.
    const Case cases[] = {
        {"lone blocks apart", {{10, 10}, {40, 40}}, 99, {{10, 11}, {40, 41}}},
        {"lone block and the last block around a rebuilt one", {{251, 251}, {253, 253}}, 253, {{251, 253}}},
        {"two lone blocks around a rebuilt one", {{5, 5}, {6, 6}}, 99, {{5, 7}}},
        {"adjacent ranges stay apart", {{5, 5}, {7, 7}}, 99, {{5, 6}, {7, 8}}},
        {"out of order", {{40, 45}, {10, 10}, {20, 30}}, 99, {{10, 11}, {20, 30}, {40, 45}}},
        {"one inside another", {{10, 20}, {12, 12}}, 99, {{10, 20}}},
        {"a file of one block", {{0, 0}}, 0, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockRange out[max_ranges];
        const int count = merged_requested_ranges(c.gaps.data(), static_cast<int>(c.gaps.size()), c.last_block, out);
        // A wrong count ends the test here, before the loop could index past the end of the
        // expected ranges.
        ASSERT_EQ(count, static_cast<int>(c.expect.size()));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(out[i].first, c.expect[static_cast<std::size_t>(i)].first) << i;
            EXPECT_EQ(out[i].last, c.expect[static_cast<std::size_t>(i)].last) << i;
        }
    }
}

}  // namespace
}  // namespace vx

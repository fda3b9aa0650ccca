// The range a request carries for a gap: at least two blocks, so that the correction gives the
// sequencer a pair to start from, at either end of the file as in its middle.
#include <gtest/gtest.h>

#include "decode/request_file.hpp"

namespace vx {
namespace {

TEST(RequestedRange, EveryRangeCoversAPairWithinTheFile) {
    const struct {
        const char* name;
        BlockRange gap;
        bool is_last_range;
        std::int32_t last_block;
        BlockRange asked;
    } cases[] = {
        {"a file of one block asks 0..0", {0, 0}, true, 0, {0, 0}},
        {"the last block of a two-block file asks 0..1", {1, 1}, true, 1, {0, 1}},
        {"the first block of a two-block file asks 0..1", {0, 0}, true, 1, {0, 1}},
        {"the first block alone of a longer file asks 0..1", {0, 0}, false, 40, {0, 1}},
        {"a single block in the middle asks it and the next", {7, 7}, false, 40, {7, 8}},
        {"the last block alone asks the one before it too", {40, 40}, true, 40, {39, 40}},
        {"a single block as the last range, not the file's end", {7, 7}, true, 40, {7, 8}},
        {"a longer range stays as it is", {3, 9}, false, 40, {3, 9}},
        {"a longer range up to the end stays as it is", {30, 40}, true, 40, {30, 40}},
    };
    for (const auto& c : cases) {
        const BlockRange r = requested_range(c.gap, c.is_last_range, c.last_block);
        EXPECT_EQ(r.first, c.asked.first) << c.name;
        EXPECT_EQ(r.last, c.asked.last) << c.name;
    }
}

}  // namespace
}  // namespace vx

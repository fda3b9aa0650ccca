#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "format/crc64.hpp"

namespace vx {
namespace {

std::vector<unsigned char> random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(gen());
    return v;
}

// The carry-less kernel against the sliced one at every length around its steps and every offset
// within 16 bytes, so that each way in and out of the folding loop is met.
TEST(Crc64, BothKernelsAgreeAtEveryLengthAndAlignment) {
    const auto data = random_bytes(4096 + 16, 1);
    for (std::size_t offset = 0; offset < 16; ++offset)
        for (std::size_t length = 0; length <= 700; ++length)
            ASSERT_EQ(crc64(data.data() + offset, length, 0x1234), crc64_portable(data.data() + offset, length, 0x1234))
                << "offset " << offset << ", length " << length;
    EXPECT_EQ(crc64(data.data(), 4096), crc64_portable(data.data(), 4096));
}

TEST(Crc64, ContinuedAndCombinedChecksEqualTheWholeOne) {
    const auto data = random_bytes(100000, 2);
    const std::uint64_t whole = crc64(data.data(), data.size());
    for (std::size_t cut : {0UL, 1UL, 72UL, 14400UL, 65537UL, 100000UL}) {
        const std::uint64_t a = crc64(data.data(), cut);
        const std::uint64_t b = crc64(data.data() + cut, data.size() - cut);
        EXPECT_EQ(crc64(data.data() + cut, data.size() - cut, a), whole) << cut;
        EXPECT_EQ(crc64_combine(a, b, data.size() - cut), whole) << cut;
    }
}

TEST(Crc64, OneChangedBitChangesTheCheck) {
    auto data = random_bytes(589824, 3);
    const std::uint64_t sound = crc64(data.data(), data.size());
    for (std::size_t at : {0UL, 71UL, 300000UL, 589823UL}) {
        data[at] ^= 0x10;
        EXPECT_NE(crc64(data.data(), data.size()), sound) << at;
        data[at] ^= 0x10;
    }
}

}  // namespace
}  // namespace vx

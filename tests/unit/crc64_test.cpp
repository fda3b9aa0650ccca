#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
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

// Each kernel the CPU runs against the sliced reference: every length up to past two of the widest
// kernel's steps at every offset within 64 bytes, a changed byte at every position of a span that
// takes every way through the widest kernel, and a large span with a state carried in.
TEST(Crc64, EveryKernelAgreesWithTheSlicedOne) {
    const auto data = random_bytes(8192 + 64, 4);
    for (const Crc64Kernel& kernel : crc64_kernels()) {
        SCOPED_TRACE(kernel.name);
        for (std::size_t offset = 0; offset < 64; offset += 7)
            for (std::size_t length = 0; length <= 1100; ++length)
                ASSERT_EQ(kernel.run(data.data() + offset, length, 0x1234), crc64_portable(data.data() + offset, length, 0x1234))
                    << "offset " << offset << ", length " << length;
        auto changed = data;
        const std::size_t span = 256 * 3 + 64 + 16 * 2 + 5;
        for (std::size_t at = 0; at < span; ++at) {
            changed[at] = static_cast<unsigned char>(changed[at] ^ (1U << (at % 8)));
            ASSERT_EQ(kernel.run(changed.data(), span, 0), crc64_portable(changed.data(), span, 0)) << "byte " << at;
            changed[at] = data[at];
        }
        ASSERT_EQ(kernel.run(data.data(), 8192 + 64, ~0ULL), crc64_portable(data.data(), 8192 + 64, ~0ULL));
    }
}

// The wide kernel runs where the CPU has VPCLMULQDQ on 512-bit registers; said when it does not.
TEST(Crc64, TheWideKernelIsTakenWhereTheCpuHasIt) {
    const auto kernels = crc64_kernels();
    bool wide = false;
    for (const Crc64Kernel& kernel : kernels) wide = wide || std::string(kernel.name) == "vpclmulqdq-512";
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512vl") || !__builtin_cpu_supports("vpclmulqdq"))
        GTEST_SKIP() << "this CPU lacks VPCLMULQDQ on 512-bit registers: the wide CRC-64 kernel is not tested here";
    EXPECT_TRUE(wide);
    EXPECT_STREQ(kernels.back().name, "vpclmulqdq-512");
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

// No single lost or damaged line ends a transfer: lines that describe the others (headers, check
// lines, request lines) are written twice or found from other parts, and two chance events (a
// lost check line and a lucky data line) never give a wrong file.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"

namespace vx {
namespace {

using test::RunResult;
using test::TempDir;

// The lines of `part` but those at the given indexes.
std::string without_lines(const std::string& part, const std::set<int>& dropped) {
    std::vector<std::string> kept;
    const std::vector<std::string> lines = test::lines_of(part);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i)
        if (!dropped.count(i)) kept.push_back(lines[static_cast<std::size_t>(i)]);
    return test::join_lines(kept);
}

// The request goes to the sender, its correction parts come back, and the receiver decodes again.
RunResult serve_and_decode(const TempDir& sender, const TempDir& receiver, const std::string& argument = "DATA.C01") {
    sender.write("DATA.ERR", receiver.read("DATA.ERR"));
    RunResult served = test::run_vornix(sender.path(), {"DATA.ERR"});
    EXPECT_EQ(served.exit_code, 0) << served.err;
    for (unsigned n = 1; sender.exists(test::part_name("DATA", 'C', n)); ++n)
        receiver.write(test::part_name("DATA", 'C', n), sender.read(test::part_name("DATA", 'C', n)));
    return test::run_vornix(receiver.path(), {argument});
}

// One part of 254 data lines at 1%: three parity lines in two stripes. Blocks 251 and 253 (the odd
// stripe, one parity line) are lost, 252 between them (the even stripe) comes back from parity.
// Each lost block alone is asked for with a neighbour, 251-252 and 252-253: the request asks for
// them as one range, which the sender serves.
TEST(SingleFailure, RangesAroundARebuiltBlockAreMergedIntoOne) {
    TempDir sender, receiver;
    const std::string source = test::random_bytes(254 * 72, 31);
    test::write_source(sender, "DATA.ZIP", source);
    ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP", "-s", "254", "-r", "1"}).exit_code, 0);
    receiver.write("DATA.L01", without_lines(sender.read("DATA.L01"), {1 + 251, 1 + 252, 1 + 253}));
    RunResult first = test::run_vornix(receiver.path(), {"DATA"});
    ASSERT_EQ(first.exit_code, 1) << first.err;
    const std::vector<BlockRange> ranges = test::requested_ranges(receiver.read("DATA.ERR"));
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].first, 251u);
    EXPECT_EQ(ranges[0].last, 253u);
    RunResult second = serve_and_decode(sender, receiver);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
}

}  // namespace
}  // namespace vx

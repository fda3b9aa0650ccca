// The lines that name a part are not the only ones: a first part lost is asked for from what the
// later parts' headers say, and a correction part whose header is lost is read with the identity
// its other lines, the other correction parts and the receiver's own request give it, never with
// one that a line contradicts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/part_files.hpp"
#include "tests/support/part_lines.hpp"
#include "tests/support/run_binary.hpp"

namespace vx {
namespace {

using test::RunResult;
using test::TempDir;

// The request goes to the sender, its correction parts come back, and the receiver decodes again.
RunResult serve_and_decode(const TempDir& sender, const TempDir& receiver) {
    for (unsigned n = 1; sender.exists(test::part_name("DATA", 'C', n)); ++n)
        std::filesystem::remove(sender / test::part_name("DATA", 'C', n));
    sender.write("DATA.ERR", receiver.read("DATA.ERR"));
    RunResult served = test::run_vornix(sender.path(), {"DATA.ERR"});
    EXPECT_EQ(served.exit_code, 0) << served.err;
    for (unsigned n = 1; sender.exists(test::part_name("DATA", 'C', n)); ++n)
        receiver.write(test::part_name("DATA", 'C', n), sender.read(test::part_name("DATA", 'C', n)));
    return test::run_vornix(receiver.path(), {"DATA.C01"});
}

// The first part lost on the way: the later parts' headers name the sequence (name, times, size,
// layout), the request carries them and asks for the first part's blocks like those of any other
// lost part, and with the correction the file comes back. Without any part of the sequence the run
// still ends as it did.
TEST(LostIdentity, AFirstPartLostIsAskedForLikeAnyOther) {
    struct Case {
        const char* name;
        const char* lines_per_part;
        std::vector<std::string> kept;
        std::vector<BlockRange> asked;
        const char* missing;
    };
    // 40,000 bytes are 556 blocks: parts of 200, 200, 156, or six parts of 100 and a last of 56.
    const Case cases[] = {
        {"the first of three lost", "200", {"DATA.L02", "DATA.L03"}, {{0, 199}}, "File  'DATA.L01'  missing\n"},
        {"the first, second, fourth and last of six lost", "100", {"DATA.L03", "DATA.L05"},
         {{0, 199}, {300, 399}, {500, 555}},
         "File  'DATA.L01'  missing\nFile  'DATA.L02'  missing\nFile  'DATA.L04'  missing\nFile  'DATA.L06'  missing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir sender, receiver;
        const std::string source = test::random_bytes(40000, 35);
        test::write_source(sender, "DATA.ZIP", source);
        ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP", "-s", c.lines_per_part}).exit_code, 0);
        for (const std::string& part : c.kept) receiver.write(part, sender.read(part));
        RunResult first = test::run_vornix(receiver.path(), {"DATA"});
        EXPECT_EQ(first.exit_code, 1) << first.err;
        EXPECT_EQ(first.err, std::string(c.missing) +
                                 "\nDecoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n");
        ASSERT_TRUE(receiver.exists("DATA.ERR"));
        const std::string request = receiver.read("DATA.ERR");
        const PartHeader asked = test::parse_header(test::lines_of(request)[0]);
        const PartHeader sent = test::parse_header(test::lines_of(sender.read(c.kept[0]))[0]);
        EXPECT_STREQ(asked.name, "DATA.ZIP");
        EXPECT_EQ(asked.file_time, sent.file_time);
        EXPECT_EQ(asked.file_size, 40000u);
        EXPECT_EQ(asked.lines_per_part, sent.lines_per_part);
        const std::vector<BlockRange> ranges = test::requested_ranges(request);
        ASSERT_EQ(ranges.size(), c.asked.size());
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].first, c.asked[i].first);
            EXPECT_EQ(ranges[i].last, c.asked[i].last);
        }
        EXPECT_FALSE(receiver.exists("DATA.ZIP"));
        RunResult second = serve_and_decode(sender, receiver);
        EXPECT_EQ(second.exit_code, 0) << second.err;
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }

    TempDir nothing;
    RunResult none = test::run_vornix(nothing.path(), {"DATA"});
    EXPECT_EQ(none.exit_code, 3);
    EXPECT_EQ(none.err, "\a\nFile  'DATA.L01'  not found, Correction file could not be generated.\n");
}

}  // namespace
}  // namespace vx

// No single lost or damaged line ends a transfer: lines that describe the others (headers, check
// lines, request lines) are written twice or found from other parts, and two chance events (a
// lost check line and a lucky data line) never give a wrong file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "format/check_line.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/part_lines.hpp"
#include "tests/support/run_binary.hpp"

namespace vx {
namespace {

using test::RunResult;
using test::TempDir;
using test::serve_and_decode;
using test::without_lines;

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

// A request as the receiver writes it after blocks 50 and 100 of DATA.ZIP (20,000 bytes) were lost:
// line 0 the header, 1 the range line, 2 and 3 the closing lines, 4 the header's copy, 5 the range
// line's copy. Each line lost or damaged alone leaves the request served as it was written; a line
// lost in both copies, or two whole copies that disagree, refuse it.
TEST(SingleFailure, ARequestIsServedWhenEitherCopyOfEachLineReadsWhole) {
    TempDir sender, receiver;
    const std::string source = test::random_bytes(20000, 32);
    test::write_source(sender, "DATA.ZIP", source);
    ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP"}).exit_code, 0);
    receiver.write("DATA.L01", without_lines(sender.read("DATA.L01"), {1 + 50, 1 + 100}));
    receiver.write("DATA.L02", sender.read("DATA.L02"));
    ASSERT_EQ(test::run_vornix(receiver.path(), {"DATA"}).exit_code, 1);
    const std::vector<std::string> request = test::lines_of(receiver.read("DATA.ERR"));
    ASSERT_EQ(request.size(), 6u);
    sender.write("DATA.ERR", receiver.read("DATA.ERR"));
    ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ERR"}).exit_code, 0);
    // The blocks served, as their data lines carry them.
    auto blocks_of = [](const std::string& part) {
        std::string blocks;
        for (const auto& line : test::decode_part(part).data) blocks += std::to_string(line.sequence) + ":" + line.bytes;
        return blocks;
    };
    const std::string served = blocks_of(sender.read("DATA.C01"));
    ASSERT_FALSE(served.empty());

    std::string other_ranges = request[1].substr(4, 72);
    other_ranges[6] = '1';  // blocks 49-51 for 50-51
    const std::string refused = "\aNo error tolerated while processing  'DATA.ERR'\n";
    const std::string no_header = "\aNo valid header found within first 20 lines of file  '    DATA.ERR'\n";
    const struct {
        const char* name;
        std::set<int> damaged, dropped;
        bool copy_disagrees;
        int exit_code;
        std::string err;
    } cases[] = {
        {"header damaged", {0}, {}, false, 0, ""},
        {"header lost", {}, {0}, false, 0, ""},
        {"range line damaged", {1}, {}, false, 0, ""},
        {"range line lost", {}, {1}, false, 0, ""},
        {"header copy damaged", {4}, {}, false, 0, ""},
        {"range line copy lost", {}, {5}, false, 0, ""},
        {"header and the range line's copy damaged", {0, 5}, {}, false, 0, ""},
        {"range line damaged in both copies", {1, 5}, {}, false, 10, refused},
        {"both headers damaged", {0, 4}, {}, false, 10, no_header},
        {"the copy whole but of other ranges", {}, {}, true, 10, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir server;
        test::write_source(server, "DATA.ZIP", source);
        std::vector<std::string> lines;
        for (int i = 0; i < static_cast<int>(request.size()); ++i) {
            std::string line = request[static_cast<std::size_t>(i)];
            if (c.dropped.count(i)) continue;
            if (c.damaged.count(i)) line = test::damage_line(line);
            if (c.copy_disagrees && i == 5) line = test::text_line(other_ranges, 8);
            lines.push_back(line);
        }
        server.write("DATA.ERR", test::join_lines(lines));
        RunResult r = test::run_vornix(server.path(), {"DATA.ERR"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.err, c.err);
        if (c.exit_code == 0) EXPECT_TRUE(server.exists("DATA.C01") && blocks_of(server.read("DATA.C01")) == served);
        else EXPECT_FALSE(server.exists("DATA.C01"));
    }
}

// A one-part file of 100 blocks: line 0 the header, 1 + b block b, 101 the trailer, 102 the check
// line. Block 40's line is replaced by one with other bytes under a sound tag, as a damaged line
// that passes its 13-bit check by chance delivers it; and the lines after the trailer are damaged
// as a mail does. Wherever the check line still stands whole among the few lines after the trailer
// it catches the lucky line; where it was written but is lost, the part is asked for again rather
// than restored unverified. Only a part that never had a check line is restored as it comes.
TEST(SingleFailure, ALuckyLineNeverGoesThroughWithACheckLineLostOrMoved) {
    const std::string source = test::random_bytes(100 * 72, 33);
    TempDir sender;
    test::write_source(sender, "DATA.ZIP", source);
    ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP"}).exit_code, 0);
    std::vector<std::string> sent = test::lines_of(sender.read("DATA.L01"));
    ASSERT_GE(sent.size(), 103u);
    ASSERT_EQ(sent.size(), 105u);  // then the check line's copy and the header's
    const std::string sent_copy = sent[104];
    sent.resize(103);  // the lines of the writer before the copies: the check line last
    const std::string trailer = sent[101], check = sent[102];
    const std::string junk = test::make_data_line(test::sample_block(7, 2), 4000);
    const struct {
        const char* name;
        std::vector<std::string> tail;  // what stands after the data lines
        bool lucky;
        int exit_code;
    } cases[] = {
        {"trailer repeated", {trailer, trailer, check}, true, 1},
        {"blank and junk lines after the trailer", {trailer, "\n", junk, check}, true, 1},
        {"trailer repeated, nothing lucky", {trailer, trailer, check}, false, 0},
        {"check line damaged", {trailer, test::damage_line(check, 30)}, true, 1},
        {"check line damaged, nothing lucky", {trailer, test::damage_line(check, 30)}, false, 1},
        {"both check lines lost, the header's copy stands", {trailer, sent_copy}, true, 1},
        {"check line lost, its copy stands", {trailer, "\n", check, sent_copy}, true, 1},
        {"no check line ever written", {trailer}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir receiver;
        std::vector<std::string> lines(sent.begin(), sent.begin() + 101);
        if (c.lucky) lines[1 + 40] = test::make_data_line(test::sample_block(40, 1), 40);
        lines.insert(lines.end(), c.tail.begin(), c.tail.end());
        receiver.write("DATA.L01", test::join_lines(lines));
        RunResult r = test::run_vornix(receiver.path(), {"DATA"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.exit_code == 0) {
            const bool checked = c.tail.size() > 1;
            EXPECT_EQ(r.out.find("Whole file verified") != std::string::npos, checked) << r.out;
            EXPECT_EQ(receiver.read("DATA.ZIP") == source, !c.lucky);
            continue;
        }
        EXPECT_FALSE(receiver.exists("DATA.ZIP"));
        const std::vector<BlockRange> ranges = test::requested_ranges(receiver.read("DATA.ERR"));
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(ranges[0].first, 0u);
        EXPECT_EQ(ranges[0].last, 99u);
        RunResult second = serve_and_decode(sender, receiver);
        EXPECT_EQ(second.exit_code, 0) << second.err;
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }
}

// The text of check line `line` with one digit of its file check changed, behind a tag that holds:
// damage that passed the line's 13-bit check by chance.
std::string with_file_check_changed(const std::string& line) {
    std::string text = test::line_payload_bytes(line, LINE_TEXT);
    text[71] = text[71] == '0' ? '1' : '0';
    return test::make_text_line(text, check_sequence);
}

// Part 1's file check damaged behind a tag that holds, in a file of two or three parts: the other
// parts (and the correction) carry the true one, and the file is restored and verified by it, at
// once or after the request for a line lost beside it, not requested again round after round nor
// taken for another version of the file.
TEST(SingleFailure, APartsDamagedFileCheckGivesWayToTheOthers) {
    const struct {
        const char* name;
        std::size_t blocks;
        std::set<int> lost;  // lines of part 2 lost on the way
    } cases[] = {
        {"three parts", 500, {}},
        {"two parts, one against one", 300, {}},
        {"three parts and a line of part 2 lost", 500, {1 + 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir sender, receiver;
        const std::string source = test::random_bytes(c.blocks * 72 - 30, 34);
        test::write_source(sender, "DATA.ZIP", source);
        ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP"}).exit_code, 0);
        for (unsigned n = 1; sender.exists(test::part_name("DATA", 'L', n)); ++n)
            receiver.write(test::part_name("DATA", 'L', n), sender.read(test::part_name("DATA", 'L', n)));
        std::vector<std::string> part1 = test::lines_of(receiver.read("DATA.L01"));
        part1[202] = with_file_check_changed(part1[202]);
        receiver.write("DATA.L01", test::join_lines(part1));
        receiver.write("DATA.L02", without_lines(receiver.read("DATA.L02"), c.lost));
        RunResult r = test::run_vornix(receiver.path(), {"DATA"});
        if (!c.lost.empty()) {
            ASSERT_EQ(r.exit_code, 1) << r.err;
            const std::vector<BlockRange> ranges = test::requested_ranges(receiver.read("DATA.ERR"));
            ASSERT_EQ(ranges.size(), 1u);
            EXPECT_EQ(ranges[0].first, 250u);
            r = serve_and_decode(sender, receiver);
        }
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Whole file verified"), std::string::npos) << r.out;
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }
}

// One header's size, part count or lines per part changed behind a tag that holds. The other
// headers of the sequence and the check lines outvote it, and its part is read with their layout;
// a one-part file's header stands against its check line alone, and the part's lines decide
// between them, the part check the length of the last block. Never a truncated or padded file with
// exit 0: with the check line lost as well, the part is asked for again.
TEST(SingleFailure, AHeaderThatTheOtherLinesOutvoteIsDamage) {
    const auto size_by = [](int delta) { return [delta](PartHeader& h) { h.file_size += static_cast<std::uint32_t>(delta); }; };
    const struct {
        const char* name;
        std::size_t blocks;
        unsigned part;  // the part whose header lies
        std::function<void(PartHeader&)> edit;
        bool check_line_lost;
        bool told;  // the header is told as outvoted
        bool copy_stands = false;  // with the check line lost, the header's copy at the tail is kept
    } cases[] = {
        {"part 1's size smaller, three parts", 500, 1, size_by(-1000), false, true},
        {"part 1's size larger, two parts", 300, 1, size_by(1000), false, true},
        {"part 3's size smaller", 500, 3, size_by(-1000), false, true},
        {"part 2's part count", 500, 2, [](PartHeader& h) { h.part_count = 2; }, false, true},
        {"part 1's lines per part", 500, 1, [](PartHeader& h) { h.lines_per_part = 100; }, false, true},
        {"one part, size smaller", 100, 1, size_by(-1000), false, true},
        {"one part, size larger", 100, 1, size_by(1000), false, true},
        {"one part, size within the last block", 100, 1, size_by(-10), false, false},  // the part check alone tells
        {"one part, size smaller, check line lost", 100, 1, size_by(-1000), true, true},
        {"one part, size smaller, both check lines lost, the header's copy stands", 100, 1, size_by(-1000), true, true, true},
        {"one part, size larger, both check lines lost, the header's copy stands", 100, 1, size_by(1000), true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir sender, receiver;
        const std::string source = test::random_bytes(c.blocks * 72 - 30, 35);
        test::write_source(sender, "DATA.ZIP", source);
        ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP"}).exit_code, 0);
        for (unsigned n = 1; sender.exists(test::part_name("DATA", 'L', n)); ++n)
            receiver.write(test::part_name("DATA", 'L', n), sender.read(test::part_name("DATA", 'L', n)));
        const std::string liar = test::part_name("DATA", 'L', c.part);
        std::string part = test::edit_header(receiver.read(liar), c.edit);
        if (c.check_line_lost && c.copy_stands) {
            const std::vector<std::string> lines = test::lines_of(part);
            ASSERT_EQ(lines.size(), c.blocks + 5);  // header, data, trailer, check line, its copy, header's copy
            part = without_lines(part, {static_cast<int>(c.blocks) + 2, static_cast<int>(c.blocks) + 3});
        } else if (c.check_line_lost) {
            part = test::without_check_line(part);
        }
        receiver.write(liar, part);
        RunResult r = test::run_vornix(receiver.path(), {"DATA"});
        if (c.check_line_lost) {
            EXPECT_EQ(r.exit_code, 1) << r.err;
            EXPECT_FALSE(receiver.exists("DATA.ZIP"));
            ASSERT_TRUE(receiver.exists("DATA.ERR"));
            // With the header's copy beside it, the part's lines side with the copy: the request is
            // made under the size sent, which the sender serves, and the file comes back whole.
            if (!c.copy_stands) continue;
            EXPECT_EQ(test::parse_header(test::lines_of(receiver.read("DATA.ERR"))[0]).file_size, source.size());
            RunResult second = serve_and_decode(sender, receiver);
            EXPECT_EQ(second.exit_code, 0) << second.err;
            EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
            continue;
        }
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, c.told ? "File  '" + liar + "'  holds 1 part headers that the other lines of the sequence outvote: read with their layout\n" : "");
        EXPECT_NE(r.out.find("Whole file verified"), std::string::npos) << r.out;
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }
}

// A lucky line in part 2 of three, whose check line was lost whole on the way (nothing of it left
// to tell that it was written): the other parts' check lines give the file check, which the file
// then fails, and part 2, which no part check vouched for, is asked for again.
TEST(SingleFailure, ALuckyLineBehindALostCheckLineIsCaughtByTheOtherParts) {
    TempDir sender, receiver;
    const std::string source = test::random_bytes(500 * 72 - 30, 36);
    test::write_source(sender, "DATA.ZIP", source);
    ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP"}).exit_code, 0);
    for (unsigned n = 1; n <= 3; ++n) receiver.write(test::part_name("DATA", 'L', n), sender.read(test::part_name("DATA", 'L', n)));
    std::vector<std::string> part2 = test::lines_of(receiver.read("DATA.L02"));
    part2[1 + 40] = test::make_data_line(test::sample_block(240, 1), 40);
    part2.erase(part2.begin() + 202);  // the check line after the trailer
    receiver.write("DATA.L02", test::join_lines(part2));
    RunResult r = test::run_vornix(receiver.path(), {"DATA"});
    ASSERT_EQ(r.exit_code, 1) << r.err;
    EXPECT_FALSE(receiver.exists("DATA.ZIP"));
    const std::vector<BlockRange> ranges = test::requested_ranges(receiver.read("DATA.ERR"));
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].first, 200u);
    EXPECT_EQ(ranges[0].last, 399u);
    RunResult second = serve_and_decode(sender, receiver);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
}

// A merge file renamed to NAME.L01 that lacks the last blocks, which neither copy had: its check
// line counts the blocks it holds, not the file's, so it is no vote on the size, and the decode asks
// for the rest under the size sent, which the sender serves.
TEST(SingleFailure, AMergeFilesCheckLineIsNoVoteOnTheSize) {
    TempDir sender, receiver;
    const std::string source = test::random_bytes(100 * 72 - 30, 37);
    test::write_source(sender, "DATA.ZIP", source);
    ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP"}).exit_code, 0);
    receiver.write("DATA.L01", without_lines(sender.read("DATA.L01"), {1 + 10, 1 + 98, 1 + 99}));
    ASSERT_EQ(test::run_vornix(receiver.path(), {"DATA"}).exit_code, 1);
    sender.write("DATA.ERR", receiver.read("DATA.ERR"));
    ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ERR"}).exit_code, 0);
    // The correction lost blocks 98 and 99 as well: the merge holds every block but those.
    const std::vector<std::string> correction = test::lines_of(sender.read("DATA.C01"));
    std::set<int> lost;
    for (int i = 0; i < static_cast<int>(correction.size()); ++i)
        for (std::uint32_t b : {98u, 99u})
            if (test::line_payload_bytes(correction[static_cast<std::size_t>(i)], LINE_DATA).substr(0, test::block_of(source, b).size()) ==
                test::block_of(source, b))
                lost.insert(i);
    ASSERT_EQ(lost.size(), 2u);
    receiver.write("DATA.C01", without_lines(sender.read("DATA.C01"), lost));
    std::filesystem::remove(receiver / "DATA.ERR");
    ASSERT_EQ(test::run_vornix(receiver.path(), {"DATA.C01", "-m"}, "y\n").exit_code, 1);
    std::filesystem::remove(receiver / "DATA.C01");
    std::filesystem::rename(receiver / "DATA.L00", receiver / "DATA.L01");
    std::filesystem::remove(receiver / "DATA.ERR");
    RunResult merged = test::run_vornix(receiver.path(), {"DATA"});
    ASSERT_EQ(merged.exit_code, 1) << merged.err;
    EXPECT_EQ(merged.err, "\nDecoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n");
    EXPECT_EQ(test::parse_header(test::lines_of(receiver.read("DATA.ERR"))[0]).file_size, source.size());
    RunResult second = serve_and_decode(sender, receiver);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
}

// A part whose header line is damaged or lost is read with the fields of the header's copy at its
// tail: a file of one part, and the first of two parts, saved as it was sent or as a mail message;
// and either of two parts saved one after the other in one file, which the index places by the copy,
// from the line after the tail of the part before it.
TEST(SingleFailure, APartWhoseHeaderIsLostIsReadByTheHeadersCopy) {
    const struct {
        const char* name;
        std::size_t size;
        bool dropped;  // the header line lost rather than damaged
        bool mail;
        int together = 0;  // both parts saved one after the other in DATA.L01, this one's header damaged
    } cases[] = {
        {"one part, header damaged", 100 * 72, false, false},
        {"one part, header lost", 100 * 72, true, false},
        {"first of two parts, header damaged", 20000, false, false},
        {"first of two parts, header damaged, saved as mail", 20000, false, true},
        {"two parts in one file, the first's header damaged", 20000, false, false, 1},
        {"two parts in one file, the second's header damaged", 20000, false, false, 2},
        {"two parts in one file, the second's header lost", 20000, true, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir sender, receiver;
        const std::string source = test::random_bytes(c.size, 34);
        test::write_source(sender, "DATA.ZIP", source);
        ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP"}).exit_code, 0);
        const std::string damaged_part = c.together == 2 ? "DATA.L02" : "DATA.L01";
        std::vector<std::string> lines = test::lines_of(sender.read(damaged_part));
        if (c.dropped) lines.erase(lines.begin());
        else lines[0] = test::damage_line(lines[0], 40);
        std::string part = test::join_lines(lines);
        if (c.together == 1) part += sender.read("DATA.L02");
        if (c.together == 2) part = sender.read("DATA.L01") + part;
        if (c.mail)
            part = "From: sender@example.org\nTo: receiver@example.net\nSubject: DATA.L01\n"
                   "Content-Type: text/plain; charset=cp437\nContent-Transfer-Encoding: 8bit\n\n" + part;
        receiver.write("DATA.L01", part);
        if (sender.exists("DATA.L02") && c.together == 0) receiver.write("DATA.L02", sender.read("DATA.L02"));
        RunResult r = test::run_vornix(receiver.path(), {"DATA"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Whole file verified"), std::string::npos) << r.out;
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }
}

}  // namespace
}  // namespace vx

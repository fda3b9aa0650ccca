// Decoding parts that carry parity lines: lost blocks rebuilt where a stripe has parity enough, the
// rest requested as before, with a correction and in a merge.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "format/check_line.hpp"
#include "format/line_codec.hpp"
#include "format/parity.hpp"
#include "format/reencoding.hpp"
#include "tests/support/mail_text.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"
#include "tests/support/utf8_text.hpp"
#include "tests/support/messages.hpp"

namespace vx {
namespace {

using test::ends_with;
using test::RunResult;
using test::TempDir;

// 20,000 bytes, 278 blocks: DATA.L01 holds blocks 0-199 with 10 parity lines, DATA.L02 blocks
// 200-277 with 4. In DATA.L01 line 0 is the header, line 1 + b block b, 201 the trailer, 202 the
// check line, 203 and 214 the layout lines, 204-213 the parity lines, 215 the check line's copy and
// 216 the header's.
constexpr int trailer = 201, check_line = 202, first_layout = 203, first_parity = 204, check_copy = 215;

struct Sent {
    TempDir sender;
    std::string source = test::random_bytes(20000, 21);
    explicit Sent(const std::string& percent = "5") {
        sender.write("DATA.ZIP", source);
        EXPECT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP", "-r", percent}).exit_code, 0);
    }
};

// What the mail does to one part: lines dropped, lines damaged (by their index in the part as sent).
struct Damage {
    std::set<int> dropped;
    std::set<int> damaged;
};

std::string damaged(const std::string& part, const Damage& d) {
    std::vector<std::string> kept;
    const std::vector<std::string> lines = test::lines_of(part);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (d.dropped.count(i)) continue;
        kept.push_back(d.damaged.count(i) ? test::damage_line(lines[static_cast<std::size_t>(i)]) : lines[static_cast<std::size_t>(i)]);
    }
    return test::join_lines(kept);
}

std::set<int> block_lines(int first, int count, int step = 1) {
    std::set<int> lines;
    for (int n = 0; n < count; ++n) lines.insert(1 + first + n * step);
    return lines;
}

std::string rebuilt_line(int blocks) {
    return std::to_string(blocks) + (blocks == 1 ? " block rebuilt" : " blocks rebuilt") + " from parity lines.\n";
}

TEST(ParityDecode, LostLinesComeBackWhereTheStripeHasParityEnough) {
    struct Case {
        const char* name;
        Damage first_part;
        int rebuilt;  // or -1: a request instead
    };
    const Case cases[] = {
        {"nothing lost", {}, 0},
        {"one block", {block_lines(57, 1), {}}, 1},
        {"as many blocks as parity lines, spread", {block_lines(3, 10, 19), {}}, 10},
        {"as many in one stretch", {block_lines(120, 10), {}}, 10},
        {"the first and the last block", {{1, 200}, {}}, 2},
        {"one more than parity lines", {block_lines(3, 11, 17), {}}, -1},
        {"a damaged parity line is dropped, the others suffice", {block_lines(10, 9), {first_parity + 4}}, 9},
        {"a damaged parity line leaves too few", {block_lines(10, 10), {first_parity + 4}}, -1},
        {"damaged data lines count as lost", {{}, {5, 6, 150}}, 3},
        {"the first layout line lost", {{first_layout, 30, 31}, {}}, 2},
        {"both layout lines lost", {{first_layout, first_parity + 10, 30}, {}}, -1},
        {"the check line lost, a spare parity line confirms the rebuild", {{check_line, 30}, {}}, 1},
        {"the check line's copy stands in for it", {{check_line, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, {}}, 10},
        {"both check lines lost and no parity line to spare",
         {{check_line, check_copy, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, {}}, -1},
        {"the trailer lost", {{trailer, 30}, {}}, 1},
        {"the trailer and the check line lost", {{trailer, check_line, 30}, {}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sent sent;
        TempDir receiver;
        receiver.write("DATA.L01", damaged(sent.sender.read("DATA.L01"), c.first_part));
        receiver.write("DATA.L02", sent.sender.read("DATA.L02"));
        RunResult run = test::run_vornix(receiver.path(), {"DATA"});
        if (c.rebuilt < 0) {
            EXPECT_EQ(run.exit_code, 1) << run.err;
            EXPECT_TRUE(receiver.exists("DATA.ERR"));
            EXPECT_FALSE(receiver.exists("DATA.ZIP"));
            EXPECT_EQ(run.out.find("rebuilt"), std::string::npos);
            continue;
        }
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(receiver.files(), (std::vector<std::string>{"DATA.L01", "DATA.L02", "DATA.ZIP"}));
        EXPECT_EQ(receiver.read("DATA.ZIP"), sent.source);
        if (c.rebuilt > 0) EXPECT_TRUE(ends_with(run.out, rebuilt_line(c.rebuilt))) << run.out;
        else EXPECT_EQ(run.out.find("rebuilt"), std::string::npos);
    }
}

// A part saved as a mail message whose body has the transfer encoding given.
std::string message(const std::string& encoding, const std::string& body) {
    return "From: sender@example.org\nTo: receiver@example.net\nSubject: DATA\nMIME-Version: 1.0\n"
           "Content-Type: text/plain; charset=cp437\nContent-Transfer-Encoding: " +
           encoding + "\n\n" + body;
}

// However the parts are saved: each in a file of its own, one after the other in one file, as mail
// messages, re-encoded as UTF-8 or in one mailbox, every part's lost lines come back from its own
// parity lines.
TEST(ParityDecode, LostLinesComeBackHoweverThePartsAreSaved) {
    using Files = std::vector<std::string>;  // DATA.L01, DATA.L02, ...
    const struct {
        const char* name;
        Files (*files)(const std::string& l01, const std::string& l02);
    } cases[] = {
        {"a file for each part", [](const std::string& a, const std::string& b) { return Files{a, b}; }},
        {"both parts in one file", [](const std::string& a, const std::string& b) { return Files{a + b}; }},
        {"messages, 8bit",
         [](const std::string& a, const std::string& b) { return Files{message("8bit", a), message("8bit", b)}; }},
        {"messages, quoted-printable",
         [](const std::string& a, const std::string& b) {
             return Files{message("quoted-printable", test::quoted_printable(a)),
                          message("quoted-printable", test::quoted_printable(b))};
         }},
        {"messages, base64",
         [](const std::string& a, const std::string& b) {
             return Files{message("base64", test::base64(a)), message("base64", test::base64(b))};
         }},
        {"re-encoded as UTF-8 from code page 437",
         [](const std::string& a, const std::string& b) {
             return Files{test::reencoded(a, READING_CP437), test::reencoded(b, READING_CP437)};
         }},
        {"re-encoded as UTF-8 from Latin-1, every other line",
         [](const std::string& a, const std::string& b) {
             auto odd = [](std::size_t i) { return i % 2 ? static_cast<int>(READING_LATIN1) : -1; };
             return Files{test::reencoded_lines(a, odd), test::reencoded_lines(b, odd)};
         }},
        {"one mailbox",
         [](const std::string& a, const std::string& b) {
             const std::string from = "From sender@example.org Mon Jun 10 10:00:00 2024\n";
             return Files{from + message("8bit", a) + "-- \nA footer.\n\n" + from + message("8bit", b)};
         }},
    };
    // At 5% the parts have 10 and 4 parity lines, at 50% 100 and 39: more than the 20 lines that a
    // reader looks through for the next part's header.
    for (const char* percent : {"5", "50"}) {
        Sent sent(percent);
        // Seven lines of the first part and three of the second.
        const std::string l01 = damaged(sent.sender.read("DATA.L01"), {block_lines(30, 7, 11), {}});
        const std::string l02 = damaged(sent.sender.read("DATA.L02"), {block_lines(5, 3, 20), {}});
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + percent + "%");
            TempDir receiver;
            const Files files = c.files(l01, l02);
            for (std::size_t i = 0; i < files.size(); ++i)
                receiver.write(test::part_name("DATA", 'L', static_cast<unsigned>(i) + 1), files[i]);
            RunResult run = test::run_vornix(receiver.path(), {"DATA"});
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_FALSE(receiver.exists("DATA.ERR"));
            EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == sent.source);
            EXPECT_TRUE(ends_with(run.out, rebuilt_line(10))) << run.out;
        }
    }
}

// Whether `block`, written as data line `sequence`, has a tag that read as a text line's gives the
// check line's value.
bool reads_as_check_tag(const std::uint8_t* block, std::uint16_t sequence) {
    char line[line_buffer_size] = {};
    std::memcpy(line + 4, block, line_payload);
    encode_line(LINE_DATA, line, sequence);
    return decode_line(LINE_TEXT, line) == check_sequence;
}

// One line in about 65,536 bears a tag that also reads as the check line's: a data line so written
// is no check line, nor is a parity line. Such lines are made by trying one block of the first part
// until the data line, or the first parity line, comes out so.
TEST(ParityDecode, ALineWhoseTagAlsoReadsAsTheCheckLinesIsNoCheckLine) {
    const struct {
        const char* name;
        bool parity_line;  // the first parity line reads so, or else data line 50
        Damage first_part;
        int rebuilt;
    } cases[] = {
        {"a data line, one other lost", false, {block_lines(120, 1), {}}, 1},
        {"the first parity line, needed with every other", true, {block_lines(30, 10, 13), {}}, 10},
    };
    const StripeLayout layout = make_stripe_layout(200, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = test::random_bytes(20000, 21);
        auto* bytes = reinterpret_cast<std::uint8_t*>(source.data());
        std::mt19937 rng(5);
        std::uint8_t* tried = bytes + (c.parity_line ? 0 : 50 * line_payload);
        bool found = false;
        for (int attempt = 0; attempt < (1 << 22) && !found; ++attempt) {
            for (int i = 0; i < line_payload; ++i) tried[i] = static_cast<std::uint8_t>(rng());
            if (!c.parity_line) {
                found = reads_as_check_tag(tried, 50);
                continue;
            }
            std::vector<std::uint8_t> parity(static_cast<std::size_t>(layout.parity_lines) * block_bytes);
            for (int b = 0; b < 200; ++b) add_to_parity(parity.data(), layout, b, bytes + b * line_payload);
            found = reads_as_check_tag(parity.data(), parity_sequence(200, 0));
        }
        ASSERT_TRUE(found);
        TempDir sender, receiver;
        sender.write("DATA.ZIP", source);
        ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP", "-r", "5"}).exit_code, 0);
        receiver.write("DATA.L01", damaged(sender.read("DATA.L01"), c.first_part));
        receiver.write("DATA.L02", sender.read("DATA.L02"));
        RunResult run = test::run_vornix(receiver.path(), {"DATA"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
        EXPECT_TRUE(ends_with(run.out, rebuilt_line(c.rebuilt))) << run.out;
    }
}

std::set<int> joined(std::set<int> a, const std::set<int>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// A part of 300 data lines at 5% has two stripes: the even blocks with 8 parity lines, the odd ones
// with 7. Each stripe is rebuilt on its own: one that lost more lines than it has parity lines has
// those blocks asked for, and only those, while the other's come back.
TEST(ParityDecode, EachStripeIsRebuiltOnItsOwn) {
    const struct {
        const char* name;
        std::set<int> lost;          // lines of DATA.L01
        int rebuilt;
        std::vector<int> requested;  // lone blocks, each asked for with the block after it
    } cases[] = {
        {"each stripe loses as many as its parity lines", joined(block_lines(10, 8, 30), block_lines(11, 7, 40)), 15, {}},
        {"the even stripe loses one more", joined(block_lines(10, 9, 30), block_lines(25, 3, 60)), 3,
         {10, 40, 70, 100, 130, 160, 190, 220, 250}},
    };
    const std::string source = test::random_bytes(25000, 23);  // 348 blocks: parts of 300 and 48
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir sender, receiver;
        test::write_source(sender, "DATA.ZIP", source);
        ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP", "-s", "300", "-r", "5"}).exit_code, 0);
        receiver.write("DATA.L01", damaged(sender.read("DATA.L01"), {c.lost, {}}));
        receiver.write("DATA.L02", sender.read("DATA.L02"));
        RunResult first = test::run_vornix(receiver.path(), {"DATA"});
        EXPECT_TRUE(ends_with(first.out, rebuilt_line(c.rebuilt))) << first.out;
        if (c.requested.empty()) {
            EXPECT_EQ(first.exit_code, 0) << first.err;
            EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
            continue;
        }
        ASSERT_EQ(first.exit_code, 1) << first.err;
        const std::vector<BlockRange> ranges = test::requested_ranges(receiver.read("DATA.ERR"));
        ASSERT_EQ(ranges.size(), c.requested.size());
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].first, static_cast<std::uint32_t>(c.requested[i])) << "range " << i;
            EXPECT_EQ(ranges[i].last, static_cast<std::uint32_t>(c.requested[i]) + 1) << "range " << i;
        }
        sender.write("DATA.ERR", receiver.read("DATA.ERR"));
        ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ERR"}).exit_code, 0);
        receiver.write("DATA.C01", sender.read("DATA.C01"));
        RunResult second = test::run_vornix(receiver.path(), {"DATA.C01"});
        EXPECT_EQ(second.exit_code, 0) << second.err;
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
        EXPECT_TRUE(ends_with(second.out, rebuilt_line(c.rebuilt))) << second.out;
    }
}

// The layout line of a part of `n` data lines at 5%, re-encoded as UTF-8 from Latin-1, also maps
// back through code page 437, which is tried first, to a line whose tag reads as a data line that
// numbers one of the parity lines a part of n lines could have at 50%. Its text is ASCII, so only
// its tag tells.
bool layout_also_reads_as_a_parity_line(int n) {
    char line[line_buffer_size] = {};
    format_stripe_layout_text(line + 4, make_stripe_layout(n, 5));
    encode_line(LINE_TEXT, line, stripe_layout_sequence);
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x80) continue;
        const int mapped = byte_of(READING_CP437, static_cast<char32_t>(byte));  // Latin-1 byte b is U+00b
        if (mapped < 0) return false;
        line[i] = static_cast<char>(mapped);
    }
    const int value = decode_line(LINE_DATA, line);
    const int step = (value - n - 1 + 8192) & 8191;
    return value < 8192 && step % 2 == 0 && step / 2 < parity_line_count(n, max_parity_percent);
}

// A line re-encoded as UTF-8 reads as the first mapping back whose tag holds where it stands: the
// layout line by its own tag, even when a reading tried before it looks like a parity line.
TEST(ParityDecode, AReencodedLayoutLineReadsAsItsOwnTagSays) {
    int n = 10;
    while (n <= 8192 && !layout_also_reads_as_a_parity_line(n)) ++n;
    ASSERT_LE(n, 8192);
    SCOPED_TRACE(std::to_string(n) + " lines per part");
    TempDir sender, receiver;
    const std::string source = test::random_bytes(static_cast<std::size_t>(n) * 72, 29);
    test::write_source(sender, "DATA.ZIP", source);
    ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP", "-s", std::to_string(n), "-r", "5"}).exit_code, 0);
    receiver.write("DATA.L01", test::reencoded(damaged(sender.read("DATA.L01"), {block_lines(3, 2, 5), {}}), READING_LATIN1));
    RunResult run = test::run_vornix(receiver.path(), {"DATA"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    EXPECT_TRUE(ends_with(run.out, rebuilt_line(2))) << run.out;
}

// A damaged data line whose tag reads as no sequence number at all (a value past 13 bits) is lost
// like any other, and the sound lines after it still count.
TEST(ParityDecode, ALineWhoseTagReadsPastThirteenBitsIsLost) {
    Sent sent;
    std::vector<std::string> lines = test::lines_of(sent.sender.read("DATA.L01"));
    std::string& line = lines[1 + 40];
    // One character changed, found by trying them in turn.
    bool found = false;
    for (int at = 0; at < 76 * 256 && !found; ++at) {
        std::string candidate = line;
        candidate[static_cast<std::size_t>(at / 256)] = static_cast<char>(at % 256);
        if (at % 256 == '\n' || candidate == line) continue;
        char copy[line_buffer_size] = {};
        std::memcpy(copy, candidate.data(), static_cast<std::size_t>(line_length));
        if (decode_line(LINE_DATA, copy) >= 8192) {
            line = candidate;
            found = true;
        }
    }
    ASSERT_TRUE(found);
    TempDir receiver;
    receiver.write("DATA.L01", damaged(test::join_lines(lines), {block_lines(100, 1), {}}));
    receiver.write("DATA.L02", sent.sender.read("DATA.L02"));
    RunResult run = test::run_vornix(receiver.path(), {"DATA"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == sent.source);
    EXPECT_TRUE(ends_with(run.out, rebuilt_line(2))) << run.out;
}

TEST(ParityDecode, TooManyLostLinesAreRequestedAsWithoutParity) {
    Sent with_parity;
    Sent without_parity("0");
    TempDir a, b;
    const Damage lost{block_lines(40, 12, 3), {}};
    a.write("DATA.L01", damaged(with_parity.sender.read("DATA.L01"), lost));
    a.write("DATA.L02", with_parity.sender.read("DATA.L02"));
    b.write("DATA.L01", damaged(without_parity.sender.read("DATA.L01"), lost));
    b.write("DATA.L02", without_parity.sender.read("DATA.L02"));
    ASSERT_EQ(test::run_vornix(a.path(), {"DATA"}).exit_code, 1);
    ASSERT_EQ(test::run_vornix(b.path(), {"DATA"}).exit_code, 1);
    // The same ranges; the request time in the header and in its copy may differ, and so may the
    // encoding time of the two senders' parts, which the closing line names.
    const std::vector<std::string> ra = test::lines_of(a.read("DATA.ERR")), rb = test::lines_of(b.read("DATA.ERR"));
    ASSERT_EQ(ra.size(), rb.size());
    for (std::size_t i = 0; i < ra.size(); ++i) {
        if (ra[i].find(" ERQ") != std::string::npos || ra[i].find("forward to originator") != std::string::npos) continue;
        EXPECT_EQ(ra[i], rb[i]) << "line " << i;
    }
}

// A part read line by line whose trailer is lost: its parity lines must not pass for the blocks
// that follow it, which the next part then could not give.
TEST(ParityDecode, ParityLinesAreNoBlocksWhenTheTrailerIsLost) {
    Sent sent;
    TempDir receiver;
    std::set<int> lost = block_lines(100, 11);
    lost.insert(trailer);
    receiver.write("DATA.L01", damaged(sent.sender.read("DATA.L01"), {lost, {}}));
    receiver.write("DATA.L02", sent.sender.read("DATA.L02"));
    ASSERT_EQ(test::run_vornix(receiver.path(), {"DATA"}).exit_code, 1);
    sent.sender.write("DATA.ERR", receiver.read("DATA.ERR"));
    ASSERT_EQ(test::run_vornix(sent.sender.path(), {"DATA.ERR"}).exit_code, 0);
    receiver.write("DATA.C01", sent.sender.read("DATA.C01"));
    RunResult decoded = test::run_vornix(receiver.path(), {"DATA.C01"});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_EQ(receiver.read("DATA.ZIP"), sent.source);
}

// The primary loses a stretch past its parity; the correction, served with parity, loses lines on
// its way too and rebuilds them from its own.
TEST(ParityDecode, ACorrectionRebuildsFromItsOwnParity) {
    Sent sent;
    TempDir receiver;
    receiver.write("DATA.L01", damaged(sent.sender.read("DATA.L01"), {block_lines(20, 21), {}}));
    receiver.write("DATA.L02", sent.sender.read("DATA.L02"));
    ASSERT_EQ(test::run_vornix(receiver.path(), {"DATA"}).exit_code, 1);

    sent.sender.write("DATA.ERR", receiver.read("DATA.ERR"));
    RunResult served = test::run_vornix(sent.sender.path(), {"DATA.ERR", "-r", "50"});
    ASSERT_EQ(served.exit_code, 0) << served.err;
    // C01: the header, blocks 20 to 40 (sequence numbers 0 to 20), trailer, check line, parity.
    receiver.write("DATA.C01", damaged(sent.sender.read("DATA.C01"), {{2, 9, 15}, {}}));
    RunResult decoded = test::run_vornix(receiver.path(), {"DATA.C01"});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_EQ(receiver.read("DATA.ZIP"), sent.source);
    EXPECT_TRUE(ends_with(decoded.out, rebuilt_line(3))) << decoded.out;
}

// With a correction, each sequence rebuilds its own parts from its own parity lines: the primary's
// first part, and the correction part, which loses lines of its own on the way; decoded or merged.
TEST(ParityDecode, BothSequencesRebuildFromTheirOwnParity) {
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merged" : "decoded");
        Sent sent;
        TempDir receiver;
        receiver.write("DATA.L01", damaged(sent.sender.read("DATA.L01"), {block_lines(60, 6, 7), {}}));
        receiver.write("DATA.L02", damaged(sent.sender.read("DATA.L02"), {block_lines(10, 8), {}}));
        RunResult first = test::run_vornix(receiver.path(), {"DATA"});
        ASSERT_EQ(first.exit_code, 1) << first.err;
        EXPECT_TRUE(ends_with(first.out, rebuilt_line(6))) << first.out;

        sent.sender.write("DATA.ERR", receiver.read("DATA.ERR"));
        ASSERT_EQ(test::run_vornix(sent.sender.path(), {"DATA.ERR", "-r", "50"}).exit_code, 0);
        // C01: the header, blocks 210 to 217 (sequence numbers 0 to 7), trailer, check line, 4 parity lines.
        receiver.write("DATA.C01", damaged(sent.sender.read("DATA.C01"), {{3, 7}, {}}));
        std::filesystem::remove(receiver / "DATA.ERR");
        std::vector<std::string> args{"DATA.C01"};
        if (merge) args.push_back("-m");
        RunResult second = test::run_vornix(receiver.path(), args);
        EXPECT_EQ(second.exit_code, 0) << second.err;
        EXPECT_TRUE(ends_with(second.out, rebuilt_line(8))) << second.out;
        EXPECT_FALSE(receiver.exists("DATA.ERR"));
        if (!merge) {
            EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == sent.source);
            continue;
        }
        TempDir again;
        again.write("DATA.L01", receiver.read("DATA.L00"));
        RunResult decoded = test::run_vornix(again.path(), {"DATA"});
        EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
        EXPECT_TRUE(again.exists("DATA.ZIP") && again.read("DATA.ZIP") == sent.source);
    }
}

// Blocks rebuilt in the primary go into the merge file with the correction's, so that nothing is
// left to request and the merged part decodes whole.
TEST(ParityDecode, MergeWritesRebuiltBlocks) {
    Sent sent;
    TempDir receiver;
    receiver.write("DATA.L01", damaged(sent.sender.read("DATA.L01"), {block_lines(60, 6, 7), {}}));
    receiver.write("DATA.L02", damaged(sent.sender.read("DATA.L02"), {block_lines(10, 8), {}}));
    RunResult first = test::run_vornix(receiver.path(), {"DATA"});
    ASSERT_EQ(first.exit_code, 1);
    sent.sender.write("DATA.ERR", receiver.read("DATA.ERR"));
    ASSERT_EQ(test::run_vornix(sent.sender.path(), {"DATA.ERR"}).exit_code, 0);
    receiver.write("DATA.C01", sent.sender.read("DATA.C01"));
    std::filesystem::remove(receiver / "DATA.ERR");

    RunResult merged = test::run_vornix(receiver.path(), {"DATA.C01", "-m"});
    EXPECT_EQ(merged.exit_code, 0) << merged.err;
    EXPECT_TRUE(ends_with(merged.out, rebuilt_line(6))) << merged.out;
    EXPECT_FALSE(receiver.exists("DATA.ERR"));

    TempDir again;
    again.write("DATA.L01", receiver.read("DATA.L00"));
    RunResult decoded = test::run_vornix(again.path(), {"DATA"});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_EQ(again.read("DATA.ZIP"), sent.source);
}

}  // namespace
}  // namespace vx

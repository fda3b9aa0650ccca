// The lines that name a part are not the only ones: a first part lost is asked for from what the
// later parts' headers say, and a correction part whose header is lost is read with the identity
// its other lines, the other correction parts and the receiver's own request give it, never with
// one that a line contradicts.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/part_files.hpp"
#include "tests/support/part_lines.hpp"
#include "tests/support/run_binary.hpp"

namespace vx {
namespace {

using test::RunResult;
using test::TempDir;
using test::serve_and_decode;
using test::without_lines;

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

// `part` with one character of its line `index` changed: the line keeps its length, not its tag.
std::string with_line_damaged(const std::string& part, int index) {
    std::vector<std::string> lines = test::lines_of(part);
    std::string& line = lines[static_cast<std::size_t>(index)];
    line[20] = line[20] == '#' ? '$' : '#';
    return test::join_lines(lines);
}

// The index of the line after the trailer: the check line, as written.
int check_line_index(const std::string& part) {
    const std::vector<std::string> lines = test::lines_of(part);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(4, 10, " VORNIX --") == 0) return static_cast<int>(i) + 1;
    return -1;
}

// A correction part whose header is damaged is read with the identity the other lines give: the
// other correction part's header, the receiver's own request (which gives the layout of the parts
// that answer it), the part's own trailer and check line. Parts of 10 lines: DATA.L02 and DATA.L04
// lost, so the request asks for blocks 10-19 and 30-39, which come back as DATA.C01 and DATA.C02.
TEST(LostIdentity, ACorrectionPartWhoseHeaderIsLostIsReadWithItsIdentityFromElsewhere) {
    struct Case {
        const char* name;
        unsigned damaged;       // the correction part whose header is damaged
        bool check_line_lost;   // ... and its check line dropped
        bool request_kept;      // the receiver's request still beside the parts
        const char* typed;
    };
    const Case cases[] = {
        {"the first part's, beside the second part and the request", 1, false, true, "DATA.C01"},
        {"the first part's, with its check line lost: the request places it", 1, true, true, "DATA"},
        {"the first part's, without the request: the second part and its check line", 1, false, false, "DATA.C01"},
        {"the second part's, beside the first part and the request", 2, false, true, "DATA.C01"},
        {"the second part's, with its check line lost: the request places it", 2, true, true, "DATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir sender, receiver;
        const std::string source = test::random_bytes(40 * 72 - 30, 41);  // 40 blocks, 4 parts
        test::write_source(sender, "DATA.ZIP", source);
        ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP", "-s", "10"}).exit_code, 0);
        receiver.write("DATA.L01", sender.read("DATA.L01"));
        receiver.write("DATA.L03", sender.read("DATA.L03"));
        ASSERT_EQ(test::run_vornix(receiver.path(), {"DATA"}).exit_code, 1);
        sender.write("DATA.ERR", receiver.read("DATA.ERR"));
        ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ERR"}).exit_code, 0);
        ASSERT_TRUE(sender.exists("DATA.C02") && !sender.exists("DATA.C03"));
        for (unsigned n = 1; n <= 2; ++n) {
            const std::string name = test::part_name("DATA", 'C', n);
            std::string part = sender.read(name);
            if (n == c.damaged) {
                if (c.check_line_lost) part = without_lines(part, {check_line_index(part)});
                part = with_line_damaged(part, 0);
            }
            receiver.write(name, part);
        }
        if (!c.request_kept) std::filesystem::remove(receiver / "DATA.ERR");
        RunResult run = test::run_vornix(receiver.path(), {c.typed});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "File  'DATA.L02'  missing\nFile  'DATA.L04'  missing\n");
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }
}

// The identity is taken only where every line that carries it agrees: a request beside the parts
// that is not the one the correction answers, or a header of another correction run, contradicts
// the part's own lines, and the part is damage (asked for again, or no header found), never a
// wrong file.
TEST(LostIdentity, ACorrectionPartsIdentityThatALineContradictsIsNotTaken) {
    struct Case {
        const char* name;
        unsigned damaged;
        bool check_line_lost;
        std::vector<BlockRange> forged;  // the request found beside the parts; empty: the true one
        bool older_sibling;              // the other correction part from an earlier run
        int exit_code;
        std::string err;
    };
    const std::string no_header = "\aNo valid header found within first 20 lines of file  '    DATA.C01'\n";
    const std::string asked_again = "File  'DATA.L02'  missing\nFile  'DATA.L04'  missing\n\n"
                                    "Decoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n";
    const Case cases[] = {
        {"a request of other ranges, the check line there", 1, false, {{12, 21}, {30, 39}}, false, 6, no_header},
        {"a request shifted by a block, the check line lost", 2, true, {{10, 19}, {31, 39}}, false, 1,
         "File  'DATA.L02'  missing\n\aNo valid header found within first 20 lines of file  '    DATA.C02'\n"
         "File  'DATA.L04'  missing\n\nDecoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n"},
        {"a request of ranges just as long, the check line lost: the file check fails", 2, true, {{10, 19}, {29, 38}},
         false, 1, asked_again},
        {"the second part of an older run, the check line there", 1, false, {}, true, 6, no_header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir sender, receiver;
        const std::string source = test::random_bytes(40 * 72 - 30, 41);
        test::write_source(sender, "DATA.ZIP", source);
        ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP", "-s", "10"}).exit_code, 0);
        receiver.write("DATA.L01", sender.read("DATA.L01"));
        receiver.write("DATA.L03", sender.read("DATA.L03"));
        ASSERT_EQ(test::run_vornix(receiver.path(), {"DATA"}).exit_code, 1);
        const std::string request = receiver.read("DATA.ERR");
        sender.write("DATA.ERR", request);
        ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ERR"}).exit_code, 0);
        for (unsigned n = 1; n <= 2; ++n) {
            const std::string name = test::part_name("DATA", 'C', n);
            std::string part = sender.read(name);
            if (n == 2 && c.older_sibling) part = test::edit_header(part, [](PartHeader& h) { h.encode_time -= 2; });
            if (n == c.damaged) {
                // Its header's copy lost too, which would give the part's identity from its own lines.
                part = test::as_written_before_copies(part);
                if (c.check_line_lost) part = without_lines(part, {check_line_index(part)});
                part = with_line_damaged(part, 0);
            }
            receiver.write(name, part);
        }
        if (!c.forged.empty()) {
            test::RequestSpec spec;
            const PartHeader asked = test::parse_header(test::lines_of(request)[0]);
            spec.file_time = asked.file_time;
            spec.file_size = asked.file_size;
            spec.lines_per_part = asked.lines_per_part;
            spec.ranges = c.forged;
            receiver.write("DATA.ERR", test::request_text(spec));
        }
        RunResult run = test::run_vornix(receiver.path(), {"DATA.C01"}, "y\n");
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(receiver.exists("DATA.ZIP"));
    }
}

// A correction part carries a copy of its header after its last line (text tag 8188): with the
// header damaged and neither the request nor another part beside it, the copy names the part; a
// copy whose base block the check line contradicts gives no wrong file: the part is asked again.
TEST(LostIdentity, ACorrectionPartWhoseHeaderIsLostIsReadWithItsCopy) {
    struct Case {
        const char* name;
        std::uint32_t copy_base_shift;  // added to the copy's base block
        int exit_code;
        std::string err;
    };
    const Case cases[] = {
        {"the copy agrees with the check line", 0, 0, ""},
        {"the copy gives another base block than the check line: asked for again", 5, 1,
         "\nDecoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir sender, receiver;
        const std::string source = test::random_bytes(20000, 43);
        test::write_source(sender, "DATA.ZIP", source);
        ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ZIP"}).exit_code, 0);
        receiver.write("DATA.L01", without_lines(sender.read("DATA.L01"), {1 + 50, 1 + 120}));
        receiver.write("DATA.L02", sender.read("DATA.L02"));
        ASSERT_EQ(test::run_vornix(receiver.path(), {"DATA"}).exit_code, 1);
        sender.write("DATA.ERR", receiver.read("DATA.ERR"));
        std::filesystem::remove(receiver / "DATA.ERR");
        ASSERT_EQ(test::run_vornix(sender.path(), {"DATA.ERR"}).exit_code, 0);
        ASSERT_FALSE(sender.exists("DATA.C02"));
        std::vector<std::string> lines = test::lines_of(sender.read("DATA.C01"));
        PartHeader copied = test::parse_header(lines[0]);
        copied.base_block += c.copy_base_shift;
        // The writer's own copy, replaced by this one.
        const std::string copy = test::make_text_line(
            test::line_payload_bytes(test::make_header_line(copied, "COR"), LINE_TEXT), header_copy_sequence);
        bool replaced = false;
        for (std::string& line : lines)
            if (line.size() == line_length && test::line_value(line, LINE_TEXT) == header_copy_sequence) {
                line = copy;
                replaced = true;
            }
        ASSERT_TRUE(replaced);
        receiver.write("DATA.C01", with_line_damaged(test::join_lines(lines), 0));
        RunResult run = test::run_vornix(receiver.path(), {"DATA.C01"});
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(receiver.exists("DATA.ZIP"), c.exit_code == 0);
        if (c.exit_code == 0) {
            EXPECT_TRUE(receiver.read("DATA.ZIP") == source);
        }
    }
}

}  // namespace
}  // namespace vx

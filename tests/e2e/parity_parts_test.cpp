// Parity parts written with -p: NAME.P01 ... beside the parts, and the decode that rebuilds from them
// what the parts and their parity lines could not bring, before any request.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "format/layout.hpp"
#include "format/line_codec.hpp"
#include "format/part_parity.hpp"
#include "tests/support/mail_text.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"

namespace vx {
namespace {

using test::RunResult;
using test::TempDir;

std::string part_name(char letter, unsigned number) {
    char name[name_capacity];
    format_part_name(name, "DATA", letter, number);
    return name;
}

// A sender's directory: DATA.ZIP encoded with the options given.
struct Sent {
    TempDir sender;
    std::string source;
    Sent(std::size_t size, const std::vector<std::string>& options, unsigned seed = 41,
         std::uint32_t file_time = test::RequestSpec{}.file_time)
        : source(test::random_bytes(size, seed)) {
        test::write_source(sender, "DATA.ZIP", source, file_time);
        std::vector<std::string> args{"DATA.ZIP"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult run = test::run_vornix(sender.path(), args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
    // Every part and parity part, as sent, into `dir`, less those in `lost`.
    void deliver(const TempDir& dir, const std::set<std::string>& lost = {}) const {
        for (const std::string& name : sender.files())
            if (name != "DATA.ZIP" && !lost.count(name)) dir.write(name, sender.read(name));
    }
};

// `part` with the data lines at the given line offsets dropped, or changed in place.
std::string without_lines(const std::string& part, const std::set<int>& offsets, bool change = false) {
    std::vector<std::string> lines = test::lines_of(part), kept;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const bool hit = i >= 1 && offsets.count(i - 1);
        if (hit && !change) continue;
        kept.push_back(hit ? test::damage_line(lines[static_cast<std::size_t>(i)]) : lines[static_cast<std::size_t>(i)]);
    }
    return test::join_lines(kept);
}

// 17 parts of 14 lines, the last one short.
constexpr std::size_t seventeen_parts = 16 * 14 * 72 + 5 * 72 + 30;

TEST(ParityParts, AnyTwoPartsOfSeventeenComeBackAtTwo) {
    Sent sent(seventeen_parts, {"-s", "14", "-p", "2"});
    ASSERT_TRUE(sent.sender.exists("DATA.L11"));
    ASSERT_FALSE(sent.sender.exists("DATA.L12"));
    for (unsigned a = 1; a <= 17; ++a)
        for (unsigned b = a + 1; b <= 17; ++b) {
            SCOPED_TRACE(part_name('L', a) + " and " + part_name('L', b) + " lost");
            TempDir dir;
            sent.deliver(dir, {part_name('L', a), part_name('L', b)});
            const RunResult run = test::run_vornix(dir.path(), {"DATA"});
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_FALSE(dir.exists("DATA.ERR"));
            EXPECT_EQ(dir.read("DATA.ZIP"), sent.source);
            const int rebuilt = (a == 17 || b == 17) ? 14 + 6 : 28;
            EXPECT_NE(run.out.find(std::to_string(rebuilt) + " blocks rebuilt from parity parts.\n"), std::string::npos)
                << run.out;
        }
}

TEST(ParityParts, AFirstPartLostOrEveryPart) {
    const struct {
        const char* name;
        std::size_t size;
        std::string parity_parts;
        std::set<std::string> lost;
    } cases[] = {
        {"the one part of a file", 2000, "1", {"DATA.L01"}},
        {"the first of three", 3 * 20 * 72, "1", {"DATA.L01"}},
        {"all three at -p 3", 3 * 20 * 72 - 50, "3", {"DATA.L01", "DATA.L02", "DATA.L03"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sent sent(c.size, {"-s", "20", "-p", c.parity_parts});
        TempDir dir;
        sent.deliver(dir, c.lost);
        const RunResult run = test::run_vornix(dir.path(), {"DATA"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(dir.read("DATA.ZIP"), sent.source);
        EXPECT_EQ(run.err.rfind("File  'DATA.L01'  missing\n", 0), 0U) << run.err;
    }
}

// The first part lost, and more than the parity parts can give back: the request, then the
// correction decoded beside the parity parts, with no first part of the primary.
TEST(ParityParts, ACorrectionIsDecodedBesideThem) {
    Sent sent(4 * 20 * 72, {"-s", "20", "-p", "1"});
    TempDir dir;
    sent.deliver(dir, {"DATA.L01", "DATA.L03"});
    const RunResult first = test::run_vornix(dir.path(), {"DATA"});
    ASSERT_EQ(first.exit_code, 1) << first.err;
    const std::vector<BlockRange> asked = test::requested_ranges(dir.read("DATA.ERR"));
    ASSERT_EQ(asked.size(), 2U);  // both lost parts: at every offset two parts lack a line
    sent.sender.write("DATA.ERR", dir.read("DATA.ERR"));
    ASSERT_EQ(test::run_vornix(sent.sender.path(), {"DATA.ERR"}).exit_code, 0);
    dir.write("DATA.C01", sent.sender.read("DATA.C01"));
    std::filesystem::remove(dir / "DATA.ERR");
    // Merged, with no part of the primary, the merge file still opens with its header.
    {
        TempDir merged;
        for (const std::string& name : dir.files()) merged.write(name, dir.read(name));
        const RunResult merge = test::run_vornix(merged.path(), {"DATA.C01", "-m"});
        ASSERT_EQ(merge.exit_code, 1) << merge.err;
        const test::DecodedPart part = test::decode_part(merged.read("DATA.L00"));
        EXPECT_TRUE(part.header_sound);
        EXPECT_EQ(part.kind, "MER");
    }
    const RunResult second = test::run_vornix(dir.path(), {"DATA.C01"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(dir.read("DATA.ZIP"), sent.source);
}

TEST(ParityParts, ThreePartsLostAtTwoAreAskedForAndNothingElse) {
    Sent sent(seventeen_parts, {"-s", "14", "-p", "2"});
    TempDir dir;
    sent.deliver(dir, {"DATA.L02", "DATA.L05", "DATA.L09"});
    const RunResult run = test::run_vornix(dir.path(), {"DATA"});
    ASSERT_EQ(run.exit_code, 1) << run.err;
    const std::vector<BlockRange> asked = test::requested_ranges(dir.read("DATA.ERR"));
    ASSERT_EQ(asked.size(), 3U);
    EXPECT_EQ(asked[0].first, 14U);
    EXPECT_EQ(asked[0].last, 27U);
    EXPECT_EQ(asked[2].first, 8 * 14U);
    EXPECT_EQ(asked[2].last, 9 * 14U - 1);
    EXPECT_FALSE(dir.exists("DATA.ZIP"));
}

// Every part loses lines at offsets of its own, and one part is lost whole: at each offset two parts
// lack a line where no -r stands beside, one where the parity lines give the part's lines back.
TEST(ParityParts, RebuildGoesByLineOffsetAndWithParityLinesAsAProductCode) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool restored;
        const char* rebuilt;  // what the result says
    } cases[] = {
        {"-p 1 and -r 5", {"-s", "40", "-p", "1", "-r", "5"}, true,
         "10 blocks rebuilt from parity lines.\n40 blocks rebuilt from parity parts.\n"},
        {"-p 2 alone", {"-s", "40", "-p", "2"}, true, "50 blocks rebuilt from parity parts.\n"},
        {"-p 1 alone: offsets lost twice are asked for", {"-s", "40", "-p", "1"}, false,
         "30 blocks rebuilt from parity parts.\n"},
        {"-r 5 alone: the lost part is asked for", {"-s", "40", "-r", "5"}, false,
         "10 blocks rebuilt from parity lines.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sent sent(6 * 40 * 72, c.options);
        TempDir dir;
        sent.deliver(dir, {"DATA.L04"});
        for (unsigned part = 1; part <= 6; ++part) {
            if (part == 4) continue;
            const int first = static_cast<int>(part) * 2;
            const std::string name = part_name('L', part);
            dir.write(name, without_lines(dir.read(name), {first, first + 1}, part % 2 == 0));
        }
        const RunResult run = test::run_vornix(dir.path(), {"DATA"});
        EXPECT_TRUE(run.out.size() >= std::strlen(c.rebuilt) &&
                    run.out.compare(run.out.size() - std::strlen(c.rebuilt), std::string::npos, c.rebuilt) == 0)
            << run.out;
        if (c.restored) {
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(dir.read("DATA.ZIP"), sent.source);
            continue;
        }
        ASSERT_EQ(run.exit_code, 1) << run.err;
        std::uint32_t asked = 0;
        for (const BlockRange& r : test::requested_ranges(dir.read("DATA.ERR"))) asked += r.last - r.first + 1;
        // Without -r the lost part's lines at the five damaged pairs of offsets; without -p the part.
        EXPECT_EQ(asked, c.options[3] == "1" ? 20U : 40U);
    }
}

// Two parts each lose three lines, one offset in common, with two parity lines a part and one parity
// part: neither code alone gives them back, but across the parts first, then within the part, then
// across again, every line comes back.
TEST(ParityParts, ParityLinesAndPartsTakeTurns) {
    Sent sent(5 * 40 * 72, {"-s", "40", "-p", "1", "-r", "5"});
    TempDir dir;
    sent.deliver(dir);
    dir.write("DATA.L02", without_lines(dir.read("DATA.L02"), {11, 12, 13}));
    dir.write("DATA.L04", without_lines(dir.read("DATA.L04"), {13, 14, 15}, true));
    const RunResult run = test::run_vornix(dir.path(), {"DATA"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.read("DATA.ZIP"), sent.source);
    // Which code gives back the line lost in both parts at offset 13 depends on the order the parts
    // are held in: each part's own parity lines, or the parity part once the other part has it.
    const bool lines_first = run.out.find("1 block rebuilt from parity lines.\n5 blocks rebuilt from parity parts.\n") !=
                             std::string::npos;
    const bool parts_first = run.out.find("2 blocks rebuilt from parity lines.\n4 blocks rebuilt from parity parts.\n") !=
                             std::string::npos;
    EXPECT_TRUE(lines_first || parts_first) << run.out;
}

TEST(ParityParts, DamagedParityPartsStillHelp) {
    Sent sent(8 * 30 * 72, {"-s", "30", "-p", "2"});
    std::set<int> even, odd;
    for (int i = 0; i < 30; ++i) (i % 2 ? odd : even).insert(i);
    TempDir dir;
    sent.deliver(dir, {"DATA.L03"});
    // Line by line: the first parity part has only its even lines, the second only its odd ones,
    // some dropped and some changed.
    dir.write("DATA.P01", without_lines(dir.read("DATA.P01"), odd, true));
    dir.write("DATA.P02", without_lines(dir.read("DATA.P02"), even, false));
    const RunResult run = test::run_vornix(dir.path(), {"DATA"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.read("DATA.ZIP"), sent.source);

    // One damaged parity part alone gives back what its sound lines can.
    TempDir alone;
    sent.deliver(alone, {"DATA.L03", "DATA.P02"});
    alone.write("DATA.P01", without_lines(alone.read("DATA.P01"), odd, true));
    const RunResult partly = test::run_vornix(alone.path(), {"DATA"});
    ASSERT_EQ(partly.exit_code, 1) << partly.err;
    EXPECT_NE(partly.out.find("15 blocks rebuilt from parity parts.\n"), std::string::npos) << partly.out;
}

TEST(ParityParts, ParityPartsOfAnotherEncodingOrLayoutOrWithoutHeaderArePassedOver) {
    Sent sent(5 * 20 * 72, {"-s", "20", "-p", "1"}, 3);
    Sent other(5 * 20 * 72, {"-s", "20", "-p", "1"}, 4, 0x2A432183);  // another file of the same name
    const std::string parity = sent.sender.read("DATA.P01");
    // A header that lies about the part count (base block), with its tag made to fit.
    std::vector<std::string> lines = test::lines_of(parity);
    std::string text = lines[0].substr(4, 72);
    text.replace(52, 7, "0000004");
    lines[0] = test::text_line(text, parity_part_header_sequence);
    std::vector<std::string> headless = test::lines_of(parity);
    headless[0] = test::damage_line(headless[0]);
    const std::string another = "File  'DATA.P01'  belongs to another encoding\n";
    const struct {
        const char* name;
        std::string p01;
        std::string said;
    } cases[] = {
        {"another file's", other.sender.read("DATA.P01"), another},
        {"a lying layout", test::join_lines(lines), another},
        {"its header lost", test::join_lines(headless), "No valid header found within first 20 lines of file  '    DATA.P01'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        sent.deliver(dir, {"DATA.L02", "DATA.P01"});
        dir.write("DATA.P01", c.p01);
        const RunResult run = test::run_vornix(dir.path(), {"DATA"});
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_EQ(run.err, c.said + "File  'DATA.L02'  missing\n\n"
                                    "Decoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n");
        EXPECT_FALSE(dir.exists("DATA.ZIP"));
    }
}

// Lines that pass their tags but carry other bytes, in a parity part without its check line (which
// would give it away): the rebuild they make fails the file check of the parts, or with no check
// line anywhere nothing vouches for it, and the lost part is asked for rather than restored wrong.
TEST(ParityParts, AParityPartThatLiesNeverMakesAWrongBlock) {
    for (const bool check_lines : {true, false}) {
        SCOPED_TRACE(check_lines ? "parts with check lines" : "parts without check lines");
        Sent sent(4 * 20 * 72, {"-s", "20", "-p", "1"}, 9);
        TempDir dir;
        sent.deliver(dir, {"DATA.L03"});
        if (!check_lines)
            for (const char* name : {"DATA.L01", "DATA.L02", "DATA.L04"})
                dir.write(name, test::without_check_line(dir.read(name)));
        std::vector<std::string> lines = test::lines_of(dir.read("DATA.P01"));
        for (int i = 0; i < 20; ++i) {
            char line[line_buffer_size] = {};
            const std::string bytes = test::random_bytes(line_payload, 100 + static_cast<unsigned>(i));
            std::memcpy(line + 4, bytes.data(), line_payload);
            encode_line(LINE_DATA, line, static_cast<std::uint16_t>(i));
            lines[1 + static_cast<std::size_t>(i)] = std::string(line, line_length);
        }
        dir.write("DATA.P01", test::without_check_line(test::join_lines(lines)));
        const RunResult run = test::run_vornix(dir.path(), {"DATA"});
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_EQ(run.out.find("rebuilt from parity parts"), std::string::npos) << run.out;
        EXPECT_FALSE(dir.exists("DATA.ZIP"));
        const std::vector<BlockRange> asked = test::requested_ranges(dir.read("DATA.ERR"));
        ASSERT_EQ(asked.size(), 1U);
        EXPECT_EQ(asked[0].first, 40U);
        EXPECT_EQ(asked[0].last, 59U);
    }
}

// Every part and parity part that came, as messages of one mailbox saved under the first part's
// name, one of them as a base64 attachment: the index finds the parity parts there too.
TEST(ParityParts, FoundInAMailboxByTheIndex) {
    Sent sent(5 * 20 * 72, {"-s", "20", "-p", "1"});
    std::string mbox;
    int n = 0;
    for (const std::string& name : sent.sender.files()) {
        if (name == "DATA.ZIP" || name == "DATA.L03") continue;
        mbox += "From sender@example.org Sat Jan  2 00:00:0" + std::to_string(n % 10) + " 2027\n";
        mbox += "From: sender@example.org\nSubject: " + name + "\nMIME-Version: 1.0\n";
        if (name == "DATA.P01") {
            mbox += "Content-Type: text/plain; charset=ibm437\nContent-Transfer-Encoding: base64\n\n" +
                    test::base64(sent.sender.read(name)) + "\n";
        } else {
            mbox += "Content-Type: text/plain; charset=ibm437\nContent-Transfer-Encoding: 8bit\n\n" +
                    sent.sender.read(name) + "\n";
        }
        ++n;
    }
    TempDir dir;
    dir.write("DATA.L01", mbox);
    const RunResult run = test::run_vornix(dir.path(), {"DATA"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.read("DATA.ZIP"), sent.source);
    EXPECT_NE(run.out.find("20 blocks rebuilt from parity parts.\n"), std::string::npos) << run.out;
}

TEST(ParityParts, WrittenAsUtf8TheyServeAsWell) {
    Sent sent(4 * 25 * 72 + 11, {"-s", "25", "-p", "1", "-u"});
    TempDir dir;
    sent.deliver(dir, {"DATA.L02"});
    const RunResult run = test::run_vornix(dir.path(), {"DATA"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.read("DATA.ZIP"), sent.source);
}

TEST(ParityParts, CountOnTheCommandLine) {
    const struct {
        const char* name;
        std::size_t size;
        std::vector<std::string> options;
        int exit_code;
        std::string err;
        int parity_parts;
    } cases[] = {
        {"zero writes none", 3000, {"-p", "0"}, 0, "", 0},
        {"three", 3000, {"-s", "10", "-p", "3"}, 0, "", 3},
        {"before the file", 3000, {"-p", "2"}, 0, "", 2},
        {"the most beside 255 parts", 255 * 10 * 72, {"-s", "10", "-p", "1"}, 0, "", 1},
        {"one too many beside 255 parts", 255 * 10 * 72, {"-s", "10", "-p", "2"}, 2,
         "\aToo many parity parts: beside 255 parts at most 1 fit\n", 0},
        {"more than the names", 3000, {"-p", "256"}, 1, "\aIllegal nn - choose value 0..255 parity parts\n", 0},
        {"a letter", 3000, {"-p", "2x"}, 5, "Option  '-p'  takes a number, not  '2x'\nTry 'vornix --help'.\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("DATA.ZIP", test::random_bytes(c.size, 5));
        std::vector<std::string> args = c.options;
        if (std::string(c.name) == "before the file") args.push_back("DATA.ZIP");
        else args.insert(args.begin(), "DATA.ZIP");
        const RunResult run = test::run_vornix(dir.path(), args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_EQ(run.err, c.err);
        for (int t = 1; t <= 3; ++t) EXPECT_EQ(dir.exists(part_name('P', static_cast<unsigned>(t))), t <= c.parity_parts) << t;
        if (c.exit_code == 2) {
            EXPECT_FALSE(dir.exists("DATA.L01"));
        }
    }
}

TEST(ParityParts, PartsLeftFromAnEarlierRunAreNamed) {
    TempDir dir;
    dir.write("DATA.ZIP", test::random_bytes(3000, 6));
    ASSERT_EQ(test::run_vornix(dir.path(), {"DATA.ZIP", "-p", "3"}).exit_code, 0);
    const RunResult fewer = test::run_vornix(dir.path(), {"DATA.ZIP", "-p", "1"}, "y\n");
    EXPECT_EQ(fewer.exit_code, 0);
    EXPECT_NE(fewer.err.find("Parts  'DATA.P02' to 'DATA.P03'  are left from an earlier run"), std::string::npos)
        << fewer.err;
    const RunResult none = test::run_vornix(dir.path(), {"DATA.ZIP"}, "y\n");
    EXPECT_NE(none.err.find("Parts  'DATA.P01' to 'DATA.P03'  are left from an earlier run"), std::string::npos)
        << none.err;
}

}  // namespace
}  // namespace vx

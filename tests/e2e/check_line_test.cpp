// The check line after each trailer, through the real binary: a line that passes its 13-bit tag with
// the wrong bytes never gives a wrong file, a lost or foreign check line costs nothing but a part
// check, parts without check lines decode as before, and a part of a new encoding of the same file is
// taken when its whole-file check says it holds the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "format/check_line.hpp"
#include "format/layout.hpp"
#include "format/line_codec.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/part_lines.hpp"
#include "tests/support/run_binary.hpp"

namespace vx::test {
namespace {

const std::string failed = "\nDecoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n";
const std::string verified = "   Whole file verified by its 64-bit check.\n\n";

// DATA.ZIP of 20,000 bytes: DATA.L01 holds blocks 0 to 199, DATA.L02 blocks 200 to 277. The sender
// keeps the source in sender/, the receiver has the parts.
struct Exchange {
    TempDir dir;
    std::string source = random_bytes(20000, 61);

    Exchange() {
        std::filesystem::create_directory(dir / "sender");
        dir.write("sender/DATA.ZIP", source);
        stamp("sender/DATA.ZIP");
        RunResult r = run_vornix(dir / "sender", {"DATA.ZIP"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // As a writer before the copies after the last line wrote them: each check line stands last.
        for (const char* part : {"DATA.L01", "DATA.L02"})
            dir.write(part, as_written_before_copies(dir.read(std::string("sender/") + part)));
    }
    void stamp(const std::string& name) const {
        utimbuf times{1600000000, 1600000000};
        ASSERT_EQ(::utime((dir / name).c_str(), &times), 0);
    }
    std::vector<std::string> lines(const std::string& name) const { return lines_of(dir.read(name)); }
    void put(const std::string& name, const std::vector<std::string>& lines) const { dir.write(name, join_lines(lines)); }
    RunResult decode(const std::string& what = "DATA") const { return run_vornix(dir.path(), {what}); }
    void serve() const { ASSERT_EQ(run_vornix(dir.path(), {"sender/DATA.ERR"}).exit_code, 0); }
    // The request served, and the decode run again with the correction it gave.
    RunResult decode_with_correction() const {
        std::filesystem::remove(dir / "DATA.C01");
        serve();
        std::filesystem::remove(dir / "DATA.ERR");
        return decode("DATA.C01");
    }
    void expect_verified(const RunResult& r) const {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(dir.exists("DATA.ZIP") && dir.read("DATA.ZIP") == source);
        EXPECT_NE(r.out.find(verified), std::string::npos) << r.out;
    }
    // The first range the request asks for, as its 14 hex digits.
    std::string first_request() const { return lines_of(dir.read("DATA.ERR")).at(1).substr(4, 14); }
};

// The data line of block `block` in DATA.L01 replaced by one with other bytes under its own sound tag:
// what a damaged line that passes the 13-bit check by chance delivers.
std::vector<std::string> with_lucky_line(std::vector<std::string> lines, int block) {
    lines.at(1 + block) = make_data_line(sample_block(block, 1), static_cast<std::uint16_t>(block));
    EXPECT_EQ(line_value(lines[1 + block], LINE_DATA), block) << "the line passes its tag";
    return lines;
}

// A part as if its sequence had been written at `encode_time`: header, trailer and check line carry it.
std::string written_at(const std::string& part, std::uint32_t encode_time) {
    std::vector<std::string> lines = lines_of(edit_header(part, [&](PartHeader& h) { h.encode_time = encode_time; }));
    std::string& trailer = lines[lines.size() - 2];
    const std::uint16_t trailer_value = line_value(trailer, LINE_TEXT);
    char name[13] = {};
    std::memcpy(name, trailer.data() + 15, 12);
    for (char* c = name + 11; c >= name && *c == ' '; --c) *c = 0;
    char text[line_payload];
    format_trailer_text(text, name, encode_time);
    trailer = make_text_line(std::string(text, line_payload), trailer_value);
    std::string last = lines.back();
    PartCheck check;
    EXPECT_TRUE(read_check_line(last.data(), static_cast<int>(last.size()), check));
    check.encode_time = encode_time;
    format_check_text(text, check);
    lines.back() = make_text_line(std::string(text, line_payload), check_sequence);
    return join_lines(lines);
}

std::uint32_t encode_time_of(const std::string& part) { return parse_header(lines_of(part).at(0)).encode_time; }

TEST(CheckLine, ALuckyLineIsCaughtByItsPartCheckAndMendedByTheCorrection) {
    Exchange x;
    x.put("DATA.L01", with_lucky_line(x.lines("DATA.L01"), 120));

    // No correction yet: the part range is a gap as a whole, nothing restored.
    RunResult r = x.decode();
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, failed);
    EXPECT_FALSE(x.dir.exists("DATA.ZIP"));
    EXPECT_EQ(x.first_request(), "000000000000C7");

    // The correction holds the whole range: its blocks replace the range's, which then holds.
    x.serve();
    r = x.decode("DATA.C01");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(x.dir.read("DATA.ZIP"), x.source);
    EXPECT_NE(r.out.find("No unrecoverable errors found.\n\n" + verified), std::string::npos) << r.out;
}

// The correction's blocks are held to the part check as well: one that passes its tag with the wrong
// bytes leaves the range a gap, asked for whole again.
TEST(CheckLine, ALuckyLineInTheCorrectionLeavesTheRangeAGap) {
    for (int lucky : {120, 130}) {
        SCOPED_TRACE(lucky);
        Exchange x;
        x.put("DATA.L01", with_lucky_line(x.lines("DATA.L01"), 120));
        ASSERT_EQ(x.decode().exit_code, 1);
        x.serve();
        std::filesystem::remove(x.dir / "DATA.ERR");
        x.put("DATA.C01", with_lucky_line(x.lines("DATA.C01"), lucky));
        RunResult r = x.decode("DATA.C01");
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, failed);
        EXPECT_FALSE(x.dir.exists("DATA.ZIP"));
        EXPECT_EQ(x.first_request(), "000000000000C7");
    }
}

TEST(CheckLine, ACorrectionThatDoesNotHoldTheRangeLeavesItAGapUntilOneDoes) {
    // Block 50 lost and a lucky line before or after it: the first request asks for 50 and 51 only,
    // as the range cannot be checked with a block missing; with them, the range fails its check and
    // is asked for whole; the correction for the whole range mends it, though the primary gives the
    // blocks before 50 and the correction only those from 50 on.
    for (int lucky : {120, 20}) {
        SCOPED_TRACE(lucky);
        Exchange x;
        std::vector<std::string> l01 = with_lucky_line(x.lines("DATA.L01"), lucky);
        l01.erase(l01.begin() + 1 + 50);
        x.put("DATA.L01", l01);
        ASSERT_EQ(x.decode().exit_code, 1);
        EXPECT_EQ(x.first_request(), "00000320000033");
        x.serve();
        std::filesystem::remove(x.dir / "DATA.ERR");
        RunResult r = x.decode("DATA.C01");
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, failed);
        EXPECT_FALSE(x.dir.exists("DATA.ZIP"));
        EXPECT_EQ(x.first_request(), "000000000000C7");

        x.expect_verified(x.decode_with_correction());
    }
}

// A correction that ends within the range still mends it: blocks 100 to 149 were lost from one copy
// of the primary and served; another copy has them but for block 140, with a lucky line at 120. The
// correction gives block 140 and the ones after it until it ends, and its blocks before 140, which
// its stream passed over, mend block 120.
TEST(CheckLine, ACorrectionThatEndsWithinTheRangeMendsIt) {
    Exchange x;
    const std::vector<std::string> sound = x.lines("DATA.L01");
    std::vector<std::string> l01 = sound;
    l01.erase(l01.begin() + 1 + 100, l01.begin() + 1 + 150);
    x.put("DATA.L01", l01);
    ASSERT_EQ(x.decode().exit_code, 1);
    EXPECT_EQ(x.first_request(), "00000640000095");
    x.serve();
    std::filesystem::remove(x.dir / "DATA.ERR");

    l01 = with_lucky_line(sound, 120);
    l01.erase(l01.begin() + 1 + 140);
    x.put("DATA.L01", l01);
    x.expect_verified(x.decode("DATA.C01"));
}

// A check line that lies about its part's blocks fails the range, which is asked for whole: the
// correction part that holds it carries a check line of its own, and the range stands on that.
TEST(CheckLine, ACheckLineThatLiesAboutItsBlocksGivesWayToTheCorrectionsOwn) {
    Exchange x;
    std::vector<std::string> l01 = x.lines("DATA.L01");
    std::string last = l01.back();
    PartCheck check;
    ASSERT_TRUE(read_check_line(last.data(), static_cast<int>(last.size()), check));
    ++check.part_check;
    char text[line_payload];
    format_check_text(text, check);
    l01.back() = make_text_line(std::string(text, line_payload), check_sequence);
    x.put("DATA.L01", l01);

    RunResult r = x.decode();
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, failed);
    EXPECT_EQ(x.first_request(), "000000000000C7");
    x.expect_verified(x.decode_with_correction());
}

TEST(CheckLine, WithoutCheckLinesALuckyLineGoesThroughAsBefore) {
    Exchange x;
    x.put("DATA.L01", with_lucky_line(x.lines("DATA.L01"), 120));
    for (const char* part : {"DATA.L01", "DATA.L02"}) x.dir.write(part, without_check_line(x.dir.read(part)));
    RunResult r = x.decode();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(x.dir.read("DATA.ZIP"), x.source) << "the 13-bit tag alone cannot tell";
    EXPECT_EQ(r.out.find("verified"), std::string::npos) << r.out;
}

TEST(CheckLine, PartsWithoutCheckLinesDecodeAsBefore) {
    Exchange x;
    for (const char* part : {"DATA.L01", "DATA.L02"}) x.dir.write(part, without_check_line(x.dir.read(part)));
    RunResult r = x.decode();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(x.dir.read("DATA.ZIP"), x.source);
    const std::string result = "   File 'DATA.ZIP' restored. No unrecoverable errors found.\n\n";
    EXPECT_TRUE(r.out.size() > result.size() && r.out.substr(r.out.size() - result.size()) == result) << r.out;
}

// A check line lost, damaged, or taken from another encoding: the part it belonged to is vouched for
// by the whole-file check alone, which still holds, or fails when the part is wrong.
TEST(CheckLine, ACheckLineLostDamagedOrForeignLeavesTheWholeFileCheck) {
    Exchange other;  // another encoding of another file of the same size and name
    other.dir.write("sender/DATA.ZIP", random_bytes(20000, 62));
    ASSERT_EQ(run_vornix(other.dir / "sender", {"DATA.ZIP"}, "y\n").exit_code, 0);
    const std::string other_l01 = as_written_before_copies(other.dir.read("sender/DATA.L01"));

    struct Case {
        const char* name;
        std::function<void(std::vector<std::string>&)> edit;
    };
    const Case cases[] = {
        {"lost", [](std::vector<std::string>& l) { l.pop_back(); }},
        {"damaged", [](std::vector<std::string>& l) { l.back()[50] = l.back()[50] == '0' ? '1' : '0'; }},
        // Another day's encoding: the encoding times cannot meet whenever the test runs.
        {"from another encoding",
         [&](std::vector<std::string>& l) {
             l.back() = lines_of(written_at(other_l01, parse_header(l[0]).encode_time + 0x10000)).back();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Exchange x;
            std::vector<std::string> l01 = x.lines("DATA.L01");
            c.edit(l01);
            x.put("DATA.L01", l01);
            RunResult r = x.decode();
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(x.dir.read("DATA.ZIP"), x.source);
            EXPECT_NE(r.out.find(verified), std::string::npos) << r.out;
        }
        {
            Exchange x;
            std::vector<std::string> l01 = with_lucky_line(x.lines("DATA.L01"), 120);
            c.edit(l01);
            x.put("DATA.L01", l01);
            RunResult r = x.decode();
            EXPECT_EQ(r.exit_code, 1) << r.err;
            EXPECT_EQ(r.err, failed);
            EXPECT_FALSE(x.dir.exists("DATA.ZIP"));
            EXPECT_EQ(x.first_request(), "000000000000C7") << "the part that no part check vouched for";

            // The correction for that part holds the range, and its blocks mend it.
            x.expect_verified(x.decode_with_correction());
        }
    }
}

TEST(CheckLine, ACorrectionOfAnotherVersionIsAConflict) {
    // The sender's file changed since the encoding, keeping its date and size: the correction's
    // whole-file check, taken when it is served, is not the primary's.
    Exchange x;
    std::vector<std::string> l01 = x.lines("DATA.L01");
    l01.erase(l01.begin() + 1 + 30);
    x.put("DATA.L01", l01);
    ASSERT_EQ(x.decode().exit_code, 1);
    std::string changed = x.source;
    changed[30 * 72] ^= 1;
    x.dir.write("sender/DATA.ZIP", changed);
    x.stamp("sender/DATA.ZIP");
    x.serve();
    std::filesystem::remove(x.dir / "DATA.ERR");
    RunResult r = x.decode("DATA.C01");
    EXPECT_EQ(r.exit_code, 8) << r.err;
    EXPECT_EQ(r.err, "File version conflict between files  '    DATA.L01'  and  '    DATA.C01'  (DATA.ZIP)\n");
    EXPECT_FALSE(x.dir.exists("DATA.ZIP"));
    EXPECT_FALSE(x.dir.exists("DATA.ERR"));
}

// "Send me part 2 again", answered by encoding the file anew: the new part differs only in its
// encoding time. Taken when its whole-file check is the sequence's; passed over without check lines;
// and passed over when the file changed in between, keeping its date and size.
TEST(CheckLine, APartOfANewEncodingIsTakenWhenItsFileCheckAgrees) {
    struct Case {
        const char* name;
        bool changed;
        bool check_lines;
        int exit_code;
    };
    const Case cases[] = {
        {"same file, check lines", false, true, 0},
        {"same file, no check lines", false, false, 1},
        {"changed file, check lines", true, true, 1},
        {"changed file, no check lines", true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchange x;
        std::string second = x.source;
        if (c.changed) second[250 * 72] ^= 1;
        x.dir.write("sender/DATA.ZIP", second);
        x.stamp("sender/DATA.ZIP");
        ASSERT_EQ(run_vornix(x.dir / "sender", {"DATA.ZIP"}, "y\n").exit_code, 0);
        const std::string l02 = as_written_before_copies(x.dir.read("sender/DATA.L02"));
        x.dir.write("DATA.L02", written_at(l02, encode_time_of(x.dir.read("DATA.L01")) + 1));
        if (!c.check_lines)
            for (const char* part : {"DATA.L01", "DATA.L02"}) x.dir.write(part, without_check_line(x.dir.read(part)));

        RunResult r = x.decode();
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.exit_code == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(x.dir.read("DATA.ZIP"), x.source);
            EXPECT_NE(r.out.find(verified), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.err, "File  'DATA.L02'  belongs to another encoding\n" + failed);
            EXPECT_FALSE(x.dir.exists("DATA.ZIP"));
            EXPECT_EQ(x.first_request(), "00000C80000115");
        }
    }
}

// Parts saved one after another in one file: the next part is looked for in the same file, and one of
// a later encoding of the changed file, with the same date and size, is passed over there too.
TEST(CheckLine, APartOfAnotherEncodingInTheSameFileIsPassedOver) {
    for (bool check_lines : {true, false}) {
        SCOPED_TRACE(check_lines ? "check lines" : "no check lines");
        Exchange x;
        std::string changed = x.source;
        changed[250 * 72] ^= 1;
        x.dir.write("sender/DATA.ZIP", changed);
        x.stamp("sender/DATA.ZIP");
        ASSERT_EQ(run_vornix(x.dir / "sender", {"DATA.ZIP"}, "y\n").exit_code, 0);
        std::string l01 = x.dir.read("DATA.L01");
        std::string l02 = written_at(as_written_before_copies(x.dir.read("sender/DATA.L02")), encode_time_of(l01) + 1);
        if (!check_lines) {
            l01 = without_check_line(l01);
            l02 = without_check_line(l02);
        }
        x.dir.write("DATA.L01", l01 + l02);
        std::filesystem::remove(x.dir / "DATA.L02");

        RunResult r = x.decode();
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, "File  'DATA.L02'  missing\n" + failed);
        EXPECT_FALSE(x.dir.exists("DATA.ZIP"));
        EXPECT_EQ(x.first_request(), "00000C80000115");
    }
}

// A reader that leaves each part at its trailer, as every reader of parts without check lines does,
// gets the file back from parts that carry them.
TEST(CheckLine, AReaderThatStopsAtTheTrailerNeverSeesIt) {
    Exchange x;
    std::string restored;
    for (const char* name : {"DATA.L01", "DATA.L02"}) {
        const std::vector<std::string> lines = x.lines(name);
        ASSERT_TRUE(lines_of(x.dir.read(name)).back().find("VORNIX == CRC64") != std::string::npos);
        std::uint32_t base = parse_header(lines.at(0)).base_block;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            char line[line_buffer_size] = {};
            std::memcpy(line, lines[i].data(), line_length);
            if (is_trailer_line(line)) break;
            ASSERT_EQ(decode_line(LINE_DATA, line) + base, (restored.size() / 72));
            restored.append(line + 4, line_payload);
        }
    }
    restored.resize(x.source.size());
    EXPECT_EQ(restored, x.source);
}

}  // namespace
}  // namespace vx::test

// The decoder through the real binary: part files written by the program itself, then damaged the way
// a mailbox damages them; what the run leaves is the exit code, the error stream and the files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "format/check_line.hpp"
#include "format/crc64.hpp"
#include "tests/support/part_lines.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"
#include "tests/support/case_names.hpp"
#include "tests/support/messages.hpp"

namespace vx::test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* failed_data_zip =
    "\nDecoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n";
// The line after the result when the parts' check lines vouched for the whole file.
const std::string verified = "   Whole file verified by its 64-bit check.\n\n";


// The panel as printed once at the end when standard output is not a terminal.
struct Panel {
    std::string name0 = "DATA.L01";
    int line0 = 0, of = 0;
    std::string name1;  // empty: no correction row
    int line1 = 0;
    int corruptions = 0, gaps = 0, skipped = 0, repetitions = 0;

    std::string text() const {
        char buffer[512];
        std::string t;
        std::snprintf(buffer, sizeof buffer, "Decoding from:   %-12s      Line:  %4d  of  %4d\n", name0.c_str(), line0, of);
        t += buffer;
        if (name1.empty()) {
            t += "\n";
        } else {
            std::snprintf(buffer, sizeof buffer, "          and:   %-12s      Line:  %4d\n", name1.c_str(), line1);
            t += buffer;
        }
        std::snprintf(buffer, sizeof buffer, "\n   Corruptions:%4d  Gaps        :%4d  Skipped    :%4d\n", corruptions, gaps,
                      skipped);
        t += buffer;
        std::snprintf(buffer, sizeof buffer, "   Repetitions:%4d  Errors Total:%4d\n\n", repetitions,
                      corruptions + gaps + skipped + repetitions);
        return t + buffer;
    }
};

// What standard output holds from the panel on: the panel, and the closing texts after it.
Panel panel(std::string name0, int line0, int of, int corruptions = 0, int gaps = 0, int skipped = 0,
            int repetitions = 0, std::string name1 = "", int line1 = 0) {
    Panel p;
    p.name0 = std::move(name0);
    p.line0 = line0;
    p.of = of;
    p.name1 = std::move(name1);
    p.line1 = line1;
    p.corruptions = corruptions;
    p.gaps = gaps;
    p.skipped = skipped;
    p.repetitions = repetitions;
    return p;
}

std::string hex7(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%07X", v);
    return text;
}

// A directory with a source encoded by the program and then taken away, as at the receiving end.
class Mailbox {
public:
    TempDir dir;
    std::string source;
    std::string source_name;
    std::time_t source_time = local_time(2003, 4, 5, 6, 7, 8);

    // Encodes `data` as `name`; the source is removed afterwards, kept aside for serving requests.
    void encode(const std::string& name, const std::string& data, const std::vector<std::string>& options = {}) {
        source = data;
        source_name = name;
        dir.write(name, data);
        ASSERT_TRUE(set_mtime(dir / name, source_time));
        std::vector<std::string> args{name};
        args.insert(args.end(), options.begin(), options.end());
        RunResult r = run_vornix(dir.path(), args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::filesystem::remove(dir / name);
        // The cases edit the parts by their place from the end as a writer before the copies after
        // the last line wrote them: the copies go, and these parts must decode as they did.
        for (const std::string& part : dir.files()) dir.write(part, as_written_before_copies(dir.read(part)));
    }
    // Serves the request file NAME.ERR from the source, which is put back for the run only.
    void serve(const std::string& request) {
        dir.write(source_name, source);
        ASSERT_TRUE(set_mtime(dir / source_name, source_time));
        RunResult r = run_vornix(dir.path(), {request});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::filesystem::remove(dir / source_name);
    }

    Lines lines(const std::string& name) const { return lines_of(dir.read(name)); }
    void put(const std::string& name, const Lines& lines) const { dir.write(name, join_lines(lines)); }
    // Edits the lines of one part file.
    void edit(const std::string& name, const std::function<void(Lines&)>& change) const {
        Lines l = lines(name);
        change(l);
        put(name, l);
    }
    PartHeader header(const std::string& part) const { return parse_header(lines(part).at(0)); }

    RunResult decode(const std::vector<std::string>& args, const std::string& input = "") const {
        return run_vornix(dir.path(), args, input);
    }
};

// The index, in its part file as written by the encoder, of the data line of block b.
int line_of(std::int32_t block, int lines_per_part = 200) { return 1 + block % lines_per_part; }

// Checks the request file against the ranges as written (after the adjustments of single blocks).
void expect_request(const Mailbox& m, const std::vector<BlockRange>& ranges, const std::string& name = "DATA.ERR") {
    ASSERT_TRUE(m.dir.exists(name));
    const Lines lines = m.lines(name);
    const int n = static_cast<int>(ranges.size());
    const int range_lines = (n + 4) / 5;
    // The header and the range lines, two closing lines, then the copy of the header and range lines.
    ASSERT_EQ(static_cast<int>(lines.size()), 2 * (1 + range_lines) + 2);
    for (const std::string& l : lines) ASSERT_EQ(l.size(), 77U) << l;

    const PartHeader primary = m.header("DATA.L01");
    char text[128];
    EXPECT_EQ(line_value(lines[0], LINE_TEXT), header_sequence);
    std::snprintf(text, sizeof text, " VORNIX 09 %-12s %08X %7u 01/01 %04u %07X ", primary.name, primary.file_time,
                  primary.file_size, unsigned{primary.lines_per_part}, static_cast<unsigned>(n));
    EXPECT_EQ(lines[0].substr(4, 60), text);
    EXPECT_EQ(lines[0].substr(64, 8).find_first_not_of("0123456789ABCDEF"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(72), " ERQ\n");

    for (int i = 0; i < range_lines; ++i) {
        std::string pairs;
        for (int j = 0; j < 5; ++j) {
            int index = 5 * i + j;
            pairs += index < n ? hex7(ranges[index].first) + hex7(ranges[index].last) : std::string(14, '0');
        }
        EXPECT_EQ(line_value(lines[1 + i], LINE_TEXT), i);
        EXPECT_EQ(lines[1 + i].substr(4), pairs + "RQ\n") << "range line " << i;
    }
    const std::string& closing1 = lines[1 + range_lines];
    const std::string& closing2 = lines[2 + range_lines];
    EXPECT_EQ(line_value(closing1, LINE_TEXT), 5 * range_lines + 1);
    EXPECT_EQ(line_value(closing2, LINE_TEXT), 5 * range_lines + 2);
    std::snprintf(text, sizeof text, " VORNIX -- Please reencode the parts of %-12s indicated above & -\n", primary.name);
    EXPECT_EQ(closing1.substr(4), text);
    std::snprintf(text, sizeof text, " VORNIX -- %-12s %08X -- forward to originator of ERR-file. -\n", primary.name,
                  primary.encode_time);
    EXPECT_EQ(closing2.substr(4), text);
    EXPECT_EQ(line_value(lines[3 + range_lines], LINE_TEXT), header_copy_sequence);
    EXPECT_EQ(lines[3 + range_lines].substr(4), lines[0].substr(4));
    for (int i = 0; i < range_lines; ++i) {
        EXPECT_EQ(line_value(lines[4 + range_lines + i], LINE_TEXT), 5 * range_lines + 3 + i);
        EXPECT_EQ(lines[4 + range_lines + i].substr(4), lines[1 + i].substr(4)) << "range line copy " << i;
    }
}

void expect_plain_text(const RunResult& r) {
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "an escape sequence on a standard output that is no terminal";
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

std::vector<std::string> names(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

}  // namespace

// The road of the 20,000-byte DATA.ZIP: a damaged line of block 50, the request, its correction,
// and the file restored with its own date and time.
TEST(Decode, TheRoadOfDataZip) {
    Mailbox m;
    m.encode("DATA.ZIP", random_bytes(20000, 7));
    ASSERT_EQ(m.dir.files(), names({"DATA.L01", "DATA.L02"}));
    // The line of block 50 arrives with one character changed, decoding to a block far ahead.
    m.edit("DATA.L01", [](Lines& l) { l[line_of(50)] = damage_line_to(l[line_of(50)], [](std::uint16_t v) { return v > 60; }); });

    RunResult r = m.decode({"DATA"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, failed_data_zip);
    EXPECT_EQ(m.dir.files(), names({"DATA.ERR", "DATA.L01", "DATA.L02"})) << "the incomplete DATA.ZIP is deleted";
    EXPECT_EQ(from_panel(r.out), (panel("DATA.L02", 277, 277, 0, 1, 1, 0).text()));
    expect_plain_text(r);
    expect_request(m, {{50, 51}});

    m.serve("DATA.ERR");
    ASSERT_TRUE(m.dir.exists("DATA.C01"));
    r = m.decode({"DATA.C01"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(from_panel(r.out), (panel("DATA.L02", 277, 277, 0, 0, 1, 0, "DATA.C01", 51).text() +
                                  "   File 'DATA.ZIP' restored. No unrecoverable errors found.\n\n" + verified));
    expect_plain_text(r);
    EXPECT_EQ(m.dir.read("DATA.ZIP"), m.source);
    EXPECT_EQ(mtime_of(m.dir / "DATA.ZIP"), m.source_time) << "stamped with the recorded date and time";
}

// Damage on the way, one kind at a time, on a file of three parts (blocks 0-199, 200-399, 400-416).
struct TransportCase {
    const char* name;
    std::function<void(Mailbox&)> damage;
    int exit_code;
    std::string err;        // after any "missing" message, the closing texts of the run
    Panel panel;            // the final counters and the last lines shown
    std::vector<BlockRange> request;  // as written; empty when the file is restored
};
void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

void swap_lines(Lines& l, int a, int b) { std::swap(l[a], l[b]); }

const TransportCase transport_cases[] = {
    {"mail headers before the header line and a footer after the trailer",
     [](Mailbox& m) {
         m.edit("DATA.L01", [](Lines& l) {
             Lines mail{"From: sender@example.org\n", "Subject: DATA.L01\n", "MIME-Version: 1.0\n", "\n"};
             for (int i = 0; i < 15; ++i) mail.push_back("X-Relay-" + std::to_string(i) + ": mx.example.org\n");
             l.insert(l.begin(), mail.begin(), mail.end());
             l.push_back("-- \nsent from a text-only mailbox\n");
             l.push_back(l[20]);  // a data line after the trailer: never read
         });
     },
     0, "", panel("DATA.L03", 416, 416), {}},
    {"carriage-return line ends",
     [](Mailbox& m) {
         for (const char* part : {"DATA.L01", "DATA.L02", "DATA.L03"})
             m.edit(part, [](Lines& l) {
                 for (std::string& line : l) line.insert(line.size() - 1, "\r");
             });
     },
     0, "", panel("DATA.L03", 416, 416), {}},
    {"a missing part",
     [](Mailbox& m) { std::filesystem::remove(m.dir / "DATA.L02"); },
     1, "File  'DATA.L02'  missing\n", panel("DATA.L03", 416, 416, 0, 1, 0, 0), {{200, 399}}},
    {"a repeated stretch",
     [](Mailbox& m) {
         m.edit("DATA.L01", [](Lines& l) {
             Lines again(l.begin() + line_of(10), l.begin() + line_of(20));
             l.insert(l.begin() + line_of(20), again.begin(), again.end());
         });
     },
     0, "", panel("DATA.L03", 416, 416, 0, 0, 0, 10), {}},
    {"two swapped lines lose the one that came first",
     [](Mailbox& m) { m.edit("DATA.L01", [](Lines& l) { swap_lines(l, line_of(30), line_of(31)); }); },
     1, "", panel("DATA.L03", 416, 416, 0, 1, 1, 0), {{31, 32}}},
    {"a long line arriving in pieces between two lines",
     [](Mailbox& m) {
         m.edit("DATA.L02", [](Lines& l) { l.insert(l.begin() + line_of(205), std::string(199, '=') + "\n"); });
     },
     0, "", panel("DATA.L03", 416, 416, 3, 0, 1, 0), {}},
    {"two lines run together into one long line",
     [](Mailbox& m) {
         m.edit("DATA.L02", [](Lines& l) {
             l[line_of(207)].pop_back();
             l[line_of(207)] += l[line_of(208)];
             l.erase(l.begin() + line_of(208));
         });
     },
     1, "", panel("DATA.L03", 416, 416, 2, 1, 1, 0), {{207, 208}}},
    {"a part that ends without its trailer (and the check line after it)",
     [](Mailbox& m) { m.edit("DATA.L01", [](Lines& l) { l.resize(l.size() - 2); }); },
     0, "", panel("DATA.L03", 416, 416, 0, 0, 1, 0), {}},
};

class Transport : public testing::TestWithParam<TransportCase> {};

TEST_P(Transport, DecodesAsTheDamageAllows) {
    const TransportCase& c = GetParam();
    Mailbox m;
    m.encode("DATA.ZIP", random_bytes(30000, 11));
    ASSERT_EQ(m.dir.files(), names({"DATA.L01", "DATA.L02", "DATA.L03"}));
    c.damage(m);
    RunResult r = m.decode({"DATA.L01"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    expect_plain_text(r);
    if (c.request.empty()) {
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(from_panel(r.out), c.panel.text() + "   File 'DATA.ZIP' restored. No unrecoverable errors found.\n\n" + verified);
        EXPECT_EQ(m.dir.read("DATA.ZIP"), m.source);
        EXPECT_FALSE(m.dir.exists("DATA.ERR"));
    } else {
        EXPECT_EQ(r.err, c.err + failed_data_zip);
        EXPECT_EQ(from_panel(r.out), c.panel.text());
        EXPECT_FALSE(m.dir.exists("DATA.ZIP"));
        expect_request(m, c.request);
    }
}

INSTANTIATE_TEST_SUITE_P(Decode, Transport, testing::ValuesIn(transport_cases), CaseName());

// A primary and a correction sequence that do not belong together are refused before any output.
TEST(Decode, PrimaryAndCorrectionOfDifferentFilesAreRefused) {
    Mailbox m;
    m.encode("DATA.ZIP", random_bytes(2000, 3));
    Mailbox other;
    other.encode("other.zip", random_bytes(2000, 3));
    m.dir.write("DATA.C01", other.dir.read("OTHER.L01"));
    RunResult r = m.decode({"DATA.C01"});
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.err, "Files  '    DATA.L01'  and  '    DATA.C01'  refer to files  '    DATA.ZIP'  and  '   OTHER.ZIP'  resp.\n");
    EXPECT_EQ(m.dir.files(), names({"DATA.C01", "DATA.L01"}));

    Mailbox later;
    later.source_time = local_time(2004, 1, 2, 3, 4, 6);
    later.encode("DATA.ZIP", random_bytes(2000, 3));
    m.dir.write("DATA.C01", later.dir.read("DATA.L01"));
    r = m.decode({"DATA.C01"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.err, "File creation date conflict between files  '    DATA.L01'  and  '    DATA.C01'  (DATA.ZIP)\n");
    EXPECT_EQ(m.dir.files(), names({"DATA.C01", "DATA.L01"}));
}

// Blocks 50 to 59 lost from the primary come from the correction; from 60 on the primary again.
TEST(Decode, ACorrectionFillsAGapOfThePrimary) {
    Mailbox m;
    m.encode("DATA.ZIP", random_bytes(20000, 5));
    m.edit("DATA.L01", [](Lines& l) { l.erase(l.begin() + line_of(50), l.begin() + line_of(60)); });
    RunResult r = m.decode({"DATA"});
    ASSERT_EQ(r.exit_code, 1);
    expect_request(m, {{50, 59}});
    m.serve("DATA.ERR");
    r = m.decode({"DATA.C01"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(from_panel(r.out), (panel("DATA.L02", 277, 277, 0, 0, 0, 0, "DATA.C01", 59).text() +
                                  "   File 'DATA.ZIP' restored. No unrecoverable errors found.\n\n" + verified));
    EXPECT_EQ(m.dir.read("DATA.ZIP"), m.source);
}

// Both streams lack block 50; the correction resumes first (55), the primary later (60): the gap is
// 50-54 and the correction is drawn from until it ends, then the primary again.
TEST(Decode, AGapBothStreamsShareEndsWhereTheFirstOfThemResumes) {
    Mailbox m;
    m.encode("DATA.ZIP", random_bytes(20000, 9));
    const Lines sound = m.lines("DATA.L01");
    m.edit("DATA.L01", [](Lines& l) { l.erase(l.begin() + line_of(55), l.begin() + line_of(71)); });
    ASSERT_EQ(m.decode({"DATA"}).exit_code, 1);
    expect_request(m, {{55, 70}});
    m.serve("DATA.ERR");
    std::filesystem::remove(m.dir / "DATA.ERR");
    Lines primary = sound;
    primary.erase(primary.begin() + line_of(50), primary.begin() + line_of(60));
    m.put("DATA.L01", primary);
    RunResult r = m.decode({"DATA.C01"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, failed_data_zip);
    EXPECT_EQ(from_panel(r.out), (panel("DATA.L02", 277, 277, 0, 1, 0, 0, "DATA.C01", 70).text()));
    expect_request(m, {{50, 54}});
    EXPECT_EQ(m.dir.files(), names({"DATA.C01", "DATA.ERR", "DATA.L01", "DATA.L02"}));
}

// The primary's second part is lost and the correction holds only blocks 50 and 51: both streams run
// dry at block 200, and one last gap reaches the end of the file.
TEST(Decode, BothStreamsExhaustedEarlyLeaveOneGapToTheEnd) {
    Mailbox m;
    m.encode("DATA.ZIP", random_bytes(20000, 13));
    m.edit("DATA.L01", [](Lines& l) { l[line_of(50)] = damage_line_to(l[line_of(50)], [](std::uint16_t v) { return v > 60; }); });
    ASSERT_EQ(m.decode({"DATA"}).exit_code, 1);
    m.serve("DATA.ERR");
    std::filesystem::remove(m.dir / "DATA.ERR");
    std::filesystem::remove(m.dir / "DATA.L02");
    RunResult r = m.decode({"DATA.C01"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string("File  'DATA.L02'  missing\n") + failed_data_zip);
    EXPECT_EQ(from_panel(r.out), (panel("DATA.L01", 199, 277, 0, 1, 1, 0, "DATA.C01", 51).text()));
    expect_request(m, {{200, 277}});
}

// The merge file: the MER header, one data line per block delivered, numbered by the block's low 13
// bits, and the trailer; decoded on its own it gives the file back.
TEST(Decode, MergeWithoutGapsHoldsEveryBlockAndDecodesBackToTheFile) {
    Mailbox m;
    m.encode("DATA.ZIP", random_bytes(20000, 17));
    m.edit("DATA.L01", [](Lines& l) { l[line_of(50)] = damage_line_to(l[line_of(50)], [](std::uint16_t v) { return v > 60; }); });
    ASSERT_EQ(m.decode({"DATA"}).exit_code, 1);
    m.serve("DATA.ERR");
    std::filesystem::remove(m.dir / "DATA.ERR");
    RunResult r = m.decode({"DATA.C01", "-m"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(from_panel(r.out), (panel("DATA.L02", 277, 277, 0, 0, 1, 0, "DATA.C01", 51).text() +
                                  "\n'DATA.L00'  reconstituted from files/file sequences\n"
                                  "'DATA.L01'  and  'DATA.C01' . No unrecoverable errors found.\n\n" + verified));
    EXPECT_EQ(m.dir.files(), names({"DATA.C01", "DATA.L00", "DATA.L01", "DATA.L02"}));

    const PartHeader h = m.header("DATA.L01");
    const Lines merged = m.lines("DATA.L00");
    ASSERT_EQ(merged.size(), 1U + 278U + 4U);  // header, data lines, trailer, check line, the copies
    char text[128];
    std::snprintf(text, sizeof text, " VORNIX 09 DATA.ZIP     %08X   20000 01/01 8160 0000000 %08X MER\n", h.file_time,
                  h.encode_time);
    EXPECT_EQ(merged[0].substr(4), text);
    EXPECT_EQ(line_value(merged[0], LINE_TEXT), header_sequence);
    for (int b = 0; b < 278; ++b) {
        const std::string& line = merged[1 + b];
        ASSERT_EQ(line.size(), 77U);
        EXPECT_EQ(line_value(line, LINE_DATA), b & 0x1FFF) << "block " << b;
        const std::size_t length = b == 277 ? 20000 - 277 * 72 : 72;
        EXPECT_EQ(line_payload_bytes(line, LINE_DATA).substr(0, length), m.source.substr(b * 72, length)) << b;
    }
    const std::string& trailer = merged[merged.size() - 4];
    EXPECT_EQ(line_value(trailer, LINE_TEXT), 278);
    std::snprintf(text, sizeof text, " VORNIX -- DATA.ZIP     %08X -------- ( TOLAM, June 1991 ) ---------\n", h.encode_time);
    EXPECT_EQ(trailer.substr(4), text);
    // Its check line covers the 278 blocks it holds, here the whole file; the check line's copy and
    // the header's, under tag 8188, close it as they close a part.
    PartCheck check;
    std::string last = merged[merged.size() - 3];
    ASSERT_TRUE(read_check_line(last.data(), static_cast<int>(last.size()), check));
    EXPECT_EQ(merged[merged.size() - 2], merged[merged.size() - 3]);
    EXPECT_EQ(merged.back().substr(4), merged[0].substr(4));
    EXPECT_EQ(line_value(merged.back(), LINE_TEXT), header_copy_sequence);
    const std::uint64_t whole = crc64(reinterpret_cast<const unsigned char*>(m.source.data()), m.source.size());
    EXPECT_EQ(check.block_count, 278);
    EXPECT_EQ(check.part_check, whole);
    EXPECT_EQ(check.file_check, whole);

    // The merge file alone, under a primary's name, decodes to the file, verified.
    TempDir alone;
    alone.write("DATA.L01", m.dir.read("DATA.L00"));
    RunResult again = run_vornix(alone.path(), {"DATA"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(alone.read("DATA.ZIP"), m.source);
    EXPECT_NE(again.out.find(verified), std::string::npos) << again.out;
}

// Merge mode with gaps left: every block delivered is in the merge file, the request asks for the
// rest, nothing is deleted, and the count of gaps is told in the singular or the plural.
TEST(Decode, MergeWithGapsKeepsEveryDeliveredBlockAndCountsTheGaps) {
    struct Case {
        std::vector<std::int32_t> lost;  // blocks lost from the primary besides block 50
        std::string message;
        std::vector<BlockRange> request;
    };
    for (const Case& c : {Case{{100}, "1  unrecoverable gap remains.\n\n", {{100, 101}}},
                          Case{{100, 150, 151}, "2  unrecoverable gaps remain.\n\n", {{100, 101}, {150, 151}}}}) {
        SCOPED_TRACE(c.message);
        Mailbox m;
        m.encode("DATA.ZIP", random_bytes(20000, 19));
        const Lines sound = m.lines("DATA.L01");
        m.edit("DATA.L01", [](Lines& l) { l.erase(l.begin() + line_of(50)); });
        ASSERT_EQ(m.decode({"DATA"}).exit_code, 1);
        m.serve("DATA.ERR");
        std::filesystem::remove(m.dir / "DATA.ERR");
        Lines primary = sound;
        for (auto it = c.lost.rbegin(); it != c.lost.rend(); ++it) primary.erase(primary.begin() + line_of(*it));
        primary.erase(primary.begin() + line_of(50));
        m.put("DATA.L01", primary);

        RunResult r = m.decode({"DATA.C01", "-M"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Retransmission Request File 'DATA.ERR' generated.\n");
        EXPECT_NE(r.out.find("\n'DATA.L00'  reconstituted from files/file sequences\n'DATA.L01'  and  'DATA.C01' . " +
                             c.message),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(m.dir.files(), names({"DATA.C01", "DATA.ERR", "DATA.L00", "DATA.L01", "DATA.L02"}));
        expect_request(m, c.request);

        const Lines merged = m.lines("DATA.L00");
        std::vector<int> blocks;
        for (std::size_t i = 1; i + 4 < merged.size(); ++i) blocks.push_back(line_value(merged[i], LINE_DATA));
        std::vector<int> expected;
        for (int b = 0; b < 278; ++b)
            if (std::find(c.lost.begin(), c.lost.end(), b) == c.lost.end()) expected.push_back(b);
        EXPECT_EQ(blocks, expected);
        EXPECT_EQ(line_value(merged[merged.size() - 4], LINE_TEXT), 278);
        PartCheck check;
        std::string last = merged[merged.size() - 3];
        ASSERT_TRUE(read_check_line(last.data(), static_cast<int>(last.size()), check));
        EXPECT_EQ(check.block_count, expected.size()) << "the check covers what the merge file holds";
    }
}

// A merge of up to 8192 blocks is one part, its lines numbered by the blocks' 13 bits. One of more
// is a sequence of MER parts in the one file, part k from block 8160 × (k − 1), each with its own
// header, lines numbered from its base block, trailer and check line; read as the primary it gives
// the file back, while the encoding's own second part stands beside it.
TEST(Decode, MergeOfMoreThan8192BlocksIsASequenceOfPartsInOneFile) {
    for (std::size_t size : {std::size_t{8192 * 72}, std::size_t{8193 * 72 + 5}}) {
        SCOPED_TRACE(size);
        Mailbox m;
        m.encode("BIG.BIN", random_bytes(size, 23), {"-s", "8192"});
        for (const std::string& part : m.dir.files()) {
            std::string copy = part;
            copy[copy.size() - 3] = 'C';
            m.dir.write(copy, m.dir.read(part));
        }
        RunResult r = m.decode({"BIG.C01", "-m"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Lines merged = m.lines("BIG.L00");
        const PartHeader h = m.header("BIG.L01");
        if (size == 8192 * 72) {
            EXPECT_EQ(merged.size(), 8192U + 5U);
            continue;
        }
        const std::uint32_t blocks = 8194;
        ASSERT_EQ(merged.size(), 2U * 5U + blocks);
        const std::uint64_t whole = crc64(reinterpret_cast<const unsigned char*>(m.source.data()), m.source.size());
        std::size_t at = 0;
        for (std::uint32_t part = 1; part <= 2; ++part) {
            SCOPED_TRACE(part);
            const std::uint32_t base = (part - 1) * 8160, count = part == 1 ? 8160 : blocks - 8160;
            char text[128];
            std::snprintf(text, sizeof text, " VORNIX 09 BIG.BIN      %08X %7zu %02X/02 8160 %07X %08X MER\n",
                          h.file_time, size, part, base, h.encode_time);
            EXPECT_EQ(merged[at].substr(4), text);
            EXPECT_EQ(line_value(merged[at], LINE_TEXT), header_sequence);
            const std::string text_of_header = merged[at].substr(4);
            ++at;
            for (std::uint32_t i = 0; i < count; ++i, ++at) {
                const std::uint32_t b = base + i;
                ASSERT_EQ(line_value(merged[at], LINE_DATA), i) << "block " << b;
                ASSERT_EQ(line_payload_bytes(merged[at], LINE_DATA).substr(0, block_of(m.source, b).size()),
                          block_of(m.source, b));
            }
            EXPECT_EQ(line_value(merged[at], LINE_TEXT), count) << "one past the part's last data line";
            std::snprintf(text, sizeof text, " VORNIX -- BIG.BIN      %08X -------- ( TOLAM, June 1991 ) ---------\n",
                          h.encode_time);
            EXPECT_EQ(merged[at++].substr(4), text);
            PartCheck check;
            std::string line = merged[at++];
            ASSERT_TRUE(read_check_line(line.data(), static_cast<int>(line.size()), check));
            EXPECT_EQ(check.first_block, base);
            EXPECT_EQ(check.block_count, count);
            const std::size_t from = std::size_t{base} * 72, length = std::min<std::size_t>(count * 72, size - from);
            EXPECT_EQ(check.part_check, crc64(reinterpret_cast<const unsigned char*>(m.source.data() + from), length));
            EXPECT_EQ(check.file_check, whole);
            EXPECT_EQ(merged[at], merged[at - 1]) << "the check line's copy";
            ++at;
            EXPECT_EQ(merged[at].substr(4), text_of_header) << "the header's copy";
            EXPECT_EQ(line_value(merged[at++], LINE_TEXT), header_copy_sequence);
        }

        // The merge file in the primary's place, the encoding's BIG.L02 and the copy left beside it.
        std::filesystem::rename(m.dir / "BIG.L00", m.dir / "BIG.L01");
        std::filesystem::remove(m.dir / "BIG.C01");
        std::filesystem::remove(m.dir / "BIG.C02");
        RunResult again = run_vornix(m.dir.path(), {"BIG"});
        EXPECT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(again.err, "");
        EXPECT_TRUE(m.dir.read("BIG.BIN") == m.source);
        EXPECT_NE(again.out.find(verified), std::string::npos) << again.out;
    }
}

// The request file for 1, 5, 6 and 100 single-block gaps, and the 101st gap that ends the run.
TEST(Decode, RequestFileLayoutByNumberOfGaps) {
    Mailbox m;
    m.encode("DATA.ZIP", random_bytes(1100 * 72, 29), {"-s", "8192"});
    const Lines sound = m.lines("DATA.L01");
    for (int gaps : {1, 5, 6, 100, 101}) {
        SCOPED_TRACE(gaps);
        Lines l = sound;
        std::vector<BlockRange> request;
        for (int i = gaps - 1; i >= 0; --i) l.erase(l.begin() + line_of(10 * i + 5, 8192));
        for (int i = 0; i < gaps; ++i)
            request.push_back({static_cast<std::uint32_t>(10 * i + 5), static_cast<std::uint32_t>(10 * i + 6)});
        m.put("DATA.L01", l);
        std::filesystem::remove(m.dir / "DATA.ERR");
        RunResult r = m.decode({"DATA"});
        if (gaps <= 100) {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, failed_data_zip);
            expect_request(m, request);
            EXPECT_EQ(m.dir.files(), names({"DATA.ERR", "DATA.L01"}));
        } else {
            EXPECT_EQ(r.exit_code, 9);
            EXPECT_EQ(r.err, too_many_gaps);
            EXPECT_FALSE(m.dir.exists("DATA.ERR"));
            // Cut short by its first gap, the restored file is no copy of the source: it goes.
            EXPECT_EQ(m.dir.files(), names({"DATA.L01"}));
        }
    }
}

// The ranges a request asks for at the end of the file, and for a file of a single block.
TEST(Decode, RequestedRangesAtTheEndOfTheFile) {
    struct Case {
        const char* what;
        std::size_t size;
        int lines_lost;  // the last data lines of the file
        BlockRange request;
    };
    for (const Case& c : {Case{"the last block alone", 20000, 1, {276, 277}},
                          Case{"the last three blocks", 20000, 3, {275, 277}},
                          Case{"the only block of a file of one block", 50, 1, {0, 0}},
                          Case{"the last block of a file of two blocks", 100, 1, {0, 1}}}) {
        SCOPED_TRACE(c.what);
        Mailbox m;
        m.encode("DATA.ZIP", random_bytes(c.size, 31));
        const std::string last_part = m.dir.files().back();
        // The lines before the trailer and the check line.
        m.edit(last_part, [&](Lines& l) { l.erase(l.end() - 2 - c.lines_lost, l.end() - 2); });
        RunResult r = m.decode({"DATA"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, failed_data_zip);
        expect_request(m, {c.request});
    }
}

// A recorded size of 0: nothing to deliver, an empty file restored and stamped.
TEST(Decode, AnEmptySourceIsRestoredEmpty) {
    Mailbox m;
    m.encode("E.BIN", "x");
    m.dir.write("E.L01", edit_header(m.dir.read("E.L01"), [](PartHeader& h) { h.file_size = 0; }));
    RunResult r = m.decode({"E"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("   File 'E.BIN' restored. No unrecoverable errors found.\n\n"), std::string::npos) << r.out;
    ASSERT_TRUE(m.dir.exists("E.BIN"));
    EXPECT_EQ(m.dir.read("E.BIN"), "");
    EXPECT_EQ(mtime_of(m.dir / "E.BIN"), m.source_time);
}

// The name recorded in a header comes from the mailbox: one that would leave the current directory,
// or overwrite a part being read or the request file, is refused before any output file is created.
TEST(Decode, RecordedNamesThatAreNotSafeAreRefused) {
    struct Case {
        const char* name;
        const char* message;  // %s: the name
    };
    // A name that would leave the directory is no recorded name, and its line no header.
    const char* not_plain = "\aNo valid header found within first 20 lines of file  '    DATA.L01'\n";
    const char* a_part = "\aRecorded file name  '%s'  would overwrite the parts being read\n";
    // A request file written over a partly restored file of its name would be deleted with it.
    const char* the_request = "\aRecorded file name  '%s'  would overwrite the request file of this run\n";
    for (const Case& c : {Case{"../DATA.ZIP", not_plain}, Case{"sub/DATA.ZIP", not_plain}, Case{"..\\DATA.ZIP", not_plain},
                          Case{"C:DATA.ZIP", not_plain}, Case{".", not_plain}, Case{"..", not_plain},
                          Case{"DATA.L01", a_part}, Case{"data.l02", a_part}, Case{"DATA.C01", a_part},
                          Case{"DATA.ERR", the_request}, Case{"data.err", the_request}}) {
        SCOPED_TRACE(c.name);
        Mailbox m;
        m.encode("DATA.ZIP", random_bytes(20000, 37));
        m.dir.write("DATA.L01", edit_header(m.dir.read("DATA.L01"), [&](PartHeader& h) { std::strcpy(h.name, c.name); }));
        const std::string part1 = m.dir.read("DATA.L01"), part2 = m.dir.read("DATA.L02");
        const bool outside_before = std::filesystem::exists(m.dir.path().parent_path() / "DATA.ZIP");
        RunResult r = m.decode({"DATA"});
        EXPECT_EQ(r.exit_code, 6);
        char message[256];
        std::snprintf(message, sizeof message, c.message, c.name);
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(m.dir.files(), names({"DATA.L01", "DATA.L02"}));
        EXPECT_EQ(m.dir.read("DATA.L01"), part1);
        EXPECT_EQ(m.dir.read("DATA.L02"), part2);
        EXPECT_EQ(std::filesystem::exists(m.dir.path().parent_path() / "DATA.ZIP"), outside_before);
    }
}

}  // namespace vx::test

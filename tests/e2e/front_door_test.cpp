// What a Linux user meets first: --help and --version, options before the file, arguments that
// count for nothing, the hints that follow a refusal, names in either case, stale parts, questions
// answered from a pipe, and the panel of a run whose output is a file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "format/line_codec.hpp"
#include "tests/support/plain_locale.hpp"
#include "tests/support/run_binary.hpp"
#include "tests/support/messages.hpp"

namespace vx::test {
namespace {

using FrontDoor = PlainLocaleTest;

// Follows a question that was answered no. The cases below that expect it also expect exit code 4.
const std::string declined = "\nRename file or move it to another directory, then restart VORNIX\n";

// The lines per part in the header of a part's first line.
std::string lines_per_part_of(const std::string& part) {
    // The buffer is longer than the 77 bytes copied and starts zeroed, so the text stays
    // terminated. A part shorter than one line leaves NULs in the field, which fail the comparison
    // instead of being read out of bounds.
    char line[80] = {};
    part.copy(line, 77);
    decode_line(LINE_TEXT, line);
    // The payload starts after the 4 bytes of the line tag, and the field lies at payload offset
    // 47, so bytes 51 to 54 are returned. A 200-line part gives "0200", zeros included.
    return std::string(line + 4 + 47, 4);
}

// `size` bytes encoded as NAME.EXT into parts in `dir` (with `options`), the source removed.
std::string encoded(const TempDir& dir, const std::string& name, std::size_t size,
                    const std::vector<std::string>& options = {}) {
    // The size doubles as the seed, so the content depends on the size alone.
    const std::string data = random_bytes(size, static_cast<unsigned>(size));
    dir.write(name, data);
    std::vector<std::string> args{name};
    args.insert(args.end(), options.begin(), options.end());
    RunResult run = run_vornix(dir.path(), args);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // With the source gone, a later decode meets no file it would have to ask about, and a file
    // found under that name was really restored.
    std::filesystem::remove(dir / name);
    return data;
}

// Drops the data line of each block in `blocks` from a part (line 0 is the header).
void drop_lines(const TempDir& dir, const std::string& part, const std::vector<int>& blocks) {
    // `blocks` must be ascending and counted from the part's own first data line, which equals the
    // block number only in part 01.
    auto lines = lines_of(dir.read(part));
    for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) lines.erase(lines.begin() + 1 + *b);
    dir.write(part, join_lines(lines));
}

}  // namespace

TEST_F(FrontDoor, HelpAndVersionAnswerWhereverTheyStand) {
    TempDir dir;
    dir.write("A.BIN", "abc");
    // The output of -h is the reference for the other spellings, so nothing below makes sense
    // unless this run succeeds.
    const RunResult help = run_vornix(dir.path(), {"-h"});
    ASSERT_EQ(help.exit_code, 0);
    // The 9 after -s lies outside 10..8192, so these cases also show that help is answered before
    // the value is judged. When --help and --version are both given, the one that stands first
    // decides; the reverse order is in the next loop.
    const std::vector<std::vector<std::string>> help_lines{
        {"--help"}, {"A.BIN", "--help"}, {"A.BIN", "-s", "9", "--help"}, {"--help", "--version"}, {"-h", "--help"}};
    for (const auto& args : help_lines) {
        SCOPED_TRACE(args.back());
        RunResult run = run_vornix(dir.path(), args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, help.out);
    }
    for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"A.BIN", "-s", "9", "--version"},
                                                                  {"--version", "--help"}}) {
        RunResult run = run_vornix(dir.path(), args);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "vornix 0.9\n");
    }
    // A.BIN could have been encoded in several of these runs, so a lone A.BIN proves that the
    // answer replaced the work.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"A.BIN"});
}

TEST_F(FrontDoor, OptionsBeforeTheFileMeanWhatTheyMeanAfterIt) {
    TempDir dir;
    dir.write("A.BIN", random_bytes(3000, 1));
    // 3000 bytes make 42 blocks of 72 bytes, which at 20 lines per part fill two parts and put 2
    // lines in a third. Had the value been ignored, 200 lines per part would give a single part.
    RunResult run = run_vornix(dir.path(), {"-s", "20", "A.BIN"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(lines_per_part_of(dir.read("A.L01")), "0020");
    EXPECT_TRUE(dir.exists("A.L03") && !dir.exists("A.L04"));

    // GONE.BIN does not exist, so getting the range message shows that the value is checked before
    // the file is looked for. A number out of range ends with code 1 and no hint, unlike the
    // malformed values of the next test, which end with 5.
    RunResult refused = run_vornix(dir.path(), {"-S", "9", "GONE.BIN"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "\aIllegal nnn - choose value 10..8192\n");

    // -m before a correction part merges.
    TempDir merge;
    // 278 blocks at the default 200 lines per part: 200 in REPORT.L01 and 78 in REPORT.L02.
    encoded(merge, "REPORT.TXT", 20000);
    // Copies of the primary parts under correction names are enough here: they hold every block,
    // so the merge has no gap.
    std::filesystem::copy_file(merge / "REPORT.L01", merge / "REPORT.C01");
    std::filesystem::copy_file(merge / "REPORT.L02", merge / "REPORT.C02");
    RunResult merged = run_vornix(merge.path(), {"-m", "report.c01"});
    EXPECT_EQ(merged.exit_code, 0) << merged.err;
    EXPECT_EQ(merged.err, "");
    EXPECT_TRUE(merge.exists("REPORT.L00"));
    // A merge leaves its result in REPORT.L00 and does not restore the file itself.
    EXPECT_FALSE(merge.exists("REPORT.TXT"));

    // -m with the name alone, or with the primary part, merges what that decode reads: the same merge
    // file with the correction beside it, the primary alone without.
    const std::string both = merge.read("REPORT.L00");
    for (const char* typed : {"report", "REPORT.L01"}) {
        SCOPED_TRACE(typed);
        // A merge file left in place would raise the question whether to replace it, and could be
        // mistaken for this run's output.
        std::filesystem::remove(merge / "REPORT.L00");
        RunResult by_name = run_vornix(merge.path(), {typed, "-m"});
        EXPECT_EQ(by_name.exit_code, 0) << by_name.err;
        // Compared as a bool, so that a mismatch does not print the whole merge file.
        EXPECT_TRUE(merge.read("REPORT.L00") == both);
    }
    // The gap is made only now, because the runs above need an intact primary to give the same
    // merge file as the first one.
    drop_lines(merge, "REPORT.L01", {7});
    // Without the corrections nothing can supply block 7, so the merge has to end with a request
    // and exit code 1.
    std::filesystem::remove(merge / "REPORT.C01");
    std::filesystem::remove(merge / "REPORT.C02");
    std::filesystem::remove(merge / "REPORT.L00");
    RunResult one = run_vornix(merge.path(), {"-m", "REPORT"});
    EXPECT_EQ(one.exit_code, 1) << one.err;
    EXPECT_EQ(one.err, "Retransmission Request File 'REPORT.ERR' generated.\n");
    // The merge file is still written, shorter by exactly the lost line.
    EXPECT_EQ(lines_of(merge.read("REPORT.L00")).size(), lines_of(both).size() - 1);
    EXPECT_FALSE(merge.exists("REPORT.TXT"));
}

TEST_F(FrontDoor, MistakesOnTheCommandLineEndWithAUsageError) {
    // Each ends with the line that says what was wrong and the hint, exit code 5, before anything is
    // read or written: A.BIN is not encoded, and the missing GONE.BIN is not reported.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The first line of the error stream. The hint that follows is the same for each case and
        // is added in the loop.
        std::string wrong;
    };
    // The argument after -s or -r is taken as its value whatever it looks like: '-20' is a bad
    // number, not an unknown option, and an empty string is a value too. A second file can be
    // legitimate beside a request, so with three names the message picks out the third. After --
    // even '-s' is a file name, which makes it a second file here.
    const Case cases[] = {
        {"an unknown option", {"A.BIN", "-V"}, "Unknown option  '-V'"},
        {"another", {"-x", "A.BIN"}, "Unknown option  '-x'"},
        {"a question mark", {"-?"}, "Unknown option  '-?'"},
        {"a long one", {"--usage"}, "Unknown option  '--usage'"},
        {"a dash alone", {"A.BIN", "-"}, "Unknown option  '-'"},
        {"an option with control bytes is shown harmless", {"-\x1b[2J"}, "Unknown option  '-^[[2J'"},
        {"-s alone", {"A.BIN", "-s"}, "Option  '-s'  needs its value nnn: nnn data lines per part, 10..8192 (200 if not given)"},
        {"-s alone before the file", {"GONE.BIN", "-s"}, "Option  '-s'  needs its value nnn: nnn data lines per part, 10..8192 (200 if not given)"},
        {"-s with letters after its digits", {"A.BIN", "-s", "50abc"}, "Option  '-s'  takes a number, not  '50abc'"},
        {"-s with letters only", {"-s", "abc", "A.BIN"}, "Option  '-s'  takes a number, not  'abc'"},
        {"-s with a sign", {"A.BIN", "-s", "+15"}, "Option  '-s'  takes a number, not  '+15'"},
        {"-s negative", {"A.BIN", "-s", "-20"}, "Option  '-s'  takes a number, not  '-20'"},
        {"-s empty", {"A.BIN", "-s", ""}, "Option  '-s'  takes a number, not  ''"},
        {"-s twice", {"A.BIN", "-s", "20", "-S", "30"}, "Option  '-s'  is given twice"},
        {"-r alone", {"A.BIN", "-r"}, "Option  '-r'  needs its value nn: parity lines in each part: nn% of its data lines, 0..50"},
        {"-r with a letter", {"A.BIN", "-r", "5x"}, "Option  '-r'  takes a number, not  '5x'"},
        {"a second file", {"A.BIN", "B.BIN"}, "One file argument is taken:  'B.BIN'  is a second one"},
        {"a second file after -s", {"-s", "10", "A.BIN", "x"}, "One file argument is taken:  'x'  is a second one"},
        {"three files", {"A.BIN", "x", "y"}, "One file argument is taken, with a request two:  'y'  is one too many"},
        {"-m with a file to encode", {"A.BIN", "-m"}, "Option  '-m'  merges what a decode reads: give it NAME or NAME.C01, not  'A.BIN'"},
        {"-m with a request", {"-m", "REPORT.ERR"}, "Option  '-m'  merges what a decode reads: give it NAME or NAME.C01, not  'REPORT.ERR'"},
        {"-m with a later part", {"REPORT.C02", "-m"}, "Option  '-m'  merges what a decode reads: give it NAME or NAME.C01, not  'REPORT.C02'"},
        {"options but no file", {"-s", "20"}, "No file argument given"},
        {"-u alone", {"-u"}, "No file argument given"},
        {"after --, only files", {"--", "A.BIN", "-s"}, "One file argument is taken:  '-s'  is a second one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("A.BIN", random_bytes(100, 2));
        RunResult run = run_vornix(dir.path(), c.args);
        EXPECT_EQ(run.exit_code, 5);
        EXPECT_EQ(run.err, c.wrong + "\nTry 'vornix --help'.\n");
        EXPECT_EQ(run.out, "");
        // No part was written, also in the cases where A.BIN and a usable option were given along
        // with the mistake.
        EXPECT_EQ(dir.files(), std::vector<std::string>{"A.BIN"});
    }
}

TEST_F(FrontDoor, OptionsStandAnywhereAndDoubleDashEndsThem) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* part;   // the first part written
        const char* lines;  // its lines per part
    };
    // A leading dash becomes '_' in the part name, and only the first one does: '--help.txt' gives
    // '_-HELP'. 0200 is the value when -s is not given. Parity asked for with -r does not change
    // the lines per part in the header, so that case still reads 0014.
    const Case cases[] = {
        {"-s after the file", {"A.BIN", "-s", "10"}, "A.L01", "0010"},
        {"-s before it", {"-s", "12", "A.BIN"}, "A.L01", "0012"},
        {"-r between -s and the file", {"-s", "14", "-r", "10", "A.BIN"}, "A.L01", "0014"},
        {"a file whose name begins with a dash", {"--", "-notes.txt"}, "_NOTES.L01", "0200"},
        {"options before --", {"-s", "16", "--", "-notes.txt"}, "_NOTES.L01", "0016"},
        {"a name like an option after --", {"--", "--help.txt"}, "_-HELP.L01", "0200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // All three files exist in each case, so an argument taken for the wrong file shows up as
        // a missing expected part rather than as a file not found.
        for (const char* name : {"A.BIN", "-notes.txt", "--help.txt"}) dir.write(name, random_bytes(1000, 2));
        RunResult run = run_vornix(dir.path(), c.args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(lines_per_part_of(dir.read(c.part)), c.lines);
    }
}

TEST_F(FrontDoor, TooManyPartsNamesTheSmallestNnnAndComesBeforeTheSize) {
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::string> options;
        std::string err;
    };
    const Case cases[] = {
        {"fits at 545 lines", 9999999, {}, "\annn = 200  too small\nSmallest nnn for this file: 545\n"},
        {"one part too many at 10 lines", 183601, {"-s", "10"}, "\annn = 10  too small\nSmallest nnn for this file: 11\n"},
        {"too large and too many parts", 10000000, {},
         "\annn = 200  too small\nNo nnn fits: at most 9999999 bytes can be encoded\n"},
        {"too large in few enough parts", 10000000, {"-s", "8192"},
         "\aFile  'BIG.BIN'  is too large: at most 9999999 bytes can be encoded\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("BIG.BIN", std::string(c.size, 'x'));
        std::vector<std::string> args{"BIG.BIN"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = run_vornix(dir.path(), args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, c.err);
        // The output stops after the banner, as the refusal comes before the first part is
        // written.
        EXPECT_EQ(run.out, plain_banner());
        EXPECT_EQ(dir.files(), std::vector<std::string>{"BIG.BIN"});
    }
}

TEST_F(FrontDoor, ANameTypedExactlyIsFoundBesideItsCaseTwin) {
    TempDir dir;
    // Different sizes and seeds, so that reading the wrong twin cannot pass unnoticed.
    const std::string lower = random_bytes(500, 3), mixed = random_bytes(600, 4);
    dir.write("data.txt", lower);
    dir.write("Data.txt", mixed);
    // Both names lead to the same DATA.L01, so the two passes share part names, and the second
    // starts with what the first left behind. Each source fits in one part (7 and 9 blocks), so no
    // stale second part gets in the way.
    for (const auto& [typed, content] : {std::pair{"data.txt", lower}, std::pair{"Data.txt", mixed}}) {
        SCOPED_TRACE(typed);
        // On the second pass DATA.L01 is there from the first, and the 'y' allows it to be
        // replaced.
        RunResult run = run_vornix(dir.path(), {typed}, "y\n");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // The parts carry the name as typed, and the file comes back under it.
        std::filesystem::rename(dir / typed, dir / "kept");
        RunResult back = run_vornix(dir.path(), {"DATA"}, "y\n");
        ASSERT_EQ(back.exit_code, 0) << back.err;
        EXPECT_EQ(dir.read(typed), content);
        // A restore under the folded name would have created this file and left the typed one
        // missing.
        EXPECT_FALSE(dir.exists("DATA.TXT"));
    }
    // Typed in neither spelling, the name is ambiguous.
    RunResult neither = run_vornix(dir.path(), {"DATA.TXT"});
    EXPECT_EQ(neither.exit_code, 3);
    EXPECT_EQ(neither.err, not_found("DATA.TXT"));

    // The same for the first part typed to decode.
    TempDir parts;
    const std::string data = encoded(parts, "REPORT.ZIP", 20000);
    // Only the first part changes its case. REPORT.L02 keeps upper case, so the decode also has to
    // find the next part across the two spellings.
    std::filesystem::rename(parts / "REPORT.L01", parts / "report.l01");
    // The twin holds no header, so picking it would make the decode fail instead of restoring the
    // file.
    parts.write("Report.l01", "a twin in another case\n");
    RunResult decoded = run_vornix(parts.path(), {"report.l01"});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_EQ(parts.read("REPORT.ZIP"), data);
    // A bare name is turned into REPORT.L01, which matches neither spelling exactly, so it is
    // reported as not found rather than one of the two being guessed.
    RunResult ambiguous = run_vornix(parts.path(), {"REPORT"});
    EXPECT_EQ(ambiguous.exit_code, 3);
    EXPECT_EQ(ambiguous.err, not_found("REPORT.L01"));
}

TEST_F(FrontDoor, MessagesKeepALongPathWhole) {
    TempDir dir;
    std::string path = "MAIL/";
    // The path comes to 1410 characters in short components. That is below Linux's limits for a
    // path and for a name, so the open fails because the path does not exist and not because of
    // its length.
    for (int i = 0; i < 700; ++i) path += "D/";
    path += "X.TXT";
    RunResult run = run_vornix(dir.path(), {path});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, not_found(path));

    // Cuts the 5 characters of 'X.TXT' and keeps the slash, since the message shows the directory
    // with it.
    const std::string dir_typed = path.substr(0, path.size() - 5);
    // A part is looked for by its last component in the current directory, so the message names
    // X.L01 alone and gives the typed directory in a line of its own, which must be just as whole.
    RunResult part = run_vornix(dir.path(), {dir_typed + "X.L01"});
    EXPECT_EQ(part.exit_code, 3);
    EXPECT_EQ(part.err, not_found("X.L01") + "Looked in the current directory only, not in  '" + dir_typed + "'\n");
}

TEST_F(FrontDoor, PartsLeftByALongerEarlierRunAreNamedNotDeleted) {
    TempDir dir;
    // 417 blocks, hence three parts: 200, 200 and 17 lines.
    dir.write("DATA.ZIP", random_bytes(30000, 5));
    ASSERT_EQ(run_vornix(dir.path(), {"DATA.ZIP"}).exit_code, 0);
    // With no DATA.L04, the leftovers are not consecutive. The message has to show a range for 02
    // to 03 and name 05 separately.
    dir.write("DATA.L05", "a part of something else\n");
    // Now 14 blocks, so the second run writes DATA.L01 alone and the other parts become leftovers.
    dir.write("DATA.ZIP", random_bytes(1000, 6));
    // Taken before the encoding, because the parts record this date and a request is served only
    // from a source of the same date and size.
    const auto stamp = std::filesystem::last_write_time(dir / "DATA.ZIP");
    RunResult run = run_vornix(dir.path(), {"DATA.ZIP"}, "y\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, question("DATA.L01", "yes") +
                           "Parts  'DATA.L02' to 'DATA.L03', 'DATA.L05'  are left from an earlier run: they do not "
                           "belong to these parts\n");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.L01", "DATA.L02", "DATA.L03", "DATA.L05", "DATA.ZIP"}));

    // A request served into fewer correction parts than an earlier one.
    std::filesystem::rename(dir / "DATA.L02", dir / "DATA.C02");
    std::filesystem::remove(dir / "DATA.L03");
    std::filesystem::remove(dir / "DATA.L05");
    // The source must be away while the damaged part is decoded, or the run would first ask
    // whether it may be replaced.
    std::filesystem::remove(dir / "DATA.ZIP");
    // Lines are 77 bytes long with their end, so this keeps the header (bytes 0 to 76) and cuts
    // out the next line, block 0. That leaves one gap for the request.
    dir.write("DATA.L01", dir.read("DATA.L01").substr(0, 77) + dir.read("DATA.L01").substr(154));
    ASSERT_EQ(run_vornix(dir.path(), {"DATA"}).exit_code, 1);
    dir.write("DATA.ZIP", random_bytes(1000, 6));
    // The source served is the one the parts were made from, date included: a slow run must not let the
    // clock move it into another stamp.
    std::filesystem::last_write_time(dir / "DATA.ZIP", stamp);
    // One block fits in DATA.C01, so DATA.C02 is left over. With a single leftover the message
    // switches to the singular.
    RunResult served = run_vornix(dir.path(), {"DATA.ERR"});
    EXPECT_EQ(served.exit_code, 0) << served.err;
    EXPECT_EQ(served.err, "Part  'DATA.C02'  is left from an earlier run: it does not belong to these parts\n");
    EXPECT_TRUE(dir.exists("DATA.C02"));
}

TEST_F(FrontDoor, QuestionsFromAPipeReadOneLineEach) {
    // Two questions in one run: the restored file, then the request file (block 50 is lost).
    struct Case {
        // `input` is the whole of standard input and `err` the whole error stream. The second
        // argument of question() is the answer the run took, not the text that was typed.
        const char* name;
        std::string input;
        int exit_code;
        std::string err;
    };
    const std::string failed = "\nDecoding of  'DATA.ZIP'  failed.\n";
    // Each question consumes one whole line, of which the first letter counts, and lines beyond
    // the last question are ignored. An empty line and the end of the input both mean no. After a
    // no the run ends, so the 'y' left in the input cannot answer anything.
    const Case cases[] = {
        {"as from yes", "y\ny\ny\n", 1,
         question("DATA.ZIP", "yes") + failed + question("DATA.ERR", "yes") +
             "Retransmission Request File 'DATA.ERR' generated.\n"},
        {"a word, its first letter counts", "Yes please\nyes\n", 1,
         question("DATA.ZIP", "yes") + failed + question("DATA.ERR", "yes") +
             "Retransmission Request File 'DATA.ERR' generated.\n"},
        {"the input ends before the second answer", "yes\n", 4,
         question("DATA.ZIP", "yes") + failed + question("DATA.ERR", "no") + declined},
        {"an empty line declines", "\ny\n", 4, question("DATA.ZIP", "no") + declined},
        {"no", "n\ny\n", 4, question("DATA.ZIP", "no") + declined},
        {"no input at all", "", 4, question("DATA.ZIP", "no") + declined},
    };
    TempDir source;
    encoded(source, "DATA.ZIP", 20000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("DATA.L01", source.read("DATA.L01"));
        dir.write("DATA.L02", source.read("DATA.L02"));
        // Block 50 lies in DATA.L01 (blocks 0 to 199). The gap is what makes the run go on to the
        // request file and so to its second question.
        drop_lines(dir, "DATA.L01", {50});
        dir.write("DATA.ZIP", "mine");
        // Not a real request, so it is not replaced silently as the request of an earlier round
        // would be.
        dir.write("DATA.ERR", "an old request");
        RunResult run = run_vornix(dir.path(), {"DATA"}, c.input);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.err, c.err);
        // Agreed to or not, the file is replaced only by a whole restored file, which a gap prevents.
        EXPECT_EQ(dir.read("DATA.ZIP"), "mine");
    }
}

TEST_F(FrontDoor, PanelInAFileAlsoWhenTheRunEndsEarly) {
    TempDir source;
    const std::string data = encoded(source, "DATA.ZIP", 28800, {"-s", "8192"});  // blocks 0-399, one part

    // Every third block lost from block 1 on: the 101st gap, at block 301, ends the run.
    TempDir gaps;
    gaps.write("DATA.L01", source.read("DATA.L01"));
    std::vector<int> lost;
    // Two good lines stay between the losses, so they count as 101 separate gaps and do not join
    // into longer ones. A request holds at most 100 ranges.
    for (int b = 1; b <= 301; b += 3) lost.push_back(b);
    drop_lines(gaps, "DATA.L01", lost);
    RunResult many = run_vornix(gaps.path(), {"DATA"});
    EXPECT_EQ(many.exit_code, 9);
    EXPECT_EQ(many.err, too_many_gaps);
    // The panel stops at the state before the fatal gap: block 300 was the last one read, and 100
    // gaps are counted, not 101.
    EXPECT_EQ(from_panel(many.out),
              "Decoding from:   DATA.L01          Line:   300  of   399\n\n\n"
              "   Corruptions:   0  Gaps        : 100  Skipped    :   0\n"
              "   Repetitions:   0  Errors Total: 100\n\n");

    // The restored file exists and may not be replaced.
    TempDir declined_dir;
    declined_dir.write("DATA.L01", source.read("DATA.L01"));
    declined_dir.write("DATA.ZIP", "mine");
    RunResult no = run_vornix(declined_dir.path(), {"DATA"}, "n\n");
    EXPECT_EQ(no.exit_code, 4);
    // The question comes after the header is read, so the last block number 399 is known, but
    // before any data line is taken, so the counters are still 0.
    EXPECT_EQ(from_panel(no.out),
              "Decoding from:   DATA.L01          Line:     0  of   399\n\n\n"
              "   Corruptions:   0  Gaps        :   0  Skipped    :   0\n"
              "   Repetitions:   0  Errors Total:   0\n\n");
    EXPECT_EQ(declined_dir.read("DATA.ZIP"), "mine");

    // A merge file that exists and may not be replaced.
    TempDir merge;
    // One block more than a part can hold: blocks 0 to 8191 in DATA.L01 and block 8192 in
    // DATA.L02. The panel thus shows a last block of four digits.
    encoded(merge, "DATA.ZIP", 8193 * 72, {"-s", "8192"});
    std::filesystem::copy_file(merge / "DATA.L01", merge / "DATA.C01");
    std::filesystem::copy_file(merge / "DATA.L02", merge / "DATA.C02");
    merge.write("DATA.L00", "mine");
    RunResult wide = run_vornix(merge.path(), {"DATA.C01", "-m"}, "n\n");
    EXPECT_EQ(wide.exit_code, 4);
    EXPECT_EQ(merge.read("DATA.L00"), "mine");
    // A decode with corrections reads two files side by side, so the panel has a second row with a
    // line counter of its own in place of one of the blank lines.
    EXPECT_EQ(from_panel(wide.out),
              "Decoding from:   DATA.L01          Line:     0  of  8192\n"
              "          and:   DATA.C01          Line:     0\n\n"
              "   Corruptions:   0  Gaps        :   0  Skipped    :   0\n"
              "   Repetitions:   0  Errors Total:   0\n\n");

    // The disk fills while the restored file is written.
    TempDir full;
    full.write("DATA.L01", source.read("DATA.L01"));
    RunOptions limit;
    // Less than the 28800 bytes to restore, so the write fails partway. The limit applies to this
    // run, and the part was written before it.
    limit.file_size_limit = 10000;
    RunResult disk = run_vornix(full.path(), {"DATA"}, "", limit);
    EXPECT_EQ(disk.exit_code, 14);
    // The block at which the write fails is not pinned down, so only the text on both sides of the
    // line number is compared.
    EXPECT_NE(from_panel(disk.out).find("Decoding from:   DATA.L01          Line:   "), std::string::npos);
    EXPECT_NE(from_panel(disk.out).find("  of   399\n\n\n   Corruptions:"), std::string::npos);
}

TEST_F(FrontDoor, PanelValuesAreWholeAndStayInTheirColumns) {
    // 65,537 blocks: the last is block 65536, which 16 bits would show as 0. A lost line makes a gap
    // (and its successor a skipped line), and 10,000 empty lines as many corruptions, a counter of
    // five digits.
    TempDir dir;
    // At 8192 lines per part the blocks fill eight parts, and block 65536 is alone in BIG.L09. The
    // last part and the last block in the panel both depend on it.
    encoded(dir, "BIG.BIN", 65537 * 72, {"-s", "8192"});
    drop_lines(dir, "BIG.L01", {100});
    auto second = lines_of(dir.read("BIG.L02"));
    // Inserted among the data lines of the second part, far from the lost line in the first, so
    // the two kinds of damage do not affect each other's counts.
    second.insert(second.begin() + 500, 10000, "\n");
    dir.write("BIG.L02", join_lines(second));
    RunResult run = run_vornix(dir.path(), {"BIG"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    // The total is 10000 + 1 + 1 = 10002. A fifth digit uses up a blank beside the number, so the
    // labels after it keep their columns.
    EXPECT_EQ(from_panel(run.out),
              "Decoding from:   BIG.L09           Line:  65536 of  65536\n\n\n"
              "   Corruptions:10000 Gaps        :   1  Skipped    :   1\n"
              "   Repetitions:   0  Errors Total:10002\n\n");
}

TEST_F(FrontDoor, EachRefusalSaysWhatToDo) {
    // DATA.ZIP of 20,000 bytes in DATA.L01 and DATA.L02.
    TempDir source;
    const std::string data = encoded(source, "DATA.ZIP", 20000);
    const std::string l01 = source.read("DATA.L01"), l02 = source.read("DATA.L02");
    auto without_line_50 = [&] {
        auto lines = lines_of(l01);
        lines.erase(lines.begin() + 51);
        return join_lines(lines);
    };
    auto seven_bits = [&] {
        // Bytes that would become a line end, a carriage return or a Ctrl-Z (which ends a text file)
        // arrive as '?', so that the header line stays whole whatever its tag and time stamp hold.
        std::string text = l01;
        for (char& c : text) {
            // Where char is signed, a byte such as 0x8A is negative and would never equal the
            // constants below.
            const auto b = static_cast<unsigned char>(c);
            // Without their top bit these become 0x00, 0x0A, 0x0D and 0x1A. Real line ends are
            // 0x0A already and pass unchanged.
            const bool control = b == 0x80 || b == 0x8A || b == 0x8D || b == 0x9A;
            c = static_cast<char>(control ? '?' : b & 0x7F);
        }
        return text;
    };
    const std::string failed = "\nDecoding of  'DATA.ZIP'  failed.\n";
    const std::string generated = "Retransmission Request File 'DATA.ERR' generated.\n";
    // `prepare` fills an empty directory and may run the program itself to build up an earlier
    // round. `after` lists all files expected at the end, so a refusal that left something behind
    // fails too.
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> prepare;
        std::vector<std::string> args;
        int exit_code;
        std::string err;
        std::vector<std::string> after;
    };
    // The cases that cannot be opened use a symbolic link to itself: the name is there, but
    // opening it fails with ELOOP whatever the user's rights are, which permission bits would not
    // guarantee for root. The reason is taken from strerror, so it follows the C library's
    // wording. In the case with a text file named DATA.L02, that file is the source and also has
    // the name of the next part, hence the message about a leftover.
    const Case cases[] = {
        {"a file without an extension", [](const TempDir& d) { d.write("notes", "my notes\n"); }, {"notes"}, 3,
         not_found("NOTES.L01") + "Files without an extension cannot be encoded: rename it, for example to NOTES.TXT\n",
         {"notes"}},
        {"no such file without an extension", [](const TempDir&) {}, {"notes"}, 3, not_found("NOTES.L01"), {}},
        {"a part to encode", [&](const TempDir& d) { d.write("DATA.L02", l02); }, {"data.l02"}, 5,
         "'data.l02'  holds parts of  'DATA.ZIP', so it is not encoded again.\nTo decode them:  vornix --from data.l02\n",
         {"DATA.L02"}},
        {"a file named like a part that is none", [](const TempDir& d) { d.write("DATA.L02", "text\n"); },
         {"DATA.L02"}, 0, "Part  'DATA.L02'  is left from an earlier run: it does not belong to these parts\n",
         {"DATA.L01", "DATA.L02"}},
        {"lines that lost their eighth bit", [&](const TempDir& d) { d.write("DATA.L01", seven_bits()); }, {"DATA"}, 6,
         "\aNo valid header found within first 20 lines of file  '    DATA.L01'\nIts lines look as if they lost "
         "their eighth bit on the way: the parts need an 8-bit channel.\nAsk the sender for parts written with -u, "
         "as UTF-8 text.\n",
         {"DATA.L01"}},
        {"the request of an earlier round is replaced without a question",
         [&](const TempDir& d) {
             d.write("DATA.L01", without_line_50());
             d.write("DATA.L02", l02);
             // The first run leaves a genuine DATA.ERR for the same file. The run under test gets
             // no input, so a question would be answered no and end with 4 instead of 1.
             ASSERT_EQ(run_vornix(d.path(), {"DATA"}).exit_code, 1);
         },
         {"DATA"}, 1, failed + generated, {"DATA.ERR", "DATA.L01", "DATA.L02"}},
        {"a request of another file still asks",
         [&](const TempDir& d) {
             d.write("DATA.L01", without_line_50());
             d.write("DATA.L02", l02);
             // This content is not a request, so the program asks. With no input the answer is no,
             // and the notes stay.
             d.write("DATA.ERR", "my own notes on errors\n");
         },
         {"DATA"}, 4, failed + question("DATA.ERR", "no") + "\nRename file or move it to another directory, then restart VORNIX\n",
         {"DATA.ERR", "DATA.L01", "DATA.L02"}},
        {"a file to encode that cannot be opened",
         [](const TempDir& d) { std::filesystem::create_symlink("LOOP.TXT", d / "LOOP.TXT"); }, {"LOOP.TXT"}, 3,
         "\a\nFile  'LOOP.TXT'  cannot be opened: " + std::string(std::strerror(ELOOP)) + "\n", {"LOOP.TXT"}},
        {"a part that cannot be opened",
         [](const TempDir& d) { std::filesystem::create_symlink("DATA.L01", d / "DATA.L01"); }, {"DATA"}, 3,
         "\a\nFile  'DATA.L01'  cannot be opened: " + std::string(std::strerror(ELOOP)) + "\n", {"DATA.L01"}},
        {"a request that cannot be opened",
         [](const TempDir& d) { std::filesystem::create_symlink("DATA.ERR", d / "DATA.ERR"); }, {"DATA.ERR"}, 3,
         "\a\nFile  'DATA.ERR'  cannot be opened: " + std::string(std::strerror(ELOOP)) + "\n", {"DATA.ERR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.prepare(dir);
        RunResult run = run_vornix(dir.path(), c.args);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(dir.files(), c.after);
    }
    (void)data;
}

}  // namespace vx::test

// The command line as a user types it: the screens shown without a file, the options, the choice of
// mode by the extension, and which directory each file is looked for in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "format/line_codec.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/plain_locale.hpp"
#include "tests/support/run_binary.hpp"
#include "tests/support/messages.hpp"

namespace vx::test {
namespace {

using CommandLine = PlainLocaleTest;

// The usage screen leaves -p out, to fit 25 rows; the help pages list it.
std::string option_list_of(bool with_parity_parts) {
    // The leading std::string makes each + a string concatenation, and the brackets around the
    // conditional keep the + before it from taking the flag as its operand. With false the -p row
    // becomes an empty string, so the list is one row shorter and the other rows stay the same.
    return std::string("Options:\n") +
           "  -s nnn       nnn data lines per part, 10..8192 (200 if not given)\n"
           "  -r nn        parity lines in each part: nn% of its data lines, 0..50\n" +
           (with_parity_parts ? "  -p nn        nn parity parts NAME.P01...: nn lost parts rebuilt, 0..255\n" : "") +
           "  -m           merge what NAME or NAME.C01 decodes into NAME.L00\n"
           "  -u           write every line as UTF-8 text, for mail that takes no other\n"
           "  -h           the three help pages\n"
           "  --help       the help pages, without pausing\n"
           "  --version    the program's name and version\n"
           "  --           ends the options: vornix -- -notes.txt encodes -notes.txt\n";
}
// The full list, which the help test expects at the very end of page 3. The usage screen below
// calls the function with false instead, so a change to any other option row reaches both expected
// texts.
const std::string option_list = option_list_of(true);

// Compared whole, straight after the banner, so a changed space, tab or line break fails the test.
const std::string usage_screen =
    " Usage: VORNIX [options] [path]filename[.ext]\n"
    "\tVORNIX filename[.L01]\t : decode & correct, and generate filename.ERR\n"
    "\tVORNIX filename.C01\t : the same, with the correction filename.C01\n"
    "\tVORNIX filename.C01 -m\t : merge both into filename.L00 [& filename.ERR]\n"
    "\tVORNIX filename.ERR [file] : process correction request [from file]\n"
    "\tVORNIX filename.ext\t : encode into parts of 200 lines max.\n" +
    option_list_of(false) +
    "path, if specified, will only be applied to the primary input file\n"
    "'filename.ext'. All other files are supposed to reside/will be generated in\n"
    "the currently active directory.\n"
    "For additional help information enter\t'VORNIX -h'\n";

// Searched for to prove its absence, since the tests do not run the program on a terminal.
const std::string prompt = "  - Hit any key to continue -";

// Width of a line on a screen with tab stops every 8 columns. A tab moves to the next multiple of
// 8 even when it already stands on one: from column 3 it goes to 8, from column 8 to 16, so
// "\tL01" is 11 wide. Other bytes count as one column.
std::size_t columns(const std::string& line) {
    std::size_t column = 0;
    for (char c : line) column = c == '\t' ? (column / 8 + 1) * 8 : column + 1;
    return column;
}

// Text without a newline comes back whole, because find then gives npos and substr reads that as
// "to the end".
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The header text of a part's first line.
std::string header_of(const std::string& part) {
    // An encoded line takes 77 bytes in the file. The zeroed buffer is larger, so the line stays
    // terminated, and a part shorter than 77 bytes leaves zeros behind it.
    char line[80] = {};
    part.copy(line, 77);
    // Decodes in place: the text then starts at offset 4 of the same buffer. The offsets the tests
    // pass to substr count from the start of these 72 characters, not from the start of the line.
    decode_line(LINE_TEXT, line);
    return std::string(line + 4, 72);
}

// REPORT.TXT (20,000 bytes) encoded into REPORT.L01 and REPORT.L02 in `dir`, the source removed.
std::string encoded_report(const TempDir& dir) {
    // The returned bytes are what callers compare a decoded file with, as the source is deleted
    // before the function ends. At the default 200 lines per part, 20,000 bytes need a second
    // part.
    const std::string data = random_bytes(20000, 77);
    dir.write("REPORT.TXT", data);
    RunResult run = run_vornix(dir.path(), {"REPORT.TXT"});
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a string.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::filesystem::remove(dir / "REPORT.TXT");
    return data;
}

}  // namespace

TEST_F(CommandLine, NoArgumentShowsTheUsageScreen) {
    TempDir dir;
    RunResult run = run_vornix(dir.path(), {});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, plain_banner() + usage_screen);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(dir.files().empty());
}

TEST_F(CommandLine, HelpShowsThreePagesAndEnds) {
    for (const char* option : {"-h", "-H"}) {
        // No key, one key and two line ends must give the same output, which shows that the pages
        // do not depend on what is typed.
        for (const std::string keys : {"", "x", "\n\n"}) {
            SCOPED_TRACE(std::string(option) + " with keys '" + keys + "'");
            TempDir dir;
            RunResult run = run_vornix(dir.path(), {option}, keys);
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(dir.files().empty());
            // rfind with position 0 looks at the start of the text alone, so this is a "starts
            // with" test. It is fatal because the next statement cuts the banner off by its
            // length.
            ASSERT_EQ(run.out.rfind(plain_banner(), 0), 0u);
            const std::string help = run.out.substr(plain_banner().size());
            EXPECT_EQ(help.find('\x1b'), std::string::npos);

            // Not on a terminal, the pages follow each other without a prompt and without a pause.
            EXPECT_EQ(help.find(prompt), std::string::npos);
            // Nothing in the output marks where a page ends, so the opening words of pages 2 and 3
            // serve as the cutting points. Rewording either opening means changing it here as
            // well. Both must be found before the cut, since substr throws when its start is npos.
            const std::size_t second = help.find("As formats are concerned");
            const std::size_t third = help.find("At present, an arbitrary limit");
            ASSERT_NE(second, std::string::npos);
            ASSERT_NE(third, std::string::npos);
            const std::vector<std::string> pages{help.substr(0, second), help.substr(second, third - second),
                                                 help.substr(third)};

            EXPECT_EQ(pages[0].rfind("Quill Block Transfer Encoding/Decoding\n\n", 0), 0u);
            // The fragments hold their line breaks and tabs, so text that is wrapped differently
            // fails as well as text that is worded differently.
            for (const char* text :
                 {"gap-sizes of 573 K bytes. Max. file size is 9999999 bytes, in at most 255\nparts.\n",
                  "Also, should this ever occur, repetitions of areas of up to 2304 bytes are\ndetected and removed.\n",
                  "Program execution is controlled by the extension name, the following of\nwhich are reserved:\n\n"
                  "\tL01, L02, ... Lhh\tfor Encoded Files, where hh is a\n"
                  "\t\t\t\t2-digit hexadecimal number,\n"
                  "\tC01, C02, ... Chh\tthe same for 'Correction' Files,\n"
                  "\tERR\t\t\tfor the Correction Request File,\n"
                  "\tL00, C00                for temporary and Merge- Files.\n\n"})
                EXPECT_NE(pages[0].find(text), std::string::npos) << text;
            // Page 1 closes with an empty line, and so does page 2 further down. Page 3 closes
            // with the option list instead.
            EXPECT_EQ(pages[0].substr(pages[0].size() - 2), "\n\n");

            // Page 2's first line is long enough to cover the prompt it is written over.
            EXPECT_EQ(first_line(pages[1]), "As formats are concerned there is essentially no difference between");
            for (const char* text :
                 {"As formats are concerned there is essentially no difference between\n"
                  "'encoded files' and '(encoded) correction files'.\n",
                  "\tfor f in NAME.L??; do mv \"$f\" \"${f%.L*}.C${f##*.L}\"; done\n", "\tVORNIX\tfilename.C01\n", "the best out\nof two",
                  "\tVORNIX  filename.C01  -m\n", "filename.L00", "filename.ERR",
                  "To finish, remove filename.C*, rename filename.L00 to filename.L01\nand decode it with the "
                  "correction that answers filename.ERR.\n"})
                EXPECT_NE(pages[1].find(text), std::string::npos) << text;
            EXPECT_EQ(pages[1].substr(pages[1].size() - 2), "\n\n");

            // The rule for page 2's first line holds here too: 72 characters are more than the 29
            // of the prompt.
            EXPECT_EQ(first_line(pages[2]).size(), 72u);
            for (const char* text :
                 {"At present, an arbitrary limit of 100 errors is set after which decoding\nwill cease. Another "
                  "important parameter is the number of consecutive valid\nlines which will constitute a new line "
                  "sequence. It is set to two.\n",
                  "To help keeping track of what you are collecting, file creation and encoding\ndate and time are "
                  "preserved and checked for integrity when decoding with\nCorrection file(s)  '*.Chh' . As a "
                  "safety measure  '*.ERR'  files will only\nbe processed if they can be decoded without any "
                  "error.\n",
                  "Limits: files up to 9999999 bytes (the header's seven-digit size field), in\n"
                  "at most 255 parts of at most 8192 data lines each. Files of any size merge.\n"})
                EXPECT_NE(pages[2].find(text), std::string::npos) << text;
            // Every option of the program, listed at the end.
            EXPECT_TRUE(ends_with(pages[2], "merge.\n\n" + option_list));
            // Neither text may appear on any page; page 1 gives the gap size as 573 K.
            for (const char* gone : {"576 K", "REName"}) EXPECT_EQ(help.find(gone), std::string::npos) << gone;

            // Measured with tabs expanded, because the tables are indented with them and a plain
            // character count would come out too low. The line end is cut off first so that it
            // does not count as a column.
            for (const std::string& page : pages)
                for (const std::string& line : lines_of(page))
                    EXPECT_LE(columns(line.substr(0, line.find('\n'))), 78u) << line;
        }
    }
}

TEST_F(CommandLine, MissingInputsNameTheFileLookedFor) {
    // A row gives the arguments, the files that exist beforehand and the name the message must
    // show. Rows that leave out the last field expect no second line.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> present;
        std::string missing;
        std::string then = "";  // the line after the message
    };
    // Names of parts and requests are reported in capitals without their directory, and the
    // directory typed appears in the second line in its own case, as in '../Mail/'. For a file to
    // encode, the directory is part of the name looked for, so mail/nothere.txt is reported as
    // MAIL/NOTHERE.TXT. When both files of a correction are absent, the correction part is the one
    // named.
    const Case cases[] = {
        {"no extension decodes", {"REPORT"}, {}, "REPORT.L01"},
        {"primary part", {"REPORT.L01"}, {}, "REPORT.L01"},
        {"typed in lower case", {"report.l01"}, {}, "REPORT.L01"},
        {"correction: both missing names the correction part", {"REPORT.C01"}, {}, "REPORT.C01"},
        {"correction present, primary missing", {"report.c01"}, {"REPORT.C01"}, "REPORT.L01"},
        {"request file", {"REPORT.ERR"}, {}, "REPORT.ERR"},
        {"the file to encode, with its directory as typed", {"mail/nothere.txt"}, {}, "MAIL/NOTHERE.TXT"},
        {"a primary part in another directory is not looked for there", {"mail/report.l01"}, {"mail/REPORT.L01"},
         "REPORT.L01", "Looked in the current directory only, not in  'mail/'\n"},
        {"nor a correction part", {"mail/report.c01"}, {"mail/REPORT.C01"}, "REPORT.C01",
         "Looked in the current directory only, not in  'mail/'\n"},
        {"nor a request", {"../Mail/report.err"}, {}, "REPORT.ERR",
         "Looked in the current directory only, not in  '../Mail/'\n"},
        {"the current directory typed is no other directory", {"./report"}, {}, "REPORT.L01"},
        {"a valid -s changes nothing", {"REPORT", "-s", "20"}, {}, "REPORT.L01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Made for every row, so that rows with a file in mail/ can write it, and the expected
        // listing can always begin with this directory.
        std::filesystem::create_directory(dir / "mail");
        // The content is no valid part, yet the expected error is still the missing file: the
        // absence is reported before the content matters.
        for (const std::string& name : c.present) dir.write(name, "not a part\n");
        RunResult run = run_vornix(dir.path(), c.args);
        // A missing input ends with 3, whereas a refused option value ends with 1 in the next
        // test.
        EXPECT_EQ(run.exit_code, 3);
        EXPECT_EQ(run.err, not_found(c.missing) + c.then);
        EXPECT_EQ(run.out, plain_banner());
        std::vector<std::string> expected{"mail"};
        // The listing covers the top level of the directory, so files placed in mail/ are left out
        // of the expected names.
        for (const std::string& name : c.present)
            if (name.find('/') == std::string::npos) expected.push_back(name);
        // The listing is compared in order, and capitals sort before small letters: "mail",
        // "REPORT.C01" becomes "REPORT.C01", "mail".
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.files(), expected);
    }
}

TEST_F(CommandLine, LinesPerPartOption) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* lines_field;  // the header's lines per part, or null when the value is refused
    };
    // Both limits are tested from either side: 10 and 8192 pass, 9 and 8193 fail. The large values
    // guard against a range check made after narrowing to 16 bits, where 65546 would turn into 10
    // and 70000 into 4464, both within the range.
    const Case cases[] = {
        {"lowest", {"-s", "10"}, "0010"},
        {"highest", {"-s", "8192"}, "8192"},
        {"upper-case option", {"-S", "30"}, "0030"},
        {"leading zeros", {"-s", "0015"}, "0015"},
        {"9", {"-s", "9"}, nullptr},
        {"8193", {"-s", "8193"}, nullptr},
        {"0", {"-s", "0"}, nullptr},
        {"70000", {"-s", "70000"}, nullptr},
        {"65546, which 16 bits would take for 10", {"-s", "65546"}, nullptr},
        {"too many digits for any number", {"-s", "99999999999999999999"}, nullptr},
    };
    const std::string data = random_bytes(1000, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("S.BIN", data);
        std::vector<std::string> args{"S.BIN"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = run_vornix(dir.path(), args);
        if (c.lines_field) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            // The lines per part stand at offset 47 of the header text as four digits with leading
            // zeros, so 30 is recorded as 0030.
            EXPECT_EQ(header_of(dir.read("S.L01")).substr(47, 4), c.lines_field);
        } else {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.err, "\aIllegal nnn - choose value 10..8192\n");
            EXPECT_EQ(run.out, plain_banner());
            // A refused value leaves no part behind, not even an empty one.
            EXPECT_EQ(dir.files(), std::vector<std::string>{"S.BIN"});
            // Refused before any file is opened: a missing input is not reported.
            std::vector<std::string> missing{"GONE.BIN"};
            missing.insert(missing.end(), c.options.begin(), c.options.end());
            RunResult gone = run_vornix(dir.path(), missing);
            EXPECT_EQ(gone.exit_code, 1);
            EXPECT_EQ(gone.err, "\aIllegal nnn - choose value 10..8192\n");
        }
    }
}

TEST_F(CommandLine, EveryOtherExtensionEncodes) {
    // These come close to the extensions that select another mode, L01, C01 and ERR, but still
    // encode: other part numbers, or an extension one letter short. None is X.L01 itself, so
    // finding that file afterwards proves that it was written by this run.
    for (const char* name : {"X.C02", "X.C00", "X.L02", "x.l0f", "X.ER", "X.L1"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        dir.write(name, random_bytes(100, 3));
        RunResult run = run_vornix(dir.path(), {name});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(dir.exists("X.L01"));
        std::string recorded = name;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, which a plain char can hold.
        for (char& ch : recorded) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // The name field is 12 wide and filled with spaces. Eight spaces are enough for the
        // shortest names here: X.ER gives exactly 12 characters, and X.C02 gives 13, cut back to
        // 12.
        EXPECT_EQ(header_of(dir.read("X.L01")).substr(11, 12), (recorded + "        ").substr(0, 12));
    }
}

TEST_F(CommandLine, DecodeArgumentsInAnyCaseAndWithAPath) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"base name only", {"REPORT"}},
        {"lower case", {"report"}},
        {"lower-case extension", {"report.l01"}},
        {"mixed case", {"Report.L01"}},
        {"a directory is ignored for the parts", {"mail/report.l01"}},
    };
    // Encoded once and shared; each case copies both parts into a fresh directory, so no case can
    // find a file decoded by an earlier one.
    TempDir source;
    const std::string data = encoded_report(source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory(dir / "mail");
        dir.write("REPORT.L01", source.read("REPORT.L01"));
        dir.write("REPORT.L02", source.read("REPORT.L02"));
        RunResult run = run_vornix(dir.path(), c.args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(dir.read("REPORT.TXT"), data);
        // REPORT.TXT is the one new file. The empty mail directory, checked next, shows that a
        // path typed with a part does not redirect the output either.
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"REPORT.L01", "REPORT.L02", "REPORT.TXT", "mail"}));
        EXPECT_TRUE(std::filesystem::is_empty(dir / "mail"));
    }
}

TEST_F(CommandLine, FileToEncodeIsReadFromItsDirectoryAndPartsWrittenHere) {
    // The file on disk is mail/report.txt in small letters throughout, so the second spelling
    // succeeds only if the directory as well as the file name is matched without regard to case.
    for (const char* typed : {"mail/report.txt", "MAIL/REPORT.TXT", "./mail/report.txt"}) {
        SCOPED_TRACE(typed);
        TempDir dir;
        std::filesystem::create_directory(dir / "mail");
        const std::string data = random_bytes(15000, 21);
        dir.write("mail/report.txt", data);
        RunResult run = run_vornix(dir.path(), {typed});
        // Fatal, because the checks below read the parts that this run must have written.
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find("\n   File  'REPORT.TXT'  encoded.\n"), std::string::npos);
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"REPORT.L01", "REPORT.L02", "mail"}));
        std::vector<std::string> in_mail;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "mail"))
            in_mail.push_back(entry.path().filename().string());
        EXPECT_EQ(in_mail, std::vector<std::string>{"report.txt"});
        EXPECT_EQ(header_of(dir.read("REPORT.L01")).substr(11, 12), "REPORT.TXT  ");
        // And the parts decode back to the file, under its name as typed.
        RunResult back = run_vornix(dir.path(), {"REPORT"});
        EXPECT_EQ(back.exit_code, 0) << back.err;
        // The header field holds the name in capitals, but the decoded file takes the case that
        // was typed: REPORT.TXT for the second spelling, report.txt for the other two.
        const std::string name = std::filesystem::path(typed).filename().string();
        EXPECT_EQ(dir.read(name), data);
    }
}

TEST_F(CommandLine, LongRequestExtensionServesTheRequest) {
    // A request for blocks 50 and 51: made by decoding a copy whose block 50 was damaged in the mail.
    TempDir sender;
    const std::string data = random_bytes(20000, 31);
    write_source(sender, "REPORT.TXT", data);
    ASSERT_EQ(run_vornix(sender.path(), {"REPORT.TXT"}).exit_code, 0);
    TempDir receiver;
    std::string first = sender.read("REPORT.L01");
    first[51 * 77 + 30] = first[51 * 77 + 30] == 'A' ? 'B' : 'A';
    receiver.write("REPORT.L01", first);
    receiver.write("REPORT.L02", sender.read("REPORT.L02"));
    RunResult decode = run_vornix(receiver.path(), {"REPORT"});
    // Decoding with an error left over ends with 1 and writes the request that the rest of the
    // test relies on, hence the fatal checks.
    ASSERT_EQ(decode.exit_code, 1) << decode.err;
    ASSERT_TRUE(receiver.exists("REPORT.ERR"));

    // No file of this name exists in the directory, only REPORT.ERR. The longer extension must
    // therefore select the request mode and also lead to the three-letter name, which the message
    // shows.
    for (const char* typed : {"REPORT.ERRX", "report.errx"}) {
        SCOPED_TRACE(typed);
        TempDir dir;
        // A fresh sender's directory holding the source and the request but no encoded parts: the
        // correction is made from the source file.
        write_source(dir, "REPORT.TXT", data);
        dir.write("REPORT.ERR", receiver.read("REPORT.ERR"));
        RunResult serve = run_vornix(dir.path(), {typed});
        EXPECT_EQ(serve.exit_code, 0) << serve.err;
        EXPECT_EQ(serve.err, "");
        EXPECT_EQ(serve.out, plain_banner() + "\nwriting  'REPORT.C01'  .\n   File  'REPORT.ERR'  processed:  'REPORT.TXT'  served.\n");
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"REPORT.C01", "REPORT.ERR", "REPORT.TXT"}));
        // The number of the first block in the correction, in hexadecimal: 32 is 3 * 16 + 2 = 50,
        // the damaged block.
        EXPECT_EQ(header_of(dir.read("REPORT.C01")).substr(52, 7), "0000032");
    }
}

}  // namespace vx::test

// Parts whose lines a mail path rewrote, through the real binary: attachments under any label, bodies
// sent as format=flowed, bodies saved alone in base64 or quoted-printable, lines folded at any width.
// Each restores with no request, and the run says what it undid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/line_codec.hpp"
#include "tests/support/mail_text.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"
#include "tests/support/utf8_text.hpp"

namespace vx::test {
namespace {

const std::string source = random_bytes(25000, 25);

// DATA.ZIP in five parts of 70 lines, 8-bit or written with -u as UTF-8.
std::vector<std::string> encode_parts(bool utf8) {
    TempDir dir;
    dir.write("DATA.ZIP", source);
    // Of a date of its own, so that the headers' lines do not change with the time the test runs.
    set_local_mtime((dir / "DATA.ZIP").string(), 2024, 6, 11, 12, 0, 0);
    std::vector<std::string> args = {"DATA.ZIP", "-s", "70"};
    if (utf8) args.insert(args.begin(), "-u");
    EXPECT_EQ(run_vornix(dir.path(), args).exit_code, 0);
    std::vector<std::string> parts;
    for (const std::string& name : dir.files())
        if (name.rfind("DATA.L", 0) == 0) parts.push_back(dir.read(name));
    EXPECT_EQ(parts.size(), 5U);
    return parts;
}

std::string message(const std::string& content_type, const std::string& encoding, const std::string& body) {
    return "From: sender@example.org\nTo: receiver@example.net\nSubject: DATA\nMIME-Version: 1.0\nContent-Type: " +
           content_type + "\nContent-Transfer-Encoding: " + encoding + "\n\n" + body;
}

std::string attachment(const std::string& part, const std::string& label) {
    return "From: sender@example.org\nSubject: DATA\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b-1\"\n\n"
           "--b-1\nContent-Type: text/plain; charset=us-ascii\n\nAttached.\n\n--b-1\nContent-Type: " +
           label + "\nContent-Disposition: attachment; filename=\"DATA.L16\"\nContent-Transfer-Encoding: base64\n\n" +
           base64(part) + "--b-1--\n";
}

using Rewrite = std::string (*)(const std::string& part);
struct RewriteCase {
    const char* name;
    Rewrite rewrite;
    const char* told;  // the line the run ends with; empty: none
};

const RewriteCase rewrites[] = {
    {"an attachment labelled audio/L16", [](const std::string& p) { return attachment(p, "audio/L16; rate=8000"); }, ""},
    {"an attachment labelled chemical/x-cache-csf", [](const std::string& p) { return attachment(p, "chemical/x-cache-csf"); }, ""},
    {"format=flowed, 8bit, broken at 72",
     [](const std::string& p) { return message("text/plain; charset=cp437; format=flowed", "8bit", flowed(p, 72, false)); },
     "   Rewritten on the way: 0 lines joined, 5 bodies unflowed, 0 bare bodies.\n"},
    {"format=flowed; DelSp=yes in quoted-printable, broken at 60",
     [](const std::string& p) {
         return message("text/plain; format=flowed; delsp=yes", "quoted-printable", quoted_printable(flowed(p, 60, true)));
     },
     "   Rewritten on the way: 0 lines joined, 5 bodies unflowed, 0 bare bodies.\n"},
    {"a base64 body saved alone", [](const std::string& p) { return base64(p); },
     "   Rewritten on the way: 0 lines joined, 0 bodies unflowed, 5 bare bodies.\n"},
    {"a quoted-printable body saved alone", [](const std::string& p) { return quoted_printable(p); },
     "   Rewritten on the way: 0 lines joined, 0 bodies unflowed, 5 bare bodies.\n"},
};

TEST(RewrittenLines, RestoreWithNoRequest) {
    for (bool utf8 : {false, true}) {
        const std::vector<std::string> parts = encode_parts(utf8);
        for (const RewriteCase& c : rewrites) {
            SCOPED_TRACE(std::string(c.name) + (utf8 ? ", -u" : ", 8-bit"));
            TempDir receiver;
            for (int i = 0; i < 5; ++i) receiver.write(part_name("DATA", 'L', i + 1), c.rewrite(parts[i]));
            const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
            EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
            EXPECT_EQ(decoded.err, "");
            EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
            EXPECT_FALSE(receiver.exists("DATA.ERR"));
            const std::string told = c.told;
            if (told.empty()) {
                EXPECT_EQ(decoded.out.find("Rewritten"), std::string::npos);
            } else {
                EXPECT_EQ(decoded.out.substr(decoded.out.size() - told.size()), told);
            }
        }
    }
}

TEST(RewrittenLines, FoldedLinesAreJoinedAgain) {
    struct FoldCase {
        const char* name;
        std::size_t width;
        test::Fold fold;
    };
    const FoldCase folds[] = {
        {"cut at 72 bytes", 72, test::Fold::bytes},
        {"cut at 64 bytes", 64, test::Fold::bytes},
        {"cut at 76 bytes", 76, test::Fold::bytes},
        {"cut at 20 bytes", 20, test::Fold::bytes},
        {"cut at 72 characters", 72, test::Fold::characters},
        {"cut at 64 bytes, continuations indented", 64, test::Fold::indented},
        {"folded before a space at 72", 72, test::Fold::before_space},
        {"folded at a space it dropped, at 60", 60, test::Fold::space_dropped},
        {"folded at a space it doubled, at 60", 60, test::Fold::space_doubled},
    };
    for (bool utf8 : {false, true}) {
        const std::vector<std::string> parts = encode_parts(utf8);
        for (const FoldCase& c : folds) {
            SCOPED_TRACE(std::string(c.name) + (utf8 ? ", -u" : ", 8-bit"));
            TempDir receiver;
            bool folded_any = false;
            for (int i = 0; i < 5; ++i) {
                const std::string folded = test::folded(parts[i], c.width, c.fold);
                folded_any = folded_any || folded != parts[i];
                receiver.write(part_name("DATA", 'L', i + 1), folded);
            }
            if (!folded_any && !utf8 && c.width >= 76) continue;  // 8-bit lines are 76 bytes: nothing to fold
            ASSERT_TRUE(folded_any);
            const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
            EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
            EXPECT_EQ(decoded.err, "");
            EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
            EXPECT_NE(decoded.out.find("   Rewritten on the way: "), std::string::npos);
        }
    }
    // Folded in a message too, and folded lines among sound ones: only the folded ones are joined.
    const std::vector<std::string> parts = encode_parts(false);
    TempDir receiver;
    for (int i = 0; i < 5; ++i) {
        std::string part = parts[i];
        if (i == 2) {
            const std::size_t line = 10 * line_length;  // the eleventh line: a data line
            part.insert(line + 40, "\n");
        }
        receiver.write(part_name("DATA", 'L', i + 1), i == 0 ? message("text/plain", "8bit", test::folded(part, 72, test::Fold::bytes)) : part);
    }
    const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    // Part 1's 73 lines (header, 70 data lines, trailer, check line) and the one line of part 3.
    const std::string told = "   Rewritten on the way: 74 lines joined, 0 bodies unflowed, 0 bare bodies.\n";
    EXPECT_EQ(decoded.out.substr(decoded.out.size() - told.size()), told);
}

// A data line cut in two on the way whose pieces came in two forms, one re-encoded as UTF-8 and one
// as it was sent (lines re-encoded one by one): each re-encoded piece is mapped back alone and the
// line joined again, under each reading, whichever piece was re-encoded, however short the other.
TEST(RewrittenLines, ALineCutInTwoFormsIsJoinedAgain) {
    const std::vector<std::string> parts = encode_parts(false);
    for (Reading reading : {READING_CP437, READING_LATIN1, READING_WINDOWS1252}) {
        for (std::size_t cut : {8, 40}) {
            for (bool first_reencoded : {false, true}) {
                SCOPED_TRACE("reading " + std::to_string(reading) + ", cut at " + std::to_string(cut) +
                             (first_reencoded ? ", first piece re-encoded" : ", second piece re-encoded"));
                TempDir receiver;
                for (int i = 0; i < 5; ++i) receiver.write(part_name("DATA", 'L', i + 1), parts[i]);
                std::vector<std::string> lines = lines_of(parts[2]);
                const std::string line = lines[11].substr(0, line_length - 1);
                const std::string first = line.substr(0, cut), second = line.substr(cut);
                lines[11] = (first_reencoded ? reencoded(first, reading) : first) + "\n" +
                            (first_reencoded ? second : reencoded(second, reading)) + "\n";
                receiver.write("DATA.L03", join_lines(lines));
                const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
                EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
                EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
                EXPECT_NE(decoded.out.find("   Rewritten on the way: 1 lines joined"), std::string::npos) << decoded.out;
            }
        }
    }
}

TEST(RewrittenLines, ABareBodyWithNoPartInItIsSaidToHaveBeenTried) {
    TempDir receiver;
    receiver.write("DATA.L01", base64(random_bytes(3000, 7)));
    const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
    EXPECT_EQ(decoded.exit_code, 6);
    EXPECT_EQ(decoded.err,
              "\aNo valid header found within first 20 lines of file  '    DATA.L01'\n"
              "It was also read as a base64 body saved without its header block: no header in it either.\n");
    EXPECT_EQ(receiver.files(), std::vector<std::string>{"DATA.L01"});
}

}  // namespace
}  // namespace vx::test

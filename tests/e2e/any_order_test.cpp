// Parts in any order, from any file, through the real binary: every part header is found first and
// each part read where it stands, in plain files and in base64 and quoted-printable mail bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/mail_text.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/part_lines.hpp"
#include "tests/support/run_binary.hpp"

namespace vx::test {
namespace {

// What standard error holds, to the byte, when a decode of DATA.ZIP ends with gaps; the tests pair
// it with exit code 1.
const std::string failed = "\nDecoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n";

// `name` (NAME.EXT) of `source` encoded with `options` after it; the parts in order.
std::vector<std::string> encode(const TempDir& dir, const std::string& name, const std::string& source,
                                const std::vector<std::string>& options) {
    // The source stays in `dir` after the encoding, and the tests that serve a request from the
    // same directory later depend on that.
    dir.write(name, source);
    std::vector<std::string> args = {name};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = run_vornix(dir.path(), args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string base = name.substr(0, name.find('.'));
    std::vector<std::string> parts;
    // Callers take part n at index n - 1, so this relies on dir.files() listing the names in part
    // order. The ".L" in the prefix keeps the source itself out of the result.
    for (const std::string& f : dir.files())
        if (f.rfind(base + ".L", 0) == 0) parts.push_back(dir.read(f));
    return parts;
}

// How a message carries its content; the value chosen decides both the Content-Transfer-Encoding
// header and what is done to the bytes.
enum class Body { as_it_stands, base64, quoted_printable };

std::string message(const std::string& content, Body body, const std::string& subject) {
    // The "From " line opens a message in a mailbox file, and the empty line after the last header
    // separates the headers from the body. The charset is cp437 in all three forms, since the part
    // lines are bytes of that code page.
    std::string m = "From sender@example.org Sat Jan  2 00:00:00 2027\nFrom: sender@example.org\nTo: receiver@example.net\n"
                    "Subject: " + subject + "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=cp437\n";
    switch (body) {
        case Body::as_it_stands: return m + "Content-Transfer-Encoding: 8bit\n\n" + content + "\n";
        case Body::base64: return m + "Content-Transfer-Encoding: base64\n\n" + base64(content) + "\n";
        case Body::quoted_printable:
            return m + "Content-Transfer-Encoding: quoted-printable\n\n" + quoted_printable(content) + "\n";
    }
    // Each enumerator has returned by now; this only gives the path past the switch a value.
    return m;
}

// A mailbox of the parts in the order given (part numbers from 1), with ordinary mail between them
// when `chatter`.
std::string mailbox(const std::vector<std::string>& parts, const std::vector<int>& order, Body body, bool chatter = false) {
    std::string box;
    // `order` may leave parts out: {3, 1} of three parts makes a mailbox that lost part 2.
    for (int n : order) {
        box += message(parts[static_cast<std::size_t>(n - 1)], body, "part " + std::to_string(n));
        // The ordinary mail goes in as it stands whatever `body` is, so an encoded mailbox with
        // chatter mixes two transfer encodings.
        if (chatter) box += message("Lunch at noon?\n", Body::as_it_stands, "lunch");
    }
    return box;
}

// The tests loop over these, so that one set of expectations has to hold for the three encodings
// alike.
const Body bodies[] = {Body::as_it_stands, Body::base64, Body::quoted_printable};
const char* body_name(Body b) {
    return b == Body::as_it_stands ? "8bit" : b == Body::base64 ? "base64" : "quoted-printable";
}

TEST(AnyOrder, AShuffledConcatenationOfManyPartsRestoresWithNoRequest) {
    TempDir sender;
    // At the default of 200 lines of 72 bytes a part takes 14,400 bytes; 1,910,000 / 14,400 is
    // 132.6, hence the 133 parts expected below, a count that needs three digits.
    const std::string source = random_bytes(1910000, 20);
    std::vector<std::string> parts = encode(sender, "DATA.ZIP", source, {});
    ASSERT_EQ(parts.size(), 133U);
    std::vector<int> order(parts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i) + 1;
    // The fixed seed gives the same order on each run with the same standard library, so a failure
    // can be repeated.
    std::shuffle(order.begin(), order.end(), std::mt19937(20));
    std::string shuffled;
    for (int n : order) shuffled += parts[static_cast<std::size_t>(n - 1)];
    struct Case {
        const char* name;
        std::string file;
    };
    // The same shuffled order in three wrappings: no mail at all, one message around the whole
    // concatenation, and one message for each part.
    const Case cases[] = {
        {"parts saved one after another", shuffled},
        {"one base64 attachment of them all", message(shuffled, Body::base64, "all parts")},
        {"a mailbox of quoted-printable messages", mailbox(parts, order, Body::quoted_printable)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir receiver;
        // The one file in the directory: the other 132 parts can only be found by searching inside
        // it, not by their file names.
        receiver.write("DATA.L01", c.file);
        const RunResult r = run_vornix(receiver.path(), {"DATA"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Compared inside EXPECT_TRUE, as EXPECT_EQ would print close to two megabytes of random
        // bytes on a mismatch. The exists() before it keeps read() from being called on a file
        // that was not restored.
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }
}

TEST(AnyOrder, AMailboxInAnyOrderRestoresWithNoRequest) {
    TempDir sender;
    const std::string source = random_bytes(30000, 21);
    // 150 lines of 72 bytes are 10,800 bytes a part, so 30,000 bytes give two full parts and one
    // of 8,400 bytes.
    const std::vector<std::string> parts = encode(sender, "DATA.ZIP", source, {"-s", "150"});
    ASSERT_EQ(parts.size(), 3U);
    for (Body body : bodies)
        for (const std::vector<int>& order : {std::vector<int>{2, 1, 3}, std::vector<int>{3, 2, 1}}) {
            // The first two numbers are enough to tell the orders apart: "21" or "32". Neither
            // order begins with part 1.
            SCOPED_TRACE(std::string(body_name(body)) + " " + std::to_string(order[0]) + std::to_string(order[1]));
            TempDir receiver;
            receiver.write("DATA.L01", mailbox(parts, order, body));
            const RunResult r = run_vornix(receiver.path(), {"DATA"});
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
        }
}

TEST(AnyOrder, TwoFilesInOneMailboxBothComeBack) {
    TempDir sender;
    const std::string alpha = random_bytes(25000, 22), beta = random_bytes(18000, 23);
    // With 7,200 bytes a part, 25,000 bytes make four parts and 18,000 bytes make three; the
    // different counts show in the message checked below which file it speaks of.
    const std::vector<std::string> a = encode(sender, "ALPHA.DAT", alpha, {"-s", "100"});
    const std::vector<std::string> b = encode(sender, "BETA.DAT", beta, {"-s", "100"});
    ASSERT_EQ(a.size(), 4U);
    ASSERT_EQ(b.size(), 3U);
    for (Body body : bodies) {
        SCOPED_TRACE(body_name(body));
        std::string box;
        for (std::size_t i = 0; i < 4; ++i) {
            box += message(a[i], body, "alpha") + message("Lunch at noon?\n", Body::as_it_stands, "lunch");
            // The parts of BETA run backwards between those of ALPHA: alpha 1, beta 3, alpha 2,
            // beta 2, alpha 3, beta 1, alpha 4, with a lunch message after each alpha.
            if (i < 3) box += message(b[2 - i], body, "beta");
        }
        TempDir receiver;
        // The same mailbox stands under both names, so the file a run restores is decided by the
        // name it is given and not by what the file holds.
        receiver.write("BETA.L01", box);
        receiver.write("ALPHA.L01", box);
        const RunResult for_beta = run_vornix(receiver.path(), {"BETA"});
        EXPECT_EQ(for_beta.exit_code, 0) << for_beta.err;
        // Parts of the other file are told on standard error but do not change the exit code,
        // which stays 0.
        EXPECT_EQ(for_beta.err, "Also seen: parts of  'ALPHA.DAT'  (25000 bytes, 4 part headers)\n");
        EXPECT_TRUE(receiver.exists("BETA.DAT") && receiver.read("BETA.DAT") == beta);
        // Checked before the second run, which creates this file.
        EXPECT_FALSE(receiver.exists("ALPHA.DAT"));
        const RunResult for_alpha = run_vornix(receiver.path(), {"ALPHA"});
        EXPECT_EQ(for_alpha.exit_code, 0) << for_alpha.err;
        EXPECT_TRUE(receiver.exists("ALPHA.DAT") && receiver.read("ALPHA.DAT") == alpha);
    }
}

TEST(AnyOrder, AMailboxFileIsDecodedStraightFromItsName) {
    TempDir sender;
    const std::string alpha = random_bytes(25000, 27), beta = random_bytes(18000, 28);
    const std::vector<std::string> a = encode(sender, "ALPHA.DAT", alpha, {"-s", "100"});
    const std::vector<std::string> b = encode(sender, "BETA.DAT", beta, {"-s", "100"});
    // Each file has its own order and its own transfer encoding within one mailbox, and only the
    // messages of BETA have ordinary mail between them.
    std::string box = mailbox(b, {3, 1, 2}, Body::base64, true) + mailbox(a, {4, 2, 3, 1}, Body::quoted_printable);
    {
        TempDir receiver;
        receiver.write("inbox.mbox", box);
        // The name is typed in lower case and without an extension, and still has to select
        // BETA.DAT.
        const RunResult r = run_vornix(receiver.path(), {"--from", "inbox.mbox", "beta"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "Also seen: parts of  'ALPHA.DAT'  (25000 bytes, 4 part headers)\n");
        // The whole directory is compared, so a request or a temporary file left behind would fail
        // the test as well.
        EXPECT_EQ(receiver.files(), (std::vector<std::string>{"BETA.DAT", "inbox.mbox"}));
        EXPECT_EQ(receiver.read("BETA.DAT"), beta);
    }
    {
        TempDir receiver;
        receiver.write("inbox.mbox", box);
        // Without a name, one run restores each file the mailbox holds parts of.
        const RunResult r = run_vornix(receiver.path(), {"--from", "inbox.mbox"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(receiver.files(), (std::vector<std::string>{"ALPHA.DAT", "BETA.DAT", "inbox.mbox"}));
        EXPECT_TRUE(receiver.read("ALPHA.DAT") == alpha && receiver.read("BETA.DAT") == beta);
    }
    {
        TempDir receiver;
        receiver.write("inbox.mbox", box);
        const RunResult r = run_vornix(receiver.path(), {"--from", "inbox.mbox", "GAMMA"});
        // EXIT_NO_HEADER: the mailbox has sound part headers, but none of them for the name asked
        // for.
        EXPECT_EQ(r.exit_code, 6);
        EXPECT_EQ(r.err, "\aNo part of  'GAMMA'  found in  'inbox.mbox'\n");
        EXPECT_EQ(receiver.files(), (std::vector<std::string>{"inbox.mbox"}));
    }
}

TEST(AnyOrder, AFileThatIsPartsAlreadyIsNotEncodedAgain) {
    TempDir sender;
    const std::vector<std::string> parts = encode(sender, "DATA.ZIP", random_bytes(30000, 29), {"-s", "150"});
    // One file with two bare parts in reverse order, and one with a single part inside a mail
    // message: both have to be recognised although neither begins with part 1.
    for (const std::string& saved : {parts[1] + parts[0], message(parts[2], Body::as_it_stands, "part 3")}) {
        TempDir receiver;
        receiver.write("all.txt", saved);
        const RunResult r = run_vornix(receiver.path(), {"all.txt"});
        // EXIT_USAGE, under which nothing is written; the directory listing below holds the run to
        // that.
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(r.err, "'all.txt'  holds parts of  'DATA.ZIP', so it is not encoded again.\n"
                         "To decode them:  vornix --from all.txt\n");
        EXPECT_EQ(receiver.files(), (std::vector<std::string>{"all.txt"}));
        // Decoded as the hint says, what is missing of the three parts is asked for.
        const RunResult decoded = run_vornix(receiver.path(), {"--from", "all.txt"});
        // The first file lacks part 3 and the second lacks parts 1 and 2, so both decodes end with
        // gaps and a request.
        EXPECT_EQ(decoded.exit_code, 1) << decoded.err;
        EXPECT_EQ(decoded.err, failed);
        EXPECT_TRUE(receiver.exists("DATA.ERR"));
    }
}

TEST(AnyOrder, TheCorrectionInTheMailboxIsUsed) {
    TempDir sender;
    const std::string source = random_bytes(30000, 24);
    const std::vector<std::string> parts = encode(sender, "DATA.ZIP", source, {"-s", "150"});
    ASSERT_EQ(parts.size(), 3U);
    for (Body body : bodies) {
        SCOPED_TRACE(body_name(body));
        TempDir receiver;
        // Part 2 is left out, that is blocks 150 to 299 of the source.
        receiver.write("DATA.L01", mailbox(parts, {3, 1}, body, true));
        const RunResult first = run_vornix(receiver.path(), {"DATA"});
        // An ASSERT, because the steps below need the request that this run writes.
        ASSERT_EQ(first.exit_code, 1) << first.err;
        EXPECT_EQ(first.err, failed);
        // The request goes back to the directory where the source still lies, and the sender's run
        // on it writes DATA.C01.
        sender.write("DATA.ERR", receiver.read("DATA.ERR"));
        // The sender's directory serves all three rounds, so the correction of the round before
        // has to go first. In the first round there is none, and remove() then just returns false.
        std::filesystem::remove(sender / "DATA.C01");
        ASSERT_EQ(run_vornix(sender.path(), {"DATA.ERR"}).exit_code, 0);
        // The correction arrives as one more message in the same mailbox.
        receiver.write("DATA.L01", receiver.read("DATA.L01") + message(sender.read("DATA.C01"), body, "correction"));
        // The same command as the first run: nothing on the command line points to the correction.
        const RunResult second = run_vornix(receiver.path(), {"DATA"});
        EXPECT_EQ(second.exit_code, 0) << second.err;
        EXPECT_EQ(second.err, "");
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }
}

// Decoded straight from a mailbox, the correction that answers its request may come as a file
// saved beside it: it completes the mailbox's parts, both without a name and with one.
TEST(AnyOrder, ACorrectionBesideAMailboxDecodedStraightIsUsed) {
    TempDir sender;
    const std::string source = random_bytes(30000, 25);
    const std::vector<std::string> parts = encode(sender, "DATA.ZIP", source, {"-s", "150"});
    ASSERT_EQ(parts.size(), 3U);
    // Both forms of the command go through the same exchange; `args` is kept so that the second
    // run repeats the first one exactly.
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "named" : "every file");
        TempDir receiver;
        receiver.write("inbox.mbox", mailbox(parts, {3, 1}, Body::base64, true));
        std::vector<std::string> args{"--from", "inbox.mbox"};
        if (named) args.push_back("data");
        ASSERT_EQ(run_vornix(receiver.path(), args).exit_code, 1);
        sender.write("DATA.ERR", receiver.read("DATA.ERR"));
        std::filesystem::remove(sender / "DATA.C01");
        ASSERT_EQ(run_vornix(sender.path(), {"DATA.ERR"}).exit_code, 0);
        // Saved as a file of its own under its usual name, while inbox.mbox stays as it was.
        receiver.write("DATA.C01", sender.read("DATA.C01"));
        // Taken away so that the check after the second run can tell that no new request was
        // written, rather than find the old one.
        std::filesystem::remove(receiver / "DATA.ERR");
        const RunResult second = run_vornix(receiver.path(), args);
        EXPECT_EQ(second.exit_code, 0) << second.err;
        EXPECT_FALSE(receiver.exists("DATA.ERR"));
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }
}

TEST(AnyOrder, AMergeOfAMailboxThatLostPartOneHasItsHeader) {
    TempDir sender;
    const std::string source = random_bytes(30000, 31);
    const std::vector<std::string> parts = encode(sender, "DATA.ZIP", source, {"-s", "150"});
    ASSERT_EQ(parts.size(), 3U);
    TempDir receiver;
    // Part 1, the one that holds block 0, is missing, so the beginning of the merge can only come
    // from the correction.
    receiver.write("DATA.L01", mailbox(parts, {3, 2}, Body::base64, true));
    ASSERT_EQ(run_vornix(receiver.path(), {"DATA"}).exit_code, 1);
    sender.write("DATA.ERR", receiver.read("DATA.ERR"));
    ASSERT_EQ(run_vornix(sender.path(), {"DATA.ERR"}).exit_code, 0);
    receiver.write("DATA.C01", sender.read("DATA.C01"));
    std::filesystem::remove(receiver / "DATA.ERR");
    // Started from the correction's name with -m, the run writes the merged sequence to DATA.L00,
    // which is read next.
    const RunResult merged = run_vornix(receiver.path(), {"DATA.C01", "-m"});
    ASSERT_EQ(merged.exit_code, 0) << merged.err;
    // The merge file reads back as a sequence of its own: it opens with its header.
    const DecodedPart merge = decode_part(receiver.read("DATA.L00"));
    EXPECT_TRUE(merge.header_sound);
    EXPECT_EQ(merge.kind, "MER");
    // Base block 0 means that the merge starts at the beginning of the source, although the
    // mailbox had nothing before block 150.
    EXPECT_EQ(merge.header.base_block, 0U);
    // A fresh directory with the merge as its only file, renamed to a first part: the restore
    // cannot lean on the mailbox or the correction.
    TempDir again;
    again.write("DATA.L01", receiver.read("DATA.L00"));
    const RunResult r = run_vornix(again.path(), {"DATA"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(again.exists("DATA.ZIP") && again.read("DATA.ZIP") == source);
}

TEST(AnyOrder, PartsSavedByArrivalWithOneTwiceAreEachReadOnce) {
    TempDir sender;
    const std::string source = random_bytes(25000, 25);
    // 70 lines are 5,040 bytes, so 25,000 bytes make five parts, the last one just short of full.
    const std::vector<std::string> parts = encode(sender, "ALPHA.DAT", source, {"-s", "70"});
    ASSERT_EQ(parts.size(), 5U);
    for (Body body : bodies) {
        SCOPED_TRACE(body_name(body));
        TempDir receiver;
        // The part each file holds, by order of arrival: ALPHA.L02 and ALPHA.L03 both hold part 2,
        // and from there on the file number runs one ahead of the part number, up to part 5 in
        // ALPHA.L06.
        const int arrival[] = {1, 2, 2, 3, 4, 5};
        // The first copy of part 2 lost three of its lines on the way: the second one is read.
        std::vector<std::string> lines = lines_of(parts[1]);
        for (int i = 10; i < 13; ++i) lines[static_cast<std::size_t>(i)][20] ^= 1;
        const std::string damaged = join_lines(lines);
        for (int i = 0; i < 6; ++i) {
            // Only the second file gets the damaged copy; the third holds part 2 whole.
            const std::string& p = i == 1 ? damaged : parts[static_cast<std::size_t>(arrival[i] - 1)];
            receiver.write(part_name("ALPHA", 'L', static_cast<unsigned>(i) + 1),
                           body == Body::as_it_stands ? p : message(p, body, "part"));
        }
        const RunResult r = run_vornix(receiver.path(), {"ALPHA"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The spare copy of part 2 must not be counted as repeated blocks, which it would be if
        // both copies were read through.
        EXPECT_NE(r.out.find("Repetitions:   0"), std::string::npos) << r.out;
        EXPECT_TRUE(receiver.exists("ALPHA.DAT") && receiver.read("ALPHA.DAT") == source);
    }
}

TEST(AnyOrder, AHeaderThatLiesAboutItsPlaceIsToldAndPassedOver) {
    TempDir sender;
    const std::string source = random_bytes(30000, 30);
    const std::vector<std::string> parts = encode(sender, "DATA.ZIP", source, {"-s", "150"});
    ASSERT_EQ(parts.size(), 3U);
    // A copy of part 2 whose header puts it one block on, before the sound one.
    const std::string liar = edit_header(parts[1], [](PartHeader& h) { h.base_block += 1; });
    TempDir receiver;
    // The order is part 3, the false copy, part 1, the sound part 2, so the false header is met
    // before the sound one for the same part.
    receiver.write("DATA.L01", parts[2] + liar + parts[0] + parts[1]);
    const RunResult r = run_vornix(receiver.path(), {"DATA"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The passed-over header is reported, yet the run still ends with exit code 0, as the sound
    // copy fills the range.
    EXPECT_EQ(r.err, "File  'DATA.L01'  holds 1 part headers whose base block their number does not give: passed over\n");
    EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
}

// The lines of `part` with the line for which `drop` holds removed, or changed by `change`.
std::string edited(const std::string& part, const std::function<bool(const std::string&)>& pick,
                   const std::function<std::string(const std::string&)>& change) {
    std::string out;
    // `change` returns its whole replacement with the line end included, so an empty string
    // removes the line without leaving a blank one. The lines not picked get their line end back
    // here.
    for (const std::string& line : lines_of(part)) out += pick(line) ? change(line) : line + "\n";
    return out;
}

// A line without its line end has 76 characters: 4, then the 72 of the payload, where the marker
// stands first. The length is tested first because compare() throws when a line is shorter than
// its start position.
bool is_check_line(const std::string& line) { return line.size() == 76 && line.compare(4, 10, " VORNIX ==") == 0; }
bool is_layout_line(const std::string& line) { return line.size() == 76 && line.compare(4, 10, " VORNIX ++") == 0; }

TEST(AnyOrder, ALostCheckLineOrADamagedLayoutLineNeverLosesTheNextPart) {
    TempDir sender;
    const std::string source = random_bytes(25000, 26);
    const std::vector<std::string> plain = encode(sender, "DATA.ZIP", source, {"-s", "70"});
    // A second directory, since both encodings write parts of the same names.
    TempDir with_parity_dir;
    // With -r 10 the parts carry parity lines, a tenth as many as their data lines; this set is
    // the one whose layout line gets damaged.
    const std::vector<std::string> parity = encode(with_parity_dir, "DATA.ZIP", source, {"-s", "70", "-r", "10"});
    ASSERT_EQ(plain.size(), 5U);
    ASSERT_EQ(parity.size(), 5U);
    auto drop = [](const std::string&) { return std::string(); };
    // Shared with the lambda by reference, so the copy of it that edited() holds still changes
    // this flag. It is never set back: the lambda damages one line in all, and a second part
    // edited with it would come out unchanged.
    bool first_layout = true;
    auto damage_first_layout = [&](const std::string& line) {
        if (!first_layout) return line + "\n";
        first_layout = false;
        std::string d = line;
        // Choosing between two letters makes sure that the character changes whatever stood there:
        // an 'A' becomes 'B', and anything else becomes 'A'.
        d[30] = d[30] == 'A' ? 'B' : 'A';
        return d + "\n";
    };
    struct Case {
        const char* name;
        std::vector<std::string> parts;
    };
    // The edits are made once, while this table is built, and the loops below reuse the edited
    // parts for each transfer encoding.
    const Case cases[] = {
        {"part 2's check line lost", {plain[0], edited(plain[1], is_check_line, drop), plain[2], plain[3], plain[4]}},
        {"part 2's first layout line damaged",
         {parity[0], edited(parity[1], is_layout_line, damage_first_layout), parity[2], parity[3], parity[4]}},
    };
    for (const Case& c : cases)
        for (Body body : bodies) {
            SCOPED_TRACE(std::string(c.name) + ", " + body_name(body));
            std::string file;
            // The parts are joined with nothing between them, so the reader has to find the start
            // of part 3 right behind the part that was edited.
            for (const std::string& p : c.parts) file += p;
            TempDir receiver;
            // As it stands means a bare file here, without mail headers; the other two wrap the
            // whole concatenation in one message.
            receiver.write("DATA.L01", body == Body::as_it_stands ? file : message(file, body, "parts"));
            const RunResult r = run_vornix(receiver.path(), {"DATA"});
            EXPECT_EQ(r.exit_code, 0) << r.err;
            // The damage is not even worth a message: the data lines are all there, so the decode
            // has to end as quietly as one of untouched parts.
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
        }
}

}  // namespace
}  // namespace vx::test

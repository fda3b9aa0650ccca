// Parts straight from the mailbox, through the real binary: saved messages, one file of many parts,
// malformed messages as damage, and parts written with -u as UTF-8 text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/line_codec.hpp"
#include "format/reencoding.hpp"
#include "tests/support/mail_text.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"
#include "tests/support/utf8_text.hpp"

namespace vx::test {
namespace {

// Shared by the tests as the file to get back. At 72 bytes a block, 25,000 bytes are 348 blocks,
// so parts of 70 lines give four full parts and a fifth of 68: blocks 0-69, 70-139, 140-209,
// 210-279 and 280-347. The block numbers and part counts in the tests below follow from this size,
// so a change here changes them too.
const std::string source = random_bytes(25000, 16);

// DATA.ZIP in five parts of 70 lines, written by the program with `options` before the name.
std::vector<std::string> encode_parts(const TempDir& dir, const std::vector<std::string>& options = {}) {
    dir.write("DATA.ZIP", source);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"DATA.ZIP", "-s", "70"});
    // Checked with EXPECT, not ASSERT: a fatal assertion returns without a value, which a function
    // that returns the parts can't do. A failed run is therefore recorded and the test goes on.
    EXPECT_EQ(run_vornix(dir.path(), args).exit_code, 0);
    std::vector<std::string> parts;
    // Callers take parts[i] for part i + 1, so this relies on files() giving the names in order,
    // DATA.L01 first. The prefix leaves out DATA.ZIP, which lies in the same directory.
    for (const std::string& name : dir.files())
        if (name.rfind("DATA.L", 0) == 0) parts.push_back(dir.read(name));
    EXPECT_EQ(parts.size(), 5U);
    return parts;
}

// The header block is left open: no empty line ends it, so the caller adds its own fields and then
// the empty line. Its length is 5 lines plus two for each Received field, which is folded onto a
// second line that starts with a space; `received` = 3 gives 11 lines, 25 gives 55.
std::string mail_header(int number, int received) {
    std::string h = "Return-Path: <sender@example.org>\n";
    for (int i = 0; i < received; ++i)
        h += "Received: from relay" + std::to_string(i) + ".example.org by mx.example.net;\n Mon, 10 Jun 2024 10:00:00 +0000\n";
    return h + "From: sender@example.org\nTo: receiver@example.net\nSubject: DATA part " + std::to_string(number) +
           "\nMIME-Version: 1.0\n";
}

// A multipart body with a note and the part attached in base64, without the message's header block:
// what a client's command that writes a message without its header leaves.
std::string multipart_body(const std::string& part, int number) {
    // No header block declares this boundary, so a reader can learn it only from the first
    // delimiter line of the body itself.
    const std::string b = "1804289383-1798052392=:12884";
    // The closing delimiter follows base64(part) directly, so the encoded text has to end with a
    // newline for the delimiter to stand at the start of a line.
    return "--" + b + "\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\nPart attached.\n\n--" + b +
           "\nContent-Type: application/octet-stream; name=\"DATA.L0" + std::to_string(number) +
           "\"\nContent-Transfer-Encoding: base64\n\n" + base64(part) + "--" + b + "--\n";
}

using Wrap = std::string (*)(const std::string& part, int number);

struct WrapCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything: what a wrapper
    // needs has to come in through the part and its number.
    Wrap wrap;
};

const WrapCase saved_messages[] = {
    // A message saved as it arrived and sent on as the body of another: its own header block, longer
    // than the 20 lines a part's header is looked for in, comes before the part.
    {"8bit body that opens with a header block of its own",
     [](const std::string& p, int n) {
         // The outer fields end at the first empty line, and the body then opens with 12 Received
         // fields of two lines and 5 other lines, 29 in all, before a second empty line and the
         // part.
         return mail_header(n, 3) + "Content-Type: text/plain; charset=cp437\nContent-Transfer-Encoding: 8bit\n\n" +
                mail_header(n, 12) + "\n" + p;
     }},
    {"8bit body behind 60 header lines",
     [](const std::string& p, int n) {
         // 30 folded Received fields make the 60 lines of the name; with the other fields 67 lines
         // come before the empty line, and the part begins after that.
         return mail_header(n, 30) + "Content-Type: text/plain; charset=cp437\nContent-Transfer-Encoding: 8bit\n\n" + p;
     }},
    {"quoted-printable body, charset UTF-8",
     [](const std::string& p, int n) {
         // Two layers, applied in this order: the part's CP437 characters become UTF-8, then those
         // bytes become quoted-printable. The reader has to undo them in reverse to reach the
         // 8-bit lines.
         return mail_header(n, 3) + "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n" +
                quoted_printable(reencoded(p, READING_CP437));
     }},
    {"base64 attachment of a multipart message",
     [](const std::string& p, int n) {
         // Here the boundary is declared, in quotes because it contains equals signs. The reader
         // has to pass over the preamble and the text note to reach the part in the second
         // section.
         return mail_header(n, 3) +
                "Content-Type: multipart/mixed; boundary=\"===============1234==\"\n\n"
                "This is a multi-part message in MIME format.\n--===============1234==\n"
                "Content-Type: text/plain; charset=\"us-ascii\"\nContent-Transfer-Encoding: 7bit\n\nThe part is attached.\n\n"
                "--===============1234==\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                "Content-Disposition: attachment; filename=\"DATA.L0" +
                std::to_string(n) + "\"\n\n" + base64(p) + "--===============1234==--\n";
     }},
    {"a multipart body without its header block", multipart_body},
    {"a multipart body without its header block, after empty lines",
     [](const std::string& p, int n) { return "\n\n" + multipart_body(p, n); }},
    {"a multipart body without its header block, after its preamble",
     [](const std::string& p, int n) { return "This is a multi-part message in MIME format.\n\n" + multipart_body(p, n); }},
};

TEST(MailParts, SavedMessagesDecode) {
    TempDir sender;
    const std::vector<std::string> parts = encode_parts(sender);
    for (const WrapCase& c : saved_messages) {
        SCOPED_TRACE(c.name);
        TempDir receiver;
        // Each message is saved under the name its part would have, so the program opens it as
        // that part and has to find out from the content that it is mail.
        for (int i = 0; i < 5; ++i) receiver.write(part_name("DATA", 'L', i + 1), c.wrap(parts[i], i + 1));
        const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
        EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
        EXPECT_EQ(decoded.err, "");
        // The comparison sits inside EXPECT_TRUE so that a mismatch doesn't print 25,000 bytes of
        // binary; the exists() before it keeps a missing file from being read.
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }
}

// The Subject number is the position in the box, not the number of the part: in a box of parts 1,
// 2 and 5 the third message says "part 3" and holds part 5. The decoder therefore has to go by the
// part's own header. Each part is also followed by a signature, which lies between it and the next
// message and must not count as part lines.
std::string mbox_of(const std::vector<std::string>& parts) {
    std::string box;
    for (std::size_t i = 0; i < parts.size(); ++i)
        box += "From sender@example.org Mon Jun 10 10:00:00 2024\n" + mail_header(static_cast<int>(i) + 1, 25) +
               "Content-Transfer-Encoding: 8bit\n\n" + parts[i] + "-- \nSent through the campus gateway.\n\n";
    return box;
}

TEST(MailParts, OneFileHoldsManyParts) {
    TempDir sender;
    const std::vector<std::string> parts = encode_parts(sender);
    std::string concatenated;
    for (const std::string& p : parts) concatenated += p;
    // Parts 3 and 4 are left out, which is blocks 140 to 279.
    const std::vector<std::string> without_middle = {parts[0], parts[1], parts[4]};
    // A part of another file, saved among them.
    sender.write("OTHER.ZIP", random_bytes(6000, 17));
    // 6,000 bytes are 84 blocks, so OTHER.ZIP makes two parts. Only the first is mixed in, hence
    // the single part header that the expected message counts.
    ASSERT_EQ(run_vornix(sender.path(), {"OTHER.ZIP", "-s", "70"}).exit_code, 0);
    const std::string foreign = sender.read("OTHER.L01");

    struct Case {
        const char* name;
        std::string l01;
        std::vector<std::string> more;  // further parts on disk, from NAME.L02 on
        // The whole error output, compared exactly. A part of another file adds a note to it but
        // leaves the exit code at 0.
        std::string err = "";
    };
    const Case cases[] = {
        {"an mbox of every part", mbox_of(parts), {}},
        {"every part saved one after another", concatenated, {}},
        {"part 2 saved twice among them", parts[0] + parts[1] + parts[1] + parts[2] + parts[3] + parts[4], {}},
        {"a part of another file among them", parts[0] + foreign + parts[1] + parts[2] + parts[3] + parts[4], {},
         "Also seen: parts of  'OTHER.ZIP'  (6000 bytes, 1 part headers)\n"},
        {"part 2 saved twice in an mbox", mbox_of({parts[0], parts[1], parts[1], parts[2], parts[3], parts[4]}), {}},
        {"an mbox of parts 1 and 2, parts 3 to 5 on disk", mbox_of({parts[0], parts[1]}), {"", parts[2], parts[3], parts[4]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir receiver;
        receiver.write("DATA.L01", c.l01);
        // Entry i goes to part i + 2, and an empty entry writes no file. In the last case the
        // leading empty string stands for DATA.L02, which exists only inside the mbox, so that
        // parts[2] lands in DATA.L03.
        for (std::size_t i = 0; i < c.more.size(); ++i)
            if (!c.more[i].empty()) receiver.write(part_name("DATA", 'L', static_cast<unsigned>(i) + 2), c.more[i]);
        const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
        EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
        EXPECT_EQ(decoded.err, c.err);
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }

    // Parts missing from the mailbox are requested, and their correction parts come in one file too.
    TempDir receiver;
    receiver.write("DATA.L01", mbox_of(without_middle));
    const RunResult first = run_vornix(receiver.path(), {"DATA"});
    ASSERT_EQ(first.exit_code, 1) << first.err;
    // Only DATA.L01 is on disk here, yet the expected text has no "missing" lines for the other
    // part files, just the failure and the request.
    EXPECT_EQ(first.err, "\nDecoding of  'DATA.ZIP'  failed.\nRetransmission Request File 'DATA.ERR' generated.\n");
    sender.write("DATA.ERR", receiver.read("DATA.ERR"));
    ASSERT_EQ(run_vornix(sender.path(), {"DATA.ERR"}).exit_code, 0);
    std::vector<std::string> corrections;
    for (const std::string& name : sender.files())
        if (name.rfind("DATA.C", 0) == 0) corrections.push_back(sender.read(name));
    // The 140 missing blocks at 70 lines a part fill exactly two correction parts.
    ASSERT_EQ(corrections.size(), 2U);
    // Both forms start from a fresh directory, since the DATA.ZIP of the first round would
    // otherwise satisfy the check of the second. No DATA.ERR is put there either, so the
    // correction parts are read without the request beside them.
    for (const std::string& c01 : {mbox_of(corrections), corrections[0] + corrections[1]}) {
        TempDir again;
        again.write("DATA.L01", mbox_of(without_middle));
        again.write("DATA.C01", c01);
        const RunResult second = run_vornix(again.path(), {"DATA.C01"});
        EXPECT_EQ(second.exit_code, 0) << second.err;
        EXPECT_TRUE(again.exists("DATA.ZIP") && again.read("DATA.ZIP") == source);
    }
}

TEST(MailParts, MalformedMessagesAreDamageNeverAWrongFile) {
    TempDir sender;
    const std::vector<std::string> parts = encode_parts(sender);
    const std::string attached = saved_messages[2].wrap(parts[1], 2);
    std::string broken_base64 = attached;
    for (std::size_t at = attached.size() / 2; at < attached.size() / 2 + 40; ++at) broken_base64[at] = '*';

    struct Case {
        const char* name;
        std::string l02;
        int exit_code;
    };
    // The long header line is a single field of over a million characters in front of an otherwise
    // complete message, so nothing of the part is lost and the file comes back. The endless header
    // block is 200,005 lines with no empty line and no part behind them, so part 2 is lost whole.
    const Case cases[] = {
        {"an unclosed boundary, the attachment cut in the middle", attached.substr(0, attached.size() / 2), 1},
        {"broken base64", broken_base64, 1},
        {"a header line of 1 MB", "X-Junk: " + std::string(1 << 20, 'x') + "\n" + attached, 0},
        {"a header block that never ends", mail_header(2, 100000), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir receiver;
        // Only part 2 is replaced; the other four are written as they are, so the result depends
        // on what can be read from that one file.
        for (int i = 0; i < 5; ++i) receiver.write(part_name("DATA", 'L', i + 1), i == 1 ? c.l02 : parts[i]);
        const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
        EXPECT_EQ(decoded.exit_code, c.exit_code) << decoded.err;
        // A failed run has to leave a request and no output file at all, not even a partly filled
        // one.
        if (c.exit_code == 1) {
            EXPECT_FALSE(receiver.exists("DATA.ZIP"));
            EXPECT_TRUE(receiver.exists("DATA.ERR"));
        } else {
            EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
        }
    }
}

TEST(MailParts, AFileThatOnlyBeginsLikeAMessageReadsAsItStands) {
    TempDir sender;
    const std::vector<std::string> parts = encode_parts(sender);
    struct Case {
        const char* name;
        std::string before;
    };
    std::string nineteen;
    for (int i = 0; i < 19; ++i) nineteen += "Received: from relay" + std::to_string(i) + "\n";
    const Case cases[] = {
        {"19 header lines and no empty line", nineteen},
        {"an mbox line, a header line, then the part", "From sender Mon Jun 10 2024\nSubject: part\n"},
        // Junk that opens like a header block, an mbox line in its midst, no empty line before the part.
        {"header lines around an mbox line, then the part",
         "To: list@example.org\nDate: Mon, 10 Jun 2024 10:38\nFrom sender@example.org Mon Jun 10 10:50:36 2024\n"
         "Received: from relay1.example by mx.example; id 54\nReceived: from relay2.example by mx.example; id 29\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir receiver;
        receiver.write("DATA.L01", c.before + parts[0]);
        for (int i = 1; i < 5; ++i) receiver.write(part_name("DATA", 'L', i + 1), parts[i]);
        const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
        EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }
}

// True only if each line maps back from UTF-8 to exactly line_length characters of CP437; a single
// line that doesn't is enough to make it false.
bool is_utf8_of_cp437(const std::string& text) {
    for (const std::string& line : lines_of(text)) {
        // Scratch space: just the returned count is looked at, not the characters.
        char out[line_buffer_size];
        if (map_back_line(READING_CP437, line.data(), line.size(), out) != line_length) return false;
    }
    // Without lines the loop checks nothing, so an empty text has to be turned down here.
    return !text.empty();
}

TEST(Utf8Option, PartsAreUtf8TextThatDecodesWithoutTheOption) {
    TempDir plain;
    const std::vector<std::string> eight_bit = encode_parts(plain);
    // The option is taken in either case of the letter; each inner list is what goes before the
    // file name.
    const std::vector<std::vector<std::string>> placements = {{"-u"}, {"-U"}};
    for (const auto& options : placements) {
        TempDir sender, receiver;
        const std::vector<std::string> parts = encode_parts(sender, options);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(is_utf8_of_cp437(parts[i])) << i;
            // The data lines carry the same characters as without -u: only their bytes on disk differ.
            // (The header, the trailer and every line after it carry the time of their run.)
            const std::vector<std::string> lines = lines_of(parts[i]), plain_lines = lines_of(eight_bit[i]);
            // Equal counts let one index serve both versions, so the trailer found in the 8-bit
            // part also marks the end of the data lines in the UTF-8 one.
            ASSERT_EQ(lines.size(), plain_lines.size());
            std::size_t trailer = 1;
            while (trailer < plain_lines.size() && plain_lines[trailer].find(" VORNIX -- ") == std::string::npos) ++trailer;
            // These two checks keep the comparison below from being empty or running too far: the
            // trailer has to be found, and at least one data line has to lie between it and the
            // header.
            ASSERT_LT(trailer, plain_lines.size());
            ASSERT_GT(trailer, 1U);
            for (std::size_t j = 1; j < trailer; ++j) ASSERT_EQ(lines[j], reencoded(plain_lines[j], READING_CP437));
            receiver.write(part_name("DATA", 'L', i + 1), parts[i]);
        }
        const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
        EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
        EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
    }
    // After the file and its -s, too.
    TempDir after;
    after.write("DATA.ZIP", source);
    ASSERT_EQ(run_vornix(after.path(), {"DATA.ZIP", "-s", "70", "-u"}).exit_code, 0);
    // The last part is the one looked at, to show that the option holds through the whole run.
    EXPECT_TRUE(is_utf8_of_cp437(after.read("DATA.L05")));
}

TEST(Utf8Option, RequestServiceWritesUtf8CorrectionPartsForAnEightBitRequest) {
    TempDir sender, receiver;
    const std::vector<std::string> parts = encode_parts(sender);
    // Part 4 is held back, so the request asks for blocks 210-279, which fit in the one correction
    // part DATA.C01.
    for (int i = 0; i < 5; ++i)
        if (i != 3) receiver.write(part_name("DATA", 'L', i + 1), parts[i]);
    ASSERT_EQ(run_vornix(receiver.path(), {"DATA"}).exit_code, 1);
    const std::string request = receiver.read("DATA.ERR");
    // A precondition: if the request were UTF-8 already, the correction part would come out as
    // UTF-8 without -u and the test would show nothing.
    ASSERT_FALSE(is_utf8_of_cp437(request));
    sender.write("DATA.ERR", request);
    const RunResult served = run_vornix(sender.path(), {"-u", "DATA.ERR"});
    ASSERT_EQ(served.exit_code, 0) << served.err;
    const std::string correction = sender.read("DATA.C01");
    EXPECT_TRUE(is_utf8_of_cp437(correction));
    receiver.write("DATA.C01", correction);
    // With the request gone the correction part has to be placed by its own lines. The run also
    // mixes forms: four 8-bit parts and a UTF-8 correction part.
    std::filesystem::remove(receiver / "DATA.ERR");
    const RunResult decoded = run_vornix(receiver.path(), {"DATA.C01"});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
}

// A correction part written as UTF-8 text behind junk that opens like a message, an mbox line in its
// header block and no empty line before the part: read as it stands, it mends the file.
TEST(Utf8Option, ACorrectionPartThatOnlyBeginsLikeAMessageReadsAsItStands) {
    TempDir sender, receiver;
    const std::vector<std::string> parts = encode_parts(sender, {"-u"});
    for (int i = 0; i < 5; ++i)
        if (i != 1) receiver.write(part_name("DATA", 'L', i + 1), parts[i]);
    ASSERT_EQ(run_vornix(receiver.path(), {"DATA"}).exit_code, 1);
    sender.write("DATA.ERR", receiver.read("DATA.ERR"));
    // No -u here: the request was made from UTF-8 parts, and the correction part takes its form
    // from the request.
    ASSERT_EQ(run_vornix(sender.path(), {"DATA.ERR"}).exit_code, 0);
    receiver.write("DATA.C01", "Message-ID: <46.17@mx.example>\nFrom sender@example.org Mon Jun 10 10:51:53 2024\n"
                               "Received: from relay4.example by mx.example; id 57\n" +
                                   sender.read("DATA.C01"));
    std::filesystem::remove(receiver / "DATA.ERR");
    // The base name alone is typed, so the program has to find DATA.C01 by itself.
    const RunResult decoded = run_vornix(receiver.path(), {"DATA"});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_TRUE(receiver.exists("DATA.ZIP") && receiver.read("DATA.ZIP") == source);
}

TEST(Utf8Option, RequestsAndCorrectionPartsAnswerInTheFormOfWhatTheyWereMadeFrom) {
    for (bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "parts written with -u" : "8-bit parts");
        TempDir sender, receiver;
        const std::vector<std::string> parts = encode_parts(sender, utf8 ? std::vector<std::string>{"-u"} : std::vector<std::string>{});
        for (int i = 0; i < 5; ++i)
            if (i != 2) receiver.write(part_name("DATA", 'L', i + 1), parts[i]);
        ASSERT_EQ(run_vornix(receiver.path(), {"DATA"}).exit_code, 1);
        const std::string request = receiver.read("DATA.ERR");
        // The receiver gave no option, so the form of the request can come only from the parts it
        // read; the same holds for the correction part and the request below.
        EXPECT_EQ(is_utf8_of_cp437(request), utf8);
        sender.write("DATA.ERR", request);
        ASSERT_EQ(run_vornix(sender.path(), {"DATA.ERR"}).exit_code, 0);
        const std::string correction = sender.read("DATA.C01");
        EXPECT_EQ(is_utf8_of_cp437(correction), utf8);

        // The merge writer writes so with -u only; the merged part decodes like any other.
        receiver.write("DATA.C01", correction);
        std::filesystem::remove(receiver / "DATA.ERR");
        const RunResult merged = run_vornix(receiver.path(), {"DATA.C01", "-m", "-u"});
        ASSERT_EQ(merged.exit_code, 0) << merged.err;
        EXPECT_TRUE(is_utf8_of_cp437(receiver.read("DATA.L00")));
        TempDir again;
        // The merged part is written as DATA.L00 and saved here as DATA.L01, the first name a
        // decoding looks for. It is alone in a new directory, so the file can come back only from
        // what the merge wrote.
        again.write("DATA.L01", receiver.read("DATA.L00"));
        const RunResult decoded = run_vornix(again.path(), {"DATA"});
        EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
        EXPECT_TRUE(again.exists("DATA.ZIP") && again.read("DATA.ZIP") == source);
    }
}

}  // namespace
}  // namespace vx::test

// The mail reader alone: what content a saved message or mailbox yields, fed a line at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/mail_message.hpp"

namespace vx {
namespace {

// Feeds `text` the way the stream reader does: line by line, a long line in pieces.
std::string content_of(const std::string& text, MailState* end_state = nullptr) {
    // The state is made from the first line alone, its newline included, or from the whole text
    // when there is no newline. The loop still starts at byte 0, so that same line is fed again as
    // the first line of the message.
    MailState state = mail_state_for(text.data(), text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1);
    std::string content;
    char out[mail_output_capacity];
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        // A line over the capacity goes in as several pieces, and only the last of them carries
        // the newline. The 1 MB header field and the line of 1030 x's in the cases below rely on
        // this.
        if (end - at > mail_piece_capacity) end = at + mail_piece_capacity;
        // mail_feed returns how many bytes it wrote to `out`. They are appended at once because
        // the next call writes to the same buffer.
        content.append(out, mail_feed(state, text.data() + at, end - at, out));
        at = end;
    }
    // What the reader still holds at the end of the text comes out here. Without this call a last
    // line with no newline, such as the base64 "aGk" that should give "hi\n", could be missing
    // from the result.
    content.append(out, mail_finish(state, out));
    if (end_state) *end_state = state;
    return content;
}

// Each Received field is folded over two lines, so headers(40) gives 3 + 2 * 40 = 83 lines. The
// blank line that ends the block is left to the caller.
std::string headers(int received) {
    std::string h = "From: a@example.org\nTo: b@example.org\nSubject: part 1\n";
    for (int i = 0; i < received; ++i)
        h += "Received: from relay" + std::to_string(i) + ".example.org\n\tby mx.example.net; Mon, 10 Jun 2024\n";
    return h;
}

struct MailCase {
    const char* name;
    std::string message;
    std::string content;
};

TEST(MailMessage, YieldsTheContentOfEveryLeafWhateverItsLabel) {
    // The base64 of the last leaf breaks in mid-word: "cGFydAps" is "part\nl" and "aW5lcw==" is
    // "ines", so bytes must join across input lines. The decoded text has no final newline, yet
    // "part\nlines\n" is expected: the end of a leaf ends its line. The image's "iVBORw0K" decodes
    // to \x89PNG with CR LF, of which only the LF is kept.
    const std::string multipart =
        "Content-Type: multipart/mixed; boundary=\"==b1==\"\n\npreamble\n--==b1==\n"
        "Content-Type: text/plain\n\nnote\n--==b1==\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\n"
        "iVBORw0K\n--==b1==\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n"
        "cGFydAps\naW5lcw==\n--==b1==--\nepilogue\n";
    // "--inner--" closes only the inner multipart, so the "--outer" after it must still be
    // recognised. The forwarded message has a header block of its own after the part's, and its
    // Subject must not show up in the content.
    const std::string nested =
        "Content-Type: multipart/mixed; boundary=outer\n\n--outer\n"
        "Content-Type: multipart/alternative; boundary=inner\n\n--inner\nContent-Type: text/html\n\n<p>x</p>\n"
        "--inner--\n--outer\nContent-Type: message/rfc822\n\nSubject: forwarded\n\nforwarded body\n--outer--\n";
    // In "aG*s" the '*' counts as digit 0: the digits 26, 6, 0, 44 give the bytes 68 60 2C, which
    // are "h`,". One bad character thus spoils its own bits and shifts nothing after it. "YQ=="
    // followed by "Ygo=" shows that padding does not end the decoding. The two cases with a "From
    // b@x" line differ in their first line: only a text that itself opens with "From " is split
    // there.
    const MailCase cases[] = {
        {"a long header block, folded fields", headers(40) + "\nbody line\nsecond\n", "body line\nsecond\n"},
        {"quoted-printable: soft breaks, =XX in both cases, blanks a transport added",
         "Content-Transfer-Encoding: quoted-printable\n\nab=\ncd=F9=e9  \n=3D=\n\nx=ZZ=4\n", "abcd\xF9\xE9\n=\nx=ZZ=4\n"},
        {"base64 across lines, padding, then more base64",
         "Content-Transfer-Encoding: base64\n\naGVs\nbG8K\nYQ==\nYgo=\n", "hello\nab\n"},
        {"broken base64 keeps its length", "Content-Transfer-Encoding: base64\n\naG*s\n", "h`,\n"},
        {"7bit and 8bit pass as they stand", "Content-Transfer-Encoding: 8bit\n\n\xF9\xF9 line\r\n", "\xF9\xF9 line\n"},
        {"carriage returns anywhere in 8bit content go; an unended last line is ended",
         "Content-Transfer-Encoding: 8bit\n\n\ra\rb\r\r\n\r\n\r\rc\r", "ab\n\nc\n"},
        {"a line longer than a piece keeps its bytes across the pieces",
         "Content-Transfer-Encoding: 8bit\n\n" + std::string(1030, 'x') + "\ry\r\n", std::string(1030, 'x') + "y\n"},
        {"multipart: every leaf, an image too, not the preamble or epilogue", multipart, "note\n\x89PNG\npart\nlines\n"},
        {"labels a client takes from the file name's extension",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: audio/L16; name=DATA.L16\n"
         "Content-Transfer-Encoding: base64\n\ncGFydAo=\n--b\nContent-Type: chemical/x-cache-csf\n\nnext\n"
         "--b\nContent-Type: audio/iLBC\nContent-Transfer-Encoding: quoted-printable\n\n=F9=\nx\n--b\nContent-Type: nonsense\n\nlast\n--b--\n",
         "part\nnext\n\xF9x\nlast\n"},
        {"nested multiparts and a forwarded message", nested, "<p>x</p>\nforwarded body\n"},
        {"a message that is no mailbox: a From line in its body is body text",
         "Subject: 1\n\none\n\nFrom b@x Mon Jun 10 2024\nSubject: 2\n", "one\n\nFrom b@x Mon Jun 10 2024\nSubject: 2\n"},
        {"mbox of two messages", "From a@x Mon Jun 10 2024\nSubject: 1\n\none\n\nFrom b@x Mon Jun 10 2024\nSubject: 2\n\ntwo\n",
         "one\n\ntwo\n"},
        {"unclosed boundary: the content ends at the end of the file",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Transfer-Encoding: base64\n\naGk", "hi\n"},
        {"boundary longer than MIME allows: the multipart is passed over",
         "Content-Type: multipart/mixed; boundary=" + std::string(71, 'b') + "\n\n--" + std::string(71, 'b') + "\n\nx\n", ""},
        {"no header block: nothing", "not a header\nbody\n", ""},
        {"a multipart body without its header block, its boundary holding a colon",
         "--1804-17=:128\nContent-Type: text/plain\n\nnote\n--1804-17=:128\nContent-Transfer-Encoding: base64\n\n"
         "cGFydAo=\n--1804-17=:128--\nepilogue\n",
         "note\npart\n"},
        {"a 1 MB header field is ignored", "X-Long: " + std::string(1 << 20, 'a') + "\n\nbody\n", "body\n"},
    };
    for (const MailCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(content_of(c.message), c.content);
    }
}

TEST(MailMessage, UnflowsFlowedBodies) {
    const std::string flowed = "Content-Type: text/plain; charset=utf-8; format=flowed\n";
    // The quotes and the capitals in "Flowed" and "DelSp" are deliberate: the parameters must be
    // recognised without regard to either. Like `flowed`, this is one header line with no blank
    // line after it, so each case adds the "\n" that ends the header block.
    const std::string delsp = "Content-Type: text/plain; format=\"Flowed\"; DelSp=yes\n";
    // The quoted-printable case needs its two steps in order. The "=" at the line's end joins the
    // empty line to it, giving "VORNIX " with a trailing space; that space is then a flowed soft
    // break, which pulls up "=A" from the next line. In the base64 case the decoded text is "a
    // \r\nb\r\n", so the CR must be gone before the trailing space can count as a soft break.
    const MailCase cases[] = {
        {"soft breaks joined, the space kept", flowed + "\nab cd \nef \ngh\nnext\n", "ab cd ef gh\nnext\n"},
        {"stuffing removed: a space, a quote mark, From", flowed + "\n  two\n >x\n From y\n", " two\n>x\nFrom y\n"},
        {"DelSp=yes: the space before the soft break goes", delsp + "\nabcd \nefgh \nij\n", "abcdefghij\n"},
        {"a signature's separator is a hard break", flowed + "\nx\n-- \nsig\n", "x\n-- \nsig\n"},
        {"flowed inside quoted-printable: undone first, then unflowed",
         flowed + "Content-Transfer-Encoding: quoted-printable\n\n=F9=F9 VORNIX =\n\n=3DA\n", "\xF9\xF9 VORNIX =A\n"},
        {"flowed in base64, CRLF", flowed + "Content-Transfer-Encoding: base64\n\nYSANCmINCg==\n", "a b\n"},
        {"a soft break at the end of the content ends its line", flowed + "\nlast \n", "last \n"},
        {"not flowed: trailing spaces and leading spaces stay", "Content-Type: text/plain\n\n a \nb\n", " a \nb\n"},
    };
    for (const MailCase& c : cases) {
        SCOPED_TRACE(c.name);
        MailState state;
        EXPECT_EQ(content_of(c.message, &state), c.content);
        // Searching for "lowed" finds both "flowed" and "Flowed". It looks in the message, not in
        // the case's name, so the last case expects 0.
        EXPECT_EQ(state.flowed_parts, c.message.find("lowed") != std::string::npos ? 1u : 0u);
    }
    // A piece of spaces yields no more than it holds.
    MailState state = mail_state_for(flowed.data(), flowed.size());
    char out[mail_output_capacity];
    for (const char* line : {"Content-Type: text/plain; format=flowed\n", "\n"}) mail_feed(state, line, std::strlen(line), out);
    const std::string spaces(mail_piece_capacity, ' ');
    // The three pieces hold no newline and so form one unended line. The second and third check
    // that spaces kept back from an earlier piece do not push a later result over the limit.
    for (int i = 0; i < 3; ++i) EXPECT_LE(mail_feed(state, spaces.data(), spaces.size(), out), mail_piece_capacity);
}

TEST(MailMessage, ReadsABareBodyAndTellsItsEncoding) {
    struct BareCase {
        const char* name;
        std::string text;
        MailEncoding encoding;
    };
    // Two cases turn on line lengths and ends. "QUJD" followed by a longer line is refused, though
    // each line alone is sound base64. The "!" in the last case does no harm, because its line has
    // no newline and is therefore left out of the judgement.
    const BareCase cases[] = {
        {"base64 lines, the last padded", "LPn5IFZPUk5JWCAwOSBEQVRBLkJJTiAgICAgNUUyMjAzODUgICAzMDAwMCAwMS8wMyAw\nMjAwIDAwMDAwMDAg\nNUUyMjAzODUgT1JH\nCg==\n", MailEncoding::base64},
        {"base64 with CRLF", "LPn5IFZPUk5JWCAwOSBEQVRB\r\nLkJJTiAgICAgNUUy\r\n", MailEncoding::base64},
        {"quoted-printable", "=2C=F2=F9=F9 VORNIX 09 DATA.BIN     5E220385   30000 01/03 0200 0000000 5=\nE220385 ORG\n", MailEncoding::quoted_printable},
        {"a part as it stands", "\xF9\xF9 VORNIX 09 DATA.BIN\n", MailEncoding::identity},
        {"plain text", "Dear reader,\nthe parts follow.\n", MailEncoding::identity},
        {"base64 after a short line is not", "QUJD\nQUJDREVGR0hJSktMTU5PUA==\n", MailEncoding::identity},
        {"an = that escapes nothing", "a=b =ZZ\n", MailEncoding::identity},
        {"nothing", "", MailEncoding::identity},
        {"the read cut a line: it is not judged", "QUJDREVGR0hJSktMTU5PUA==\nQUJD!", MailEncoding::base64},
    };
    for (const BareCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mail_bare_body_encoding(c.text.data(), c.text.size()), c.encoding);
    }
    // A bare body has no header block, so the first line fed is already content and no blank line
    // comes before it.
    MailState state = mail_state_for_bare_body(MailEncoding::base64);
    char out[mail_output_capacity];
    std::string content;
    for (const char* line : {"cGFydAps\n", "aW5lcw==\n"}) content.append(out, mail_feed(state, line, std::strlen(line), out));
    content.append(out, mail_finish(state, out));
    EXPECT_EQ(content, "part\nlines\n");
}

TEST(MailMessage, PassesOverMultipartsNestedTooDeep) {
    std::string message = "Content-Type: multipart/mixed; boundary=b0\n\n";
    // Each round opens a part of the multipart before it and declares the next one inside: i = 1
    // adds "--b0" and a header naming b1. With b0 from the line above, that makes mail_max_depth +
    // 2 multiparts.
    for (int i = 1; i <= mail_max_depth + 1; ++i)
        message += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n";
    message += "--b" + std::to_string(mail_max_depth + 1) + "\n\ndeep\n";
    MailState state;
    EXPECT_EQ(content_of(message, &state), "");
    // The depth stops at the limit and does not count the multiparts passed over. It is read from
    // the state after mail_finish, which must leave it as it is.
    EXPECT_EQ(state.depth, mail_max_depth);
}

// A state copied at any line, into one that read something else before, reads the rest exactly as
// the state it was copied from: nothing read later is left behind by the copy.
TEST(MailMessage, ACopiedStateReadsOnAsTheOriginal) {
    // The mailbox puts a line boundary inside as many states as it can: a folded header, nested
    // boundaries, a flowed soft break with DelSp, a quoted-printable soft break, base64 split over
    // two lines, and a second message with a long header field.
    const std::string mailbox =
        "From a@x Mon Jun 10 2024\nContent-Type: multipart/mixed;\n boundary=\"outer\"\n\n--outer\n"
        "Content-Type: multipart/alternative; boundary=inner\n\n--inner\nContent-Type: text/plain;\n"
        "\tformat=flowed; delsp=yes\n\nsoft \nbreak\n--inner\nContent-Transfer-Encoding:\n quoted-printable\n\n"
        "a=\nb=F9\n--inner--\n--outer\nContent-Transfer-Encoding: base64\n\naGVs\nbG8K\n--outer--\n\n"
        "From b@x Mon Jun 10 2024\nX-Long: " + std::string(900, 'f') + "\n\n8bit\r\nbody\n";
    // This text fills a state with a 70-character boundary and a header field longer than those in
    // `mailbox`, so that leftovers would show if the copy missed them.
    const std::string other = "Content-Type: multipart/mixed; boundary=" + std::string(70, 'z') + "\nX-Other: " +
                              std::string(990, 'q') + "\n\n--" + std::string(70, 'z') + "\n\nx\n";
    // Unlike content_of, this feeds whole lines without cutting them, so each line must fit in a
    // piece. The text must also end in a newline: otherwise find gives npos, npos + 1 is 0, and
    // `at` would go back to the start.
    auto feed = [](MailState& state, const std::string& text, std::size_t from) {
        std::string content;
        char out[mail_output_capacity];
        for (std::size_t at = from; at < text.size();) {
            const std::size_t end = text.find('\n', at) + 1;
            content.append(out, mail_feed(state, text.data() + at, end - at, out));
            at = end;
        }
        return content.append(out, mail_finish(state, out));
    };
    MailState original = mail_state_for(mailbox.data(), mailbox.find('\n') + 1);
    char out[mail_output_capacity];
    for (std::size_t at = 0; at < mailbox.size(); at = mailbox.find('\n', at) + 1) {
        MailState copy = mail_state_for(other.data(), other.find('\n') + 1);
        feed(copy, other, 0);
        copy_mail_state(copy, original);
        // A plain assignment serves as the yardstick for copy_mail_state. It is needed because
        // feed runs a state to its end, while `original` has to go on from this line.
        MailState reference = original;
        SCOPED_TRACE("copied before byte " + std::to_string(at));
        EXPECT_EQ(feed(copy, mailbox, at), feed(reference, mailbox, at));
        const std::size_t end = mailbox.find('\n', at) + 1;
        // Only now does `original` move on by one line, after both copies were taken from it. Its
        // output is not needed.
        mail_feed(original, mailbox.data() + at, end - at, out);
    }
}

TEST(MailMessage, TellsWhatOpensAMessage) {
    EXPECT_TRUE(mail_starts_message("From a@example.org Mon Jun 10 10:00:00 2024\n", 44));
    EXPECT_TRUE(mail_starts_message("Return-Path: <a@example.org>\n", 29));
    EXPECT_FALSE(mail_starts_message(" folded: no\n", 12));
    EXPECT_FALSE(mail_starts_message("\xF9\xF9 VORNIX 09 DATA.ZIP\n", 21));
    EXPECT_FALSE(mail_starts_message(":no name\n", 9));

    struct Line {
        std::string text;
        bool opens_multipart_body;
    };
    // The limit counts the characters after the two dashes: 70 are accepted, 71 are not. The line
    // with a NUL is built with its length, 6, because a string made from the bare literal would
    // end at the NUL.
    const Line lines[] = {
        {"--1804289383-1798052392=:12884\n", true},
        {"--===============1234==\n", true},
        {"--" + std::string(70, 'b') + "\n", true},
        {"--" + std::string(71, 'b') + "\n", false},
        {"-- \n", false},  // a signature's separator
        {"--\n", false},
        {"--a\tb\n", false},
        {std::string("--a\0b\n", 6), false},
        {"---------- Forwarded message ----------\n", true},  // read as one, and as it stands when no part is found
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(mail_opens_multipart_body(l.text.data(), l.text.size()), l.opens_multipart_body);
        // The check goes one way: what opens a multipart body must also be taken as the start of a
        // message. For the lines that open none, nothing is asked of mail_starts_message here.
        if (l.opens_multipart_body) {
            EXPECT_TRUE(mail_starts_message(l.text.data(), l.text.size()));
        }
    }
}

}  // namespace
}  // namespace vx

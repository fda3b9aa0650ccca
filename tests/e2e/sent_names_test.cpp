// Linux file names end to end: the name as typed travels in the parts' name lines, the sender's
// own file is found for a request by the name it records, and the receiver gets the file back under
// its name when that is safe here, under the recorded 8.3 name otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "format/line_codec.hpp"
#include "format/name_line.hpp"
#include "platform/file_names.hpp"
#include "tests/support/mail_text.hpp"
#include "tests/support/messages.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/plain_locale.hpp"
#include "tests/support/run_binary.hpp"
#include "tests/support/utf8_text.hpp"

namespace vx::test {
namespace {

using SentNames = PlainLocaleTest;

// Drops the data line of block `block` from a part (line 0 is its header).
void drop_line(const TempDir& dir, const std::string& part, int block) {
    auto lines = lines_of(dir.read(part));
    lines.erase(lines.begin() + 1 + block);
    dir.write(part, join_lines(lines));
}

// The parts of `from` whose names begin with `base` and a dot, copied into `to`.
void copy_parts(const TempDir& from, const TempDir& to, const std::string& base) {
    // rfind with position 0 is a prefix test. The dot keeps base DOCS from also taking
    // DOCS_TAR.L01. The test is case-sensitive, so a source typed as data.zip stays behind while
    // DATA.L01 is copied; a source typed as DATA.ZIP would be copied along with its parts.
    for (const std::string& name : from.files())
        if (name.rfind(base + ".", 0) == 0) to.write(name, from.read(name));
}

// A part with its name lines replaced by those of `name`.
std::string with_sent_name(const std::string& part, const std::string& name) {
    // The name lines stand at the end of a part, so cutting off as many lines as decode_part
    // counted leaves the header, data and closing lines untouched. A part that has none loses
    // nothing and simply gains the new ones.
    auto lines = lines_of(part);
    lines.resize(lines.size() - static_cast<std::size_t>(decode_part(part).name_lines));
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    // Name lines are numbered from 1, and a longer name takes more of them.
    for (int i = 1; i <= name_line_count(name.size()); ++i) {
        char text[line_payload];
        format_name_text(text, bytes, name.size(), i);
        // The payload is a fixed-size array with no terminator, so its length is passed
        // explicitly.
        lines.push_back(text_line(std::string(text, line_payload), name_sequence));
    }
    return join_lines(lines);
}

}  // namespace

// One full round trip between two directories: encode, lose a line, fail with a request, serve the
// request, restore. Each run depends on files the one before it left, hence the ASSERT on every
// exit code.
TEST_F(SentNames, TheRepairCycleGivesTheFileBackUnderItsName) {
    struct Case {
        const char* name;
        const char* recorded;
        const char* base;
    };
    // The recorded name is the typed one in capitals, with the text after the last dot as its
    // extension. Other dots and spaces become underscores and the base is cut at eight characters:
    // "My Holiday Photos 2026.tar.gz" gives MY_HOLID.GZ. The third name differs from its recorded
    // form in case alone, and it too must travel as typed.
    const Case cases[] = {
        {"docs.tar.gz", "DOCS_TAR.GZ", "DOCS_TAR"},
        {"My Holiday Photos 2026.tar.gz", "MY_HOLID.GZ", "MY_HOLID"},
        {"data.zip", "DATA.ZIP", "DATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir sender, receiver;
        const std::string data = random_bytes(40000, 3);
        write_source(sender, c.name, data);
        const std::string base = c.base;
        ASSERT_EQ(run_vornix(sender.path(), {c.name}).exit_code, 0);
        // The name is expected in each of the three parts, not just the first.
        for (const std::string& part : {base + ".L01", base + ".L02", base + ".L03"})
            EXPECT_EQ(decode_part(sender.read(part)).sent_name, c.name) << part;

        // Damaged on the way: block 50 lost.
        copy_parts(sender, receiver, base);
        drop_line(receiver, base + ".L01", 50);
        RunResult first = run_vornix(receiver.path(), {base});
        ASSERT_EQ(first.exit_code, 1) << first.err;
        // The receiver already reports the failure under the sent name, while the request file is
        // named after the base of the parts.
        EXPECT_EQ(first.err, std::string("\nDecoding of  '") + c.name + "'  failed.\nRetransmission Request File '" +
                                 base + ".ERR' generated.\n");
        // The request names the recorded name, which the sender's own file is found by.
        sender.write(base + ".ERR", receiver.read(base + ".ERR"));
        // No source is given here: the request alone must lead to the file, whose name on disk
        // differs from the one recorded.
        RunResult served = run_vornix(sender.path(), {base + ".ERR"});
        ASSERT_EQ(served.exit_code, 0) << served.err;
        EXPECT_EQ(served.err, "");
        EXPECT_EQ(decode_part(sender.read(base + ".C01")).sent_name, c.name);

        receiver.write(base + ".C01", sender.read(base + ".C01"));
        // The damaged primary parts are still in this directory, so the correction file has to
        // supply just the lost block.
        RunResult second = run_vornix(receiver.path(), {base + ".C01"});
        ASSERT_EQ(second.exit_code, 0) << second.err;
        EXPECT_EQ(second.err, "");
        EXPECT_NE(second.out.find(std::string("   File '") + c.name + "' restored (recorded as '" + c.recorded +
                                  "'). No unrecoverable errors found.\n"),
                  std::string::npos)
            << second.out;
        // The bytes must be under the sent name, and no second file may appear under the recorded
        // one.
        EXPECT_EQ(receiver.read(c.name), data);
        EXPECT_FALSE(receiver.exists(c.recorded));
    }
}

// Both names share their first eight characters and their extension, so both record as
// REPORT-2.PDF and use the same part names. The two sources differ in size and in the date value
// passed to write_source.
TEST_F(SentNames, TwoSourcesOfOneRecordedNameAreToldApartByDateAndSize) {
    TempDir sender, receiver;
    const std::string older = random_bytes(30000, 5), newer = random_bytes(31000, 6);
    write_source(sender, "report-2025.pdf", older, 0x5A210000);
    ASSERT_EQ(run_vornix(sender.path(), {"report-2025.pdf"}).exit_code, 0);
    // This copy has to be taken before the second encoding, which writes its own parts over
    // REPORT-2.L01 and the rest.
    copy_parts(sender, receiver, "REPORT-2");
    // Encoding the second names the file whose parts it replaces.
    write_source(sender, "report-2026.pdf", newer, 0x5C210000);
    RunResult second = run_vornix(sender.path(), {"report-2026.pdf"}, "y\n");
    ASSERT_EQ(second.exit_code, 0) << second.err;
    // The notice about the other file comes before the usual overwrite question, so the user knows
    // what a "y" will replace.
    EXPECT_EQ(second.err, "Parts  'REPORT-2.L01'  ... hold  'report-2025.pdf' : encoding  'report-2026.pdf'  replaces them\n" +
                              question("REPORT-2.L01"));
    // The parts now hold report-2026.pdf itself, so the notice must be gone and the overwrite
    // question alone remains.
    RunResult again = run_vornix(sender.path(), {"report-2026.pdf"}, "y\n");
    EXPECT_EQ(again.err, question("REPORT-2.L01")) << "the same file again is no other file";

    // A request for the first finds the first, though both record as REPORT-2.PDF.
    drop_line(receiver, "REPORT-2.L01", 20);
    // The receiver holds the parts of the first file, so the request made here describes
    // report-2025.pdf although the sender's directory now has parts of the other.
    ASSERT_EQ(run_vornix(receiver.path(), {"REPORT-2"}).exit_code, 1);
    sender.write("REPORT-2.ERR", receiver.read("REPORT-2.ERR"));
    RunResult served = run_vornix(sender.path(), {"REPORT-2.ERR"});
    ASSERT_EQ(served.exit_code, 0) << served.err;
    EXPECT_EQ(decode_part(sender.read("REPORT-2.C01")).sent_name, "report-2025.pdf");
    receiver.write("REPORT-2.C01", sender.read("REPORT-2.C01"));
    ASSERT_EQ(run_vornix(receiver.path(), {"REPORT-2.C01"}).exit_code, 0);
    EXPECT_EQ(receiver.read("report-2025.pdf"), older);

    struct Case {
        const char* name;
        std::vector<std::string> copies;  // further files of the first one's date and bytes
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    const std::string refused = "\aRequest  'REPORT-2.ERR'  refused: ";
    const std::string way_out = "Name the file it was made from:  vornix REPORT-2.ERR FILE\n";
    // "report-2$.pdf" is cut after its eighth character and so records as REPORT-2.PDF as well. In
    // the first case the list names the two files that match fully and leaves out report-2026.pdf;
    // in the last, where none matches, it names the file that shares just the recorded name. The
    // lists are in byte order, with '$' before '0'.
    const Case cases[] = {
        {"two files of its name, date and size", {"report-2$.pdf"}, {"REPORT-2.ERR"}, 10,
         refused + "more than one file has its name, date and size\nFiles recorded as  'REPORT-2.PDF' :  "
                   "'report-2$.pdf'  'report-2025.pdf'\n" + way_out},
        {"the one named is served", {"report-2$.pdf"}, {"REPORT-2.ERR", "report-2$.pdf"}, 0, ""},
        {"a name that records otherwise is refused", {}, {"REPORT-2.ERR", "notes.pdf"}, 10,
         refused + "it asks for  'REPORT-2.PDF' , and  'notes.pdf'  is recorded as  'NOTES.PDF'\n"},
        {"the other version named is refused", {}, {"REPORT-2.ERR", "report-2026.pdf"}, 10,
         refused + "the request was made for another file or another version of it\n" + way_out},
        {"a source named that is missing", {}, {"REPORT-2.ERR", "report-2024.pdf"}, 3, not_found("report-2024.pdf")},
        {"none of its date", {"-"}, {"REPORT-2.ERR"}, 10,
         refused + "the request was made for another file or another version of it\nFiles recorded as  "
                   "'REPORT-2.PDF' :  'report-2026.pdf'\n" + way_out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_source(dir, "report-2025.pdf", older, 0x5A210000);
        write_source(dir, "report-2026.pdf", newer, 0x5C210000);
        // This file has the bytes and date of the right source, so a refusal of it can rest on
        // nothing but its recorded name.
        write_source(dir, "notes.pdf", older, 0x5A210000);
        // A "-" in the list is no file name: it stands for taking the first source away, which
        // leaves the newer version as the sole file with that recorded name.
        for (const std::string& copy : c.copies)
            if (copy == "-") std::filesystem::remove(dir / "report-2025.pdf");
            else write_source(dir, copy, older, 0x5A210000);
        dir.write("REPORT-2.ERR", receiver.read("REPORT-2.ERR"));
        RunResult r = run_vornix(dir.path(), c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.err);
        // A refused request must not leave a correction file behind.
        EXPECT_EQ(dir.exists("REPORT-2.C01"), c.exit_code == 0);
    }
}

// The names are planted in the parts by with_sent_name, since several of them could not be had by
// encoding a real file of that name. A name that is turned down costs nothing but the name: the
// run still ends with 0 and the data is whole.
TEST_F(SentNames, ANameNotSafeHereRestoresUnderTheRecordedName) {
    struct Case {
        const char* name;
        std::string sent;
        const char* why;  // null: the name is taken
    };
    // One reason is reported even where several apply: "../DATA.ZIP" also holds a slash and two
    // dots, yet it is told for its leading dot. The last three names show that the clash with this
    // run's own files is found whatever the case of the letters, as "data.l02" is refused beside
    // DATA.L02.
    const Case cases[] = {
        {"a name with spaces", "My Photos.zip", nullptr},
        {"UTF-8", "r\xc3\xa9sum\xc3\xa9.zip", nullptr},
        {"a directory", "../DATA.ZIP", "it begins with '.'"},
        {"a slash", "sub/data.zip", "it holds a '/'"},
        {"dot dot inside", "a..zip", "it holds '..'"},
        {"an option", "-rf.zip", "it begins with '-'"},
        {"hidden", ".data.zip", "it begins with '.'"},
        {"an escape sequence", "\x1b[2J.zip", "it holds a control or escape character"},
        {"Latin-1", "r\xe9sum\xe9.zip", "it is not valid UTF-8"},
        {"a part of this run", "data.l02", "it is the name of a part or request of this run"},
        {"the request of this run", "Data.Err", "it is the name of a part or request of this run"},
        {"the merge file", "DATA.L00", "it is the name of a part or request of this run"},
    };
    TempDir source;
    const std::string data = random_bytes(20000, 9);
    write_source(source, "DATA.ZIP", data);
    // DATA.ZIP is already in 8.3 form, so its parts carry no name lines of their own. One encoding
    // serves all the cases, each altering copies in a fresh directory.
    ASSERT_EQ(run_vornix(source.path(), {"DATA.ZIP"}).exit_code, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const char* part : {"DATA.L01", "DATA.L02"}) dir.write(part, with_sent_name(source.read(part), c.sent));
        RunResult r = run_vornix(dir.path(), {"DATA"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        if (c.why) {
            // The expected text passes through printable_name as well, because a sent name may
            // hold control characters or broken UTF-8 that the message does not show raw.
            EXPECT_EQ(r.err, "The name the file was sent with,  '" + std::string(printable_name(c.sent.c_str()).text) +
                                 "' , is not taken: " + c.why + ". Restored as  'DATA.ZIP' .\n");
            EXPECT_EQ(dir.read("DATA.ZIP"), data);
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(dir.read(c.sent), data);
            // A name that is taken replaces the recorded one; the file must not be written twice.
            EXPECT_FALSE(dir.exists("DATA.ZIP"));
        }
    }
}

// The name lines read however the parts came: as files, as one mailbox, the first part re-encoded
// as UTF-8 or folded, or the parts one after another in one file with messages among them; and
// without name lines, the recorded name, however they came.
TEST_F(SentNames, TheNameComesBackHoweverThePartsCame) {
    TempDir sender;
    const std::string data = random_bytes(40000, 7);
    write_source(sender, "docs.tar.gz", data);
    write_source(sender, "DOCS.TAR", data);
    // Two encodings of the same bytes: docs.tar.gz gives DOCS_TAR parts with name lines, while
    // DOCS.TAR, being in 8.3 form, gives DOCS parts without them. The bases differ, so neither run
    // overwrites the other's parts.
    ASSERT_EQ(run_vornix(sender.path(), {"docs.tar.gz"}).exit_code, 0);
    ASSERT_EQ(run_vornix(sender.path(), {"DOCS.TAR"}).exit_code, 0);
    // A message in mailbox form: a "From " line opens it, an empty line ends its headers, and the
    // newline added after the part keeps an empty line before the next "From ".
    auto message = [](const std::string& part) {
        return "From s@example.org Sat Jan  2 00:00:00 2027\nSubject: part\nContent-Transfer-Encoding: 8bit\n\n" +
               part + "\n";
    };
    struct Way {
        const char* name;
        std::string (*first)(const std::string& part);  // what the first part file becomes
        bool all_in_first;                              // the other parts follow in it, as messages
    };
    const Way ways[] = {
        {"as files", [](const std::string& p) { return p; }, false},
        {"as one mailbox", [](const std::string& p) { return p; }, true},
        {"the first part re-encoded", [](const std::string& p) { return reencoded(p, READING_CP437); }, false},
        {"the first part folded at 60", [](const std::string& p) { return folded(p, 60, Fold::bytes); }, false},
    };
    for (const auto& [base, restored] : {std::pair<std::string, std::string>{"DOCS_TAR", "docs.tar.gz"},
                                         std::pair<std::string, std::string>{"DOCS", "DOCS.TAR"}}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(base + ", " + way.name);
            TempDir receiver;
            const std::string first = way.first(sender.read(base + ".L01"));
            // For the mailbox, the first part is wrapped as a message too and the others are
            // appended to it. DOCS_TAR.L02 and L03 then never exist as files, so the run has to
            // find them inside the first.
            std::string box = way.all_in_first ? message(first) : first;
            for (const std::string& part : {base + ".L02", base + ".L03"}) {
                if (way.all_in_first) box += message(sender.read(part));
                else receiver.write(part, sender.read(part));
            }
            receiver.write(base + ".L01", box);
            RunResult run = run_vornix(receiver.path(), {base});
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(receiver.read(restored), data);
        }
    }
}

// Files stand under both names before decoding. The question must concern the sent name, as that
// is the file about to be written, and the one under the recorded name must survive both runs.
TEST_F(SentNames, TheOverwriteQuestionAsksAboutTheNameUsed) {
    TempDir dir;
    const std::string data = random_bytes(5000, 11);
    write_source(dir, "notes 2026.txt", data);
    ASSERT_EQ(run_vornix(dir.path(), {"notes 2026.txt"}).exit_code, 0);
    dir.write("NOTES_20.TXT", "the recorded name is no concern\n");
    // The source is overwritten with other text so that a refused run can be told from one that
    // restored the file anyway.
    dir.write("notes 2026.txt", "mine");
    RunResult no = run_vornix(dir.path(), {"NOTES_20"}, "n\n");
    EXPECT_EQ(no.exit_code, 4);
    // An answer of "n" ends the run with 4 and leaves the existing file as it was.
    EXPECT_EQ(no.err, question("notes 2026.txt", "no") +
                          "\nRename file or move it to another directory, then restart VORNIX\n");
    EXPECT_EQ(dir.read("notes 2026.txt"), "mine");
    RunResult yes = run_vornix(dir.path(), {"NOTES_20"}, "y\n");
    EXPECT_EQ(yes.exit_code, 0) << yes.err;
    EXPECT_EQ(dir.read("notes 2026.txt"), data);
    EXPECT_EQ(dir.read("NOTES_20.TXT"), "the recorded name is no concern\n");
}

TEST_F(SentNames, TheMergeFileCarriesTheNameToo) {
    TempDir dir;
    const std::string data = random_bytes(20000, 13);
    write_source(dir, "docs.tar.gz", data);
    ASSERT_EQ(run_vornix(dir.path(), {"docs.tar.gz"}).exit_code, 0);
    // With the source gone, the name can come from nowhere but the parts.
    std::filesystem::remove(dir / "docs.tar.gz");
    // Two copies, each damaged where the other is not.
    for (const char* part : {"DOCS_TAR.L01", "DOCS_TAR.L02"}) {
        std::string copy = part;
        // The third character from the end is the first of the extension: in the 12 characters of
        // DOCS_TAR.L01 that is index 9, the 'L', which gives DOCS_TAR.C01.
        copy[copy.size() - 3] = 'C';
        dir.write(copy, dir.read(part));
    }
    // The two copies of part 1 lose different blocks, 10 and 90, so neither is whole but together
    // they are. Dropping the same block from both would leave the merge with nothing to fill the
    // gap.
    drop_line(dir, "DOCS_TAR.L01", 10);
    drop_line(dir, "DOCS_TAR.C01", 90);
    RunResult merged = run_vornix(dir.path(), {"DOCS_TAR.C01", "-m"});
    ASSERT_EQ(merged.exit_code, 0) << merged.err;
    EXPECT_EQ(decode_part(dir.read("DOCS_TAR.L00")).sent_name, "docs.tar.gz");
    // The merge file in the primary's place, alone: the file comes back under its name.
    TempDir alone;
    // A single file takes the place of both parts here, so this also proves that the merge file
    // holds the data of all of them.
    alone.write("DOCS_TAR.L01", dir.read("DOCS_TAR.L00"));
    RunResult decoded = run_vornix(alone.path(), {"DOCS_TAR"});
    ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_EQ(alone.read("docs.tar.gz"), data);
}

// A part of one whose header is damaged is read by the header's copy, which stands before the name
// lines: the file comes back whole and under the name it was sent with.
TEST_F(SentNames, APartWhoseHeaderIsDamagedKeepsItsName) {
    TempDir dir, receiver;
    const std::string data = random_bytes(3000, 17);
    write_source(dir, "docs.tar.gz", data);
    ASSERT_EQ(run_vornix(dir.path(), {"docs.tar.gz"}).exit_code, 0);
    std::vector<std::string> lines = lines_of(dir.read("DOCS_TAR.L01"));
    // The name fits on one name line. This confirms that the part has one before the header is
    // damaged, so that the name found later can be credited to it.
    ASSERT_EQ(decode_part(dir.read("DOCS_TAR.L01")).name_lines, 1);
    // Damage is confined to the first line; the header's copy, the data and the name line go
    // through as they were encoded.
    lines[0] = damage_line(lines[0], 40);
    receiver.write("DOCS_TAR.L01", join_lines(lines));
    RunResult r = run_vornix(receiver.path(), {"DOCS_TAR"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Falling back on the copy is no error for the user: nothing may be printed to the error
    // stream.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(receiver.exists("docs.tar.gz") && receiver.read("docs.tar.gz") == data);
}

TEST_F(SentNames, AnUnsentNameAndTheExtensionTheReceiverSees) {
    // A name in 8.3 form as typed needs no name lines: the parts are as they always were.
    TempDir dir;
    // Both sources have the base PHOTO, so the second encoding meets the parts of the first.
    write_source(dir, "PHOTO.JPG", random_bytes(3000, 1));
    write_source(dir, "photo.jpeg", random_bytes(3000, 2));
    RunResult plain = run_vornix(dir.path(), {"PHOTO.JPG"});
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(decode_part(dir.read("PHOTO.L01")).name_lines, 0);
    RunResult cut = run_vornix(dir.path(), {"photo.jpeg"}, "y\n");
    EXPECT_EQ(cut.exit_code, 0) << cut.err;
    // An extension keeps three characters, so "jpeg" is recorded as JPE, which a receiver going by
    // the recorded name would see as another type; hence the notice. The parts being replaced have
    // no name lines, so they are described by their recorded name, PHOTO.JPG.
    EXPECT_EQ(cut.err, "The recorded 8.3 name  'PHOTO.JPE'  has another extension than  'photo.jpeg'\n"
                       "Parts  'PHOTO.L01'  ... hold  'PHOTO.JPG' : encoding  'photo.jpeg'  replaces them\n" +
                           question("PHOTO.L01"));
    // The replaced part must now carry the full name, which is what preserves the four-letter
    // extension.
    EXPECT_EQ(decode_part(dir.read("PHOTO.L01")).sent_name, "photo.jpeg");
}

}  // namespace vx::test

// The index of part headers: every header of a file found, each one's place kept so that reading
// restarts at its header line, in plain files, mailboxes and base64 or quoted-printable bodies.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/line_source.hpp"
#include "input/part_index.hpp"
#include "run/run_context.hpp"
#include "tests/support/mail_text.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/part_lines.hpp"

namespace vx::test {
namespace {

// Part `number` of 3 of DATA.ZIP (or of `name`), 4 data lines, header and trailer.
std::string part(int number, const char* name = "DATA.ZIP", const char* kind = "ORG") {
    // The base block counts 200 blocks for each part before this one, so part 3 starts at block
    // 400, although only four data lines follow its header.
    PartHeader h = sample_header(number, 3, static_cast<std::uint32_t>((number - 1) * 200));
    std::snprintf(h.name, sizeof h.name, "%s", name);
    std::string text = make_header_line(h, kind);
    for (int i = 0; i < 4; ++i)
        text += make_data_line(sample_block((number - 1) * 200 + i), static_cast<std::uint16_t>(i));
    return text + make_trailer_line("DATA.L01", h.encode_time, 4);
}

// One mailbox message around `body`. The From line without a colon is the mailbox separator, so
// messages joined end to end make a mailbox, and the blank line after the last header starts the
// body. An encoding other than the two tested for leaves the body as it stands.
std::string message(const std::string& body, const char* encoding) {
    std::string m = "From sender@example.org Sat Jan  2 00:00:00 2027\nFrom: sender@example.org\nSubject: part\n"
                    "MIME-Version: 1.0\nContent-Type: text/plain\n";
    m += std::string("Content-Transfer-Encoding: ") + encoding + "\n\n";
    if (std::strcmp(encoding, "base64") == 0) return m + base64(body) + "\n";
    if (std::strcmp(encoding, "quoted-printable") == 0) return m + quoted_printable(body) + "\n";
    return m + body + "\n";
}

// The line that reading from the part's restart point gives first.
std::string line_at(MemoryFileSystem& fs, const PartIndex& index, const IndexedPart& p) {
    Stream file;
    EXPECT_TRUE(file.open_read(fs, index.files()[p.file].path.c_str(), Stream::Mode::text));
    auto s = std::make_unique<PartReader>();
    // A mail index of 0 or more has the saved mail state restored before reading, while a negative
    // one marks a part in plain text, where seeking to the offset is enough.
    if (p.at.mail >= 0)
        EXPECT_TRUE(resume_mail(*s, file, index.mail_state(p.at.mail), p.switched, p.at.offset, p.at.skip));
    else
        EXPECT_TRUE(file.seek(p.at.offset));
    char line[line_buffer_size];
    // Every line is declared to hold, so what comes back depends on the restart point and not on a
    // check of the line.
    auto any = [](char*) { return true; };
    const int length = read_part_line(*s, file, line, any);
    // A negative length means no line was read. The empty string then fails the comparison with
    // the header line, where casting the length to size_t would ask for a huge string.
    return length < 0 ? std::string() : std::string(line, static_cast<std::size_t>(length));
}

struct IndexCase {
    const char* name;
    std::string text;
    // Both the number of headers in the text and the highest part number: the cases with two
    // headers hold parts 1 and 2.
    int headers;
};

TEST(PartIndex, EveryHeaderIsFoundAndReadingRestartsAtIt) {
    const std::string shuffled = part(3) + part(1) + part(2);
    const IndexCase cases[] = {
        {"parts saved one after another, shuffled", shuffled, 3},
        {"the same with DOS line ends", [&] {
             std::string t;
             // Each line grows by one byte, so a restart offset that left out the carriage returns
             // would land short, and further off with each line.
             for (char c : shuffled) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return t;
         }(), 3},
        {"a mailbox of 2, 1, 3 as they stand", message(part(2), "8bit") + message(part(1), "8bit") + message(part(3), "8bit"), 3},
        {"a mailbox of 3, 2, 1 in base64", message(part(3), "base64") + message(part(2), "base64") + message(part(1), "base64"), 3},
        {"a mailbox in quoted-printable", message(part(2), "quoted-printable") + message(part(1), "quoted-printable"), 2},
        {"one base64 body of three parts", message(shuffled, "base64"), 3},
        {"parts, then a message", part(1) + "\nFrom x Sat Jan  2 00:00:00 2027\nSubject: y\n\n" + part(2) + "\n", 2},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem fs;
        fs.files["IN.L01"] = c.text;
        PartIndex index("DATA");
        ASSERT_TRUE(index.add_file(fs, "IN.L01"));
        ASSERT_EQ(index.parts().size(), static_cast<std::size_t>(c.headers));
        for (const IndexedPart& p : index.parts()) {
            // The expected line is built again from the parsed header, so the comparison checks
            // the header's fields and the restart point together.
            EXPECT_EQ(line_at(fs, index, p), make_header_line(p.header, "ORG"));
            EXPECT_TRUE(p.trailer_seen);
            EXPECT_EQ(p.sound_lines, 5u);  // the data lines and the trailer
        }
        const IndexedChoice choice = choose_sequence(index, "DATA", 0);
        ASSERT_NE(choice.primary.encoding, nullptr);
        // The choice files parts under their numbers from 1 up, whatever order the input held them
        // in.
        for (int n = 1; n <= c.headers; ++n) ASSERT_NE(choice.primary.parts[n], nullptr) << n;
    }
}

TEST(PartIndex, TheNameTypedChoosesTheFileAndTheCorrectionIsFound) {
    MemoryFileSystem fs;
    // ALPHA.DAT comes first and the parts of the two files alternate, so the place in the mailbox
    // must not decide. The name BETA, given to the index and again to the choice, does.
    fs.files["BETA.L01"] = message(part(1, "ALPHA.DAT"), "8bit") + message("Lunch at noon?\n", "8bit") +
                           message(part(1, "BETA.DAT"), "base64") + message(part(2, "ALPHA.DAT"), "8bit") +
                           message(part(2, "BETA.DAT"), "quoted-printable") +
                           message(part(1, "BETA.DAT", "COR"), "8bit");
    PartIndex index("BETA");
    ASSERT_TRUE(index.add_file(fs, "BETA.L01"));
    const IndexedChoice choice = choose_sequence(index, "BETA", 0);
    ASSERT_NE(choice.file, nullptr);
    EXPECT_STREQ(choice.file->first.name, "BETA.DAT");
    ASSERT_NE(choice.primary.parts[1], nullptr);
    ASSERT_NE(choice.primary.parts[2], nullptr);
    // The headers speak of three parts but the mailbox holds two of them, and a null entry marks
    // the missing one.
    EXPECT_EQ(choice.primary.parts[3], nullptr);
    // The correction has part number 1 as well. Its table is separate, so it does not push out
    // primary part 1.
    ASSERT_NE(choice.correction.parts[1], nullptr);
    EXPECT_EQ(choice.correction.parts[1]->kind, PartKind::correction);
    // ALPHA, found first, stood in for BETA until BETA turned up.
    ASSERT_EQ(index.seen_files().size(), 2u);
    EXPECT_TRUE(index.seen_files()[0].kept);

}

TEST(PartIndex, AnotherVersionFoundFirstDoesNotDecideTheFile) {
    MemoryFileSystem fs;
    // Part 3 keeps its name and number and differs in file time alone, so matching by name would
    // mix two versions of the file.
    const std::string older = edit_header(part(3), [](PartHeader& h) { h.file_time -= 0x10000; });
    fs.files["DATA.L01"] = message(older, "8bit") + message(part(2), "base64") + message(part(1), "8bit");
    PartIndex index("DATA");
    ASSERT_TRUE(index.add_file(fs, "DATA.L01"));
    const IndexedChoice choice = choose_sequence(index, "DATA", 0);
    ASSERT_NE(choice.file, nullptr);
    EXPECT_EQ(choice.file->first.file_time, sample_header(1, 3, 0).file_time);
    EXPECT_NE(choice.primary.parts[1], nullptr);
    EXPECT_NE(choice.primary.parts[2], nullptr);
    // Part 3 is in the mailbox, but with the other file time, so its place stays empty.
    EXPECT_EQ(choice.primary.parts[3], nullptr);
}

// Part `number` of a sequence of 40,000 bytes (556 blocks) whose header `edit` changes, its data
// lines and trailer, in a layout of `lines` per part.
std::string laid_out_part(int number, std::uint16_t lines, const std::function<void(PartHeader&)>& edit = {}) {
    // The part count is 556 / lines rounded up: (556 + 199) / 200 = 3 parts at 200 lines, (556 +
    // 99) / 100 = 6 parts at 100.
    PartHeader h = sample_header(number, (556 + lines - 1) / lines, static_cast<std::uint32_t>((number - 1) * lines));
    h.file_size = 40000;
    h.lines_per_part = lines;
    // The edit comes before the header line is made, so the line itself carries the wrong value,
    // while the data lines keep the place that `number` and `lines` give them.
    if (edit) edit(h);
    std::string text = make_header_line(h);
    for (int i = 0; i < 4; ++i) text += make_data_line(sample_block((number - 1) * lines + i), static_cast<std::uint16_t>(i));
    return text + make_trailer_line("DATA.L01", h.encode_time, 4);
}

// The headers of one file and encoding run are voted: a header that the others outvote in one
// field is damage, and its part is read as one of the sequence's. An encoding of the same second
// in other lines per part differs in two fields and is none of its votes.
TEST(PartIndex, HeadersOfOneRunAreVoted) {
    const auto size_lie = [](PartHeader& h) { h.file_size = 39000; };
    const auto count_lie = [](PartHeader& h) { h.part_count = 2; };
    // In the last case one header has 200 lines per part and four have 100. The layout of 200 is
    // still expected, and one part is read because only part 1 exists in that layout.
    const struct {
        const char* name;
        std::vector<std::string> parts;  // in the order the file holds them
        std::uint32_t file_size;
        std::uint16_t lines_per_part, part_count;
        int parts_read;
    } cases[] = {
        {"part 1's size outvoted", {laid_out_part(1, 200, size_lie), laid_out_part(2, 200), laid_out_part(3, 200)}, 40000, 200, 3, 3},
        {"part 2's count outvoted", {laid_out_part(1, 200), laid_out_part(2, 200, count_lie), laid_out_part(3, 200)}, 40000, 200, 3, 3},
        {"another encoding in the same second",
         {laid_out_part(1, 200), laid_out_part(1, 100), laid_out_part(2, 100), laid_out_part(3, 100), laid_out_part(4, 100)},
         40000, 200, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem fs;
        for (const std::string& p : c.parts) fs.files["DATA.L01"] += p;
        PartIndex index("DATA");
        ASSERT_TRUE(index.add_file(fs, "DATA.L01"));
        const IndexedChoice choice = choose_sequence(index, "DATA", 0);
        ASSERT_NE(choice.file, nullptr);
        // In the first case the first header met says 39000, so this holds only if the vote
        // overrides the size that header gave.
        EXPECT_EQ(choice.file->first.file_size, c.file_size);
        EXPECT_TRUE(choice.layout.voted);
        EXPECT_EQ(choice.layout.file_size, c.file_size);
        EXPECT_EQ(choice.layout.lines_per_part, c.lines_per_part);
        EXPECT_EQ(choice.layout.part_count, c.part_count);
        int read = 0;
        // Counting over the whole range of part numbers also catches a part filed beyond the voted
        // count.
        for (int n = 1; n <= max_part_number; ++n) read += choice.primary.parts[n] ? 1 : 0;
        EXPECT_EQ(read, c.parts_read);
    }
}

TEST(PartIndex, HostileInputCostsBoundedMemory) {
    MemoryFileSystem fs;
    std::string copies;
    const std::string one = part(1);
    for (int i = 0; i < 10000; ++i) copies += one;
    fs.files["COPIES.L01"] = copies;
    std::string many;
    // Files F0.DAT to F1999.DAT with one part each, none of them matching the name DATA.
    for (int i = 0; i < 2000; ++i) many += part(1, ("F" + std::to_string(i) + ".DAT").c_str());
    fs.files["MANY.L01"] = many;
    // A primary part whose base block its number does not give.
    fs.files["LIAR.L01"] = edit_header(part(2), [](PartHeader& h) { h.base_block = 7; });

    PartIndex index("DATA");
    ASSERT_TRUE(index.add_file(fs, "COPIES.L01"));
    ASSERT_TRUE(index.add_file(fs, "MANY.L01"));
    // The copies of DATA.ZIP's part 1 have reached their limit, and the 2000 files under other
    // names add no part to them.
    EXPECT_EQ(index.parts().size(), static_cast<std::size_t>(max_kept_copies));
    ASSERT_TRUE(index.add_file(fs, "LIAR.L01"));
    // 10000 copies, 2000 other files and the misplaced part: a header counts even where its part
    // is not kept.
    EXPECT_EQ(index.headers(), 12001u);
    ASSERT_EQ(index.encodings().size(), 1u);
    EXPECT_EQ(index.encodings()[0].copies[1].size(), static_cast<std::size_t>(max_kept_copies));
    EXPECT_EQ(index.encodings()[0].copies_passed_over, 10000u - max_kept_copies);
    EXPECT_EQ(index.parts().size(), static_cast<std::size_t>(max_kept_copies));
    // DATA.ZIP and the 2000 others: a file is remembered as seen even when its parts are not kept.
    EXPECT_EQ(index.seen_files().size(), 2001u);
    // Part 2 would start at block 200 but says 7. It is counted here and leaves parts() as it was.
    EXPECT_EQ(index.misplaced(), 1u);

    PartIndex all("");
    ASSERT_TRUE(all.add_file(fs, "MANY.L01"));
    // With one part per file, the number of parts is also the number of files kept, here cut from
    // 2000 to the limit.
    EXPECT_EQ(all.parts().size(), static_cast<std::size_t>(max_kept_files));
}

}  // namespace
}  // namespace vx::test

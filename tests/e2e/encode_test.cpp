// The encoder as a user sees it: the part files it leaves (decoded line by line with the codec and
// compared with the source), what it prints, and the questions it asks before replacing a file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "format/check_line.hpp"
#include "format/crc64.hpp"
#include "format/line_codec.hpp"
#include "platform/dos_time.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/plain_locale.hpp"
#include "tests/support/run_binary.hpp"

namespace vx::test {
namespace {

using Encoder = PlainLocaleTest;

// Two upper-case digits and the terminating zero fill the three bytes exactly, so n has to stay at
// 255 or below; snprintf would cut 256, which is "100", to "10".
std::string hex2(unsigned n) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", n);
    return text;
}

// Part numbers are hexadecimal with two digits: part 10 of base DATA is DATA.L0A, part 16 is
// DATA.L10 and part 255, the last that fits, is DATA.LFF.
std::string part_name(const std::string& base, unsigned number) { return base + ".L" + hex2(number); }

// The progress a part of `lines` data lines prints: its name, then a dot after lines 1, 17, 33, ...
std::string progress(const std::string& part, unsigned lines) {
    // Adding 15 before the division rounds up, so a started group of 16 lines gets its dot: 200
    // lines give 215 / 16 = 13 dots, 78 lines give 5 and a single line gives 1.
    return "\nwriting  '" + part + "'  " + std::string((lines + 15) / 16, '.');
}

// A part file taken apart with the codec.
struct Part {
    // Starts out true and is cleared by read_part, either for a part of fewer than three lines or
    // for a header, data line or trailer of another length.
    bool well_formed = true;  // every line 76 characters and a newline
    std::uint16_t header_tag = 0;
    std::string header;  // the 72 characters of header text
    // Kept in encoded form because expected_block takes the filler of a short block from the
    // characters of the line before, not from its decoded bytes.
    std::vector<std::string> raw;  // the data lines as on disk
    std::vector<std::uint16_t> sequences;
    std::vector<std::string> blocks;  // 72 bytes each
    std::uint16_t trailer_tag = 0;
    std::string trailer;
    bool has_check = false;  // a sound check line follows the trailer
    // Holds values from the part when has_check is true; read_check_line fills it.
    PartCheck check;
    // After the last line: the check line again and the header's copy.
    std::string check_copy;
    std::uint16_t header_copy_tag = 0;
    std::string header_copy;
    // The check line as it stands on disk, to be compared character by character with check_copy.
    std::string check_raw;
};

// Works from the end of the part towards its start: name lines, the header's copy, the check
// line's copy and the check line come off first, so that what remains is the header, the data
// lines and the trailer. The first and last of the remaining lines are then read as text and those
// between them as data.
Part read_part(const std::string& content) {
    Part part;
    std::vector<std::string> lines = lines_of(content);
    // The name lines that close a part whose name was sent are looked at on their own.
    lines.resize(lines.size() - static_cast<std::size_t>(decode_part(content).name_lines));
    // After an early return the text fields are empty and well_formed is false, so a caller should
    // look at that flag before it trusts the rest.
    if (lines.size() < 3) {
        part.well_formed = false;
        return part;
    }
    // decode_line works in place, so each line is decoded in a copy. A full line is 77 characters
    // with its newline; the copy is capped at that, and the 80 zeroed bytes leave a short line
    // padded with zeros.
    char last[80] = {};
    std::memcpy(last, lines.back().data(), lines.back().size() < 77 ? lines.back().size() : 77);
    // Header, trailer, check line, its copy and the header's copy make five lines even without any
    // data line. With fewer, the two closing copies are not looked for and the last line is tried
    // directly as the check line.
    if (lines.size() >= 5) {
        // The return value is the line's tag; the 72 decoded characters are left in the buffer
        // from offset 4 on.
        part.header_copy_tag = decode_line(LINE_TEXT, last);
        part.header_copy = std::string(last + 4, 72);
        lines.pop_back();
        part.check_copy = lines.back();
        lines.pop_back();
        // The buffer still holds the decoded header copy. Without clearing it, a check line
        // shorter than 77 characters would be followed by remains of that text.
        std::memset(last, 0, sizeof last);
        std::memcpy(last, lines.back().data(), lines.back().size() < 77 ? lines.back().size() : 77);
    }
    part.check_raw = lines.back();
    // The length of the line on disk is handed over as well, because the zero-padded buffer no
    // longer shows it. If the line is not a sound check line it stays in the list, and the loop
    // below takes it for the trailer.
    part.has_check = read_check_line(last, static_cast<int>(lines.back().size()), part.check);
    if (part.has_check) lines.pop_back();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Covers the header, the data lines and the trailer. The lines taken off above are not
        // measured here; check_sequence compares them by content instead.
        if (line.size() != 77 || line.back() != '\n') part.well_formed = false;
        char buffer[80] = {};
        std::memcpy(buffer, line.data(), line.size() < 77 ? line.size() : 77);
        // The position alone decides how a line is decoded: the first is the header and the last
        // the trailer, both LINE_TEXT, and those between are LINE_DATA.
        if (i == 0 || i + 1 == lines.size()) {
            std::uint16_t tag = decode_line(LINE_TEXT, buffer);
            (i == 0 ? part.header_tag : part.trailer_tag) = tag;
            (i == 0 ? part.header : part.trailer) = std::string(buffer + 4, 72);
        } else {
            // The untouched line is stored, not the buffer, which the next statement decodes in
            // place.
            part.raw.push_back(line);
            part.sequences.push_back(decode_line(LINE_DATA, buffer));
            // The length is given explicitly because a block may contain zero bytes, at which a
            // string built from the pointer alone would end.
            part.blocks.emplace_back(buffer + 4, 72);
        }
    }
    return part;
}

std::string header_text(const std::string& name, std::uint32_t file_time, std::uint32_t size, unsigned number,
                        unsigned count, unsigned lines_per_part, std::uint32_t base_block, std::uint32_t encode_time) {
    // The widths add up to 72 characters as long as the name has at most 12, the length of a full
    // 8.3 name. Tests rely on the resulting offsets: the size field starts at 33, the part number
    // at 41 and the encode time at 60.
    char text[100];
    std::snprintf(text, sizeof text, " VORNIX 09 %-12s %08X %7u %02X/%02X %04u %07X %08X ORG", name.c_str(), file_time,
                  size, number, count, lines_per_part, base_block, encode_time);
    return text;
}

std::string trailer_text(const std::string& name, std::uint32_t encode_time) {
    // The name here is that of the part, such as DATA.L02, where the header carries the name of
    // the source. With a name of up to 12 characters this text is 72 characters long too.
    char text[100];
    std::snprintf(text, sizeof text, " VORNIX -- %-12s %08X -------- ( TOLAM, June 1991 ) ---------", name.c_str(),
                  encode_time);
    return text;
}

// Sets the file's modification time to 2021-06-15 13:45:30 local time, DOS stamp 52CF6DAF.
constexpr std::uint32_t fixed_stamp = 0x52CF6DAF;
// The chosen time has an even second because DOS stamps count seconds in steps of two, so the
// stamp stands for it exactly. A failed assertion returns from this function only; the calling
// test carries on.
void stamp_fixed(const std::filesystem::path& file) {
    ASSERT_TRUE(set_mtime(file, local_time(2021, 6, 15, 13, 45, 30)));
}

// The 72 bytes a reader finds in the data line of block n: the file's bytes, then the filler.
// The filler of a short last block is what the line buffer held: the characters of the data line
// written before at those places, or zero bytes when none was.
std::string expected_block(const std::string& file, std::size_t n, const std::string* previous_line) {
    // For the last block substr returns fewer than 72 bytes. It throws when n * 72 lies beyond the
    // end of the file, so n must be a block the file reaches.
    std::string block = file.substr(n * 72, 72);
    std::size_t have = block.size();
    // The 4 skips the characters in front of the 72 of the block, so the filler comes from the
    // same columns of the line before. In a file of 73 bytes block 1 has one byte of its own and
    // takes 71 characters from offset 5 of the first line. A file of one byte has no line before
    // and gets 71 zeros.
    if (have < 72) block += previous_line ? previous_line->substr(4 + have, 72 - have) : std::string(72 - have, '\0');
    return block;
}

// Checks parts NAME.L01.. of an "ORG" sequence against the source and returns their encode time.
std::uint32_t check_sequence(const TempDir& dir, const std::string& base, const std::string& name,
                             const std::string& file, std::uint32_t file_time, unsigned lines_per_part,
                             const std::vector<unsigned>& lines) {
    const unsigned count = static_cast<unsigned>(lines.size());
    std::uint32_t encode_time = 0;
    // Lives across parts on purpose: a short block that opens a part is filled from the last data
    // line of the part before it.
    const std::string* previous = nullptr;
    // Counts blocks through the whole sequence, while the line index in the inner loop starts
    // again at 0 in each part.
    std::size_t block = 0;
    std::vector<Part> parts;
    // previous points into the raw lines of a Part read earlier, so the parts are kept until the
    // end, and reserving room for all of them keeps them in place while the vector grows.
    parts.reserve(count);
    for (unsigned p = 1; p <= count; ++p) {
        const std::string part_file = part_name(base, p);
        SCOPED_TRACE(part_file);
        parts.push_back(read_part(dir.read(part_file)));
        const Part& part = parts.back();
        EXPECT_TRUE(part.well_formed);
        // The encode time comes from the clock of the run, so it is read from the first header,
        // offset 60, and then expected everywhere else: in the later headers, the trailers and the
        // check lines. For the first header itself this field proves nothing; the caller can
        // compare the returned value with the time of the run.
        if (p == 1) encode_time = static_cast<std::uint32_t>(std::strtoul(part.header.substr(60, 8).c_str(), nullptr, 16));
        EXPECT_EQ(part.header_tag, 8191);
        EXPECT_EQ(part.header, header_text(name, file_time, static_cast<std::uint32_t>(file.size()), p, count,
                                           lines_per_part, (p - 1) * lines_per_part, encode_time));
        EXPECT_EQ(part.trailer, trailer_text(part_file, encode_time));
        // The trailer's tag is the number of data lines modulo 8192, so a part of 78 lines has 78
        // and a full one of 8192 lines has 0.
        EXPECT_EQ(part.trailer_tag, lines[p - 1] % 8192);
        EXPECT_EQ(part.blocks.size(), lines[p - 1]);
        // The check line: this part's blocks and the whole file, without filler.
        const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
        // Both ends are clipped to the file so that the checksum leaves out the filler. For part 2
        // of 20000 bytes block is 200: begin is 14400, and end would be 278 * 72 = 20016 but
        // becomes 20000. Must be computed before the loop below advances block.
        const std::size_t begin = std::min(file.size(), block * 72), end = std::min(file.size(), (block + lines[p - 1]) * 72);
        EXPECT_TRUE(part.has_check);
        EXPECT_EQ(part.check_copy, part.check_raw);
        // The copy has the same text as the header but a tag of its own, 8188 where the header has
        // 8191, which tells the two apart.
        EXPECT_EQ(part.header_copy_tag, 8188);
        EXPECT_EQ(part.header_copy, part.header);
        EXPECT_EQ(part.check.encode_time, encode_time);
        EXPECT_EQ(part.check.first_block, block);
        EXPECT_EQ(part.check.block_count, lines[p - 1]);
        EXPECT_EQ(part.check.part_check, crc64(bytes + begin, end - begin));
        EXPECT_EQ(part.check.file_check, crc64(bytes, file.size()));
        for (std::size_t i = 0; i < part.blocks.size(); ++i, ++block) {
            // Sequence numbers start at 0 in each part, so a line's place in the file follows from
            // the part's base block plus this number.
            EXPECT_EQ(part.sequences[i], i % 8192) << "line " << i + 1;
            EXPECT_EQ(part.blocks[i], expected_block(file, block, previous)) << "block " << block;
            // Set after the comparison, so that each block is checked against the line before it
            // and not against itself.
            previous = &part.raw[i];
        }
    }
    // The blocks must cover the file with less than one whole block to spare: 20000 bytes take 278
    // blocks, and 20016 lies between 20000 and 20071. This catches a wrong list of line counts
    // passed by the test.
    EXPECT_EQ(block * 72 >= file.size() && block * 72 < file.size() + 72, true) << block << " blocks";
    return encode_time;
}

// The directory listing is compared in byte order, where upper case comes before lower case. Lists
// put together from a source name and its parts, such as report.txt and REPORT.L01, need sorting
// first.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The 20,000-byte DATA.ZIP: two parts, 200 and 78 data lines, the temporary gone.
TEST_F(Encoder, TwentyThousandBytesMakeTwoParts) {
    TempDir dir;
    const std::string data = random_bytes(20000, 7);
    dir.write("DATA.ZIP", data);
    stamp_fixed(dir / "DATA.ZIP");
    // Two seconds of room, one step of a DOS stamp, so that rounding the encode time down cannot
    // put it below this bound.
    const std::time_t before = std::time(nullptr) - 2;
    RunResult run = run_vornix(dir.path(), {"DATA.ZIP"});
    const std::time_t after = std::time(nullptr);

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, plain_banner() + progress("DATA.L01", 200) + progress("DATA.L02", 78) +
                           "\n   File  'DATA.ZIP'  encoded.\n");
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "escape sequence in output that is not a terminal";
    // An exact list also shows that DATA.L00, the temporary, was not left behind.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.L01", "DATA.L02", "DATA.ZIP"}));

    // 20000 / 72 is 277.8, hence 278 blocks: 200 for the first part and 78 for the second.
    std::uint32_t encode_time = check_sequence(dir, "DATA", "DATA.ZIP", data, fixed_stamp, 200, {200, 78});
    EXPECT_GE(encode_time, dos_time_from_unix(before));
    EXPECT_LE(encode_time, dos_time_from_unix(after));
    // The fields of the second header, written out as a reader sees them.
    Part second = read_part(dir.read("DATA.L02"));
    char expected[80];
    // Spelled out by hand because check_sequence builds its expectation with header_text, and a
    // mistake made there and in the encoder alike would go unseen. The base block 00000C8 is 200,
    // the number of blocks in part 1.
    std::snprintf(expected, sizeof expected, " VORNIX 09 DATA.ZIP     52CF6DAF   20000 02/02 0200 00000C8 %08X ORG",
                  encode_time);
    EXPECT_EQ(second.header, expected);
    EXPECT_EQ(second.trailer_tag, 78);
}

// Each case encodes one size next to a boundary, then checks the printed progress, the list of
// files and, through check_sequence, the content of the parts against the line counts in the
// table.
TEST_F(Encoder, SizesAtTheEdgesOfBlocksAndParts) {
    struct Case {
        const char* name;
        std::size_t size;
        const char* lines_option;  // the -s value, or null for the default 200
        std::vector<unsigned> lines;  // data lines of each part
    };
    // The counts are the size divided by 72, rounded up, then shared out by lines per part. 1000
    // bytes are 13 whole blocks and 64 bytes, so 14 lines; 725 bytes at ten lines per part fill
    // 720 bytes in the first and leave 5 for a second.
    const Case cases[] = {
        {"one byte: zeros after it", 1, nullptr, {1}},
        {"71 bytes: one zero after them", 71, nullptr, {1}},
        {"one whole block", 72, nullptr, {1}},
        {"73 bytes: the filler is the first line's characters", 73, nullptr, {2}},
        {"short last block after many", 1000, nullptr, {14}},
        {"exactly one part", 14400, nullptr, {200}},
        {"one byte into a second part", 14401, nullptr, {200, 1}},
        {"250 blocks: 13 dots, then 4", 18000, nullptr, {200, 50}},
        {"ten lines per part", 725, "10", {10, 1}},
        {"a full part of 8192 lines ends with trailer tag 0", 8192 * 72 + 5, "8192", {8192, 1}},
    };
    // Another seed for each case gives different data that is still the same on each run of the
    // test.
    unsigned seed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string data = random_bytes(c.size, ++seed);
        dir.write("SAMPLE.DAT", data);
        stamp_fixed(dir / "SAMPLE.DAT");
        std::vector<std::string> args{"SAMPLE.DAT"};
        // Without the option the encoder's own default is under test, so 200 is not passed
        // explicitly.
        if (c.lines_option) args.insert(args.end(), {"-s", c.lines_option});
        RunResult run = run_vornix(dir.path(), args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::string expected_out = plain_banner();
        std::vector<std::string> expected_files{"SAMPLE.DAT"};
        for (unsigned p = 1; p <= c.lines.size(); ++p) {
            expected_out += progress(part_name("SAMPLE", p), c.lines[p - 1]);
            expected_files.push_back(part_name("SAMPLE", p));
        }
        expected_out += "\n   File  'SAMPLE.DAT'  encoded.\n";
        EXPECT_EQ(run.out, expected_out);
        EXPECT_EQ(dir.files(), sorted(expected_files));
        // Derived from the same string the encoder was given, so option and expectation cannot
        // drift apart.
        const unsigned lines_per_part = c.lines_option ? static_cast<unsigned>(std::atoi(c.lines_option)) : 200;
        check_sequence(dir, "SAMPLE", "SAMPLE.DAT", data, fixed_stamp, lines_per_part, c.lines);
    }
}

// No bytes mean no blocks and therefore no part, yet the run counts as a success: exit code 0 and
// the closing message, with no progress line before it.
TEST_F(Encoder, EmptyFileMakesNoPart) {
    TempDir dir;
    dir.write("EMPTY.BIN", "");
    RunResult run = run_vornix(dir.path(), {"EMPTY.BIN"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, plain_banner() + "\n   File  'EMPTY.BIN'  encoded.\n");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"EMPTY.BIN"});
}

TEST_F(Encoder, TenLinesPerPartReachPartFFAndNoFurther) {
    TempDir dir;
    // 183600 is 255 * 10 * 72, the most that fits in 255 parts of ten lines, so the last part is
    // exactly full.
    const std::string data = random_bytes(183600, 3);
    dir.write("BIG.BIN", data);
    stamp_fixed(dir / "BIG.BIN");
    RunResult run = run_vornix(dir.path(), {"BIG.BIN", "-s", "10"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> expected_files{"BIG.BIN"};
    for (unsigned p = 1; p <= 255; ++p) expected_files.push_back(part_name("BIG", p));
    EXPECT_EQ(dir.files(), sorted(expected_files));
    // Picks out the names that would differ with decimal numbering: the 10th, 16th and 255th
    // parts.
    EXPECT_TRUE(dir.exists("BIG.L0A") && dir.exists("BIG.L10") && dir.exists("BIG.LFF"));
    check_sequence(dir, "BIG", "BIG.BIN", data, fixed_stamp, 10, std::vector<unsigned>(255, 10));
    EXPECT_NE(run.out.find("\nwriting  'BIG.LFF'  .\n   File  'BIG.BIN'  encoded.\n"), std::string::npos);

    // One byte more needs a 256th part: refused before anything is created or asked.
    TempDir over;
    over.write("BIG.BIN", data + "x");
    // An existing first part would normally raise the overwrite question, so the exact error text
    // below also shows that the refusal comes before it.
    over.write("BIG.L01", "an old part");
    RunResult refused = run_vornix(over.path(), {"BIG.BIN", "-s", "10"});
    EXPECT_EQ(refused.exit_code, 2);
    // 183601 bytes are 2551 blocks. Ten lines per part would need 256 parts, while eleven need
    // 232, which is why 11 is the smallest value offered.
    EXPECT_EQ(refused.err, "\annn = 10  too small\nSmallest nnn for this file: 11\n");
    EXPECT_EQ(refused.out, plain_banner());
    EXPECT_EQ(over.files(), (std::vector<std::string>{"BIG.BIN", "BIG.L01"}));
    EXPECT_EQ(over.read("BIG.L01"), "an old part");
}

// Only y and Y accept. Any other key in the table, Enter and the end of input included, declines,
// and a declined run has to leave both old parts as they were.
TEST_F(Encoder, ExistingFirstPartIsAskedAboutOnce) {
    const std::string question = "\a\n   File 'DATA.L01' already exists, overwrite ? [y/n]";
    const std::string declined = "  no\n\nRename file or move it to another directory, then restart VORNIX\n";
    struct Case {
        const char* name;
        std::string keys;
        bool accepted;
    };
    const Case cases[] = {
        {"y", "y", true},          {"Y", "Y", true},           {"n", "n", false},
        {"N", "N", false},         {"Enter", "\n", false},     {"Escape", "\x1b", false},
        {"end of input", "", false}, {"a space", " ", false},
    };
    const std::string data = random_bytes(20000, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("DATA.ZIP", data);
        dir.write("DATA.L01", "old first part\n");
        dir.write("DATA.L02", "old second part\n");
        // The third argument supplies the answer the program reads; an empty string stands for
        // input that ends without one.
        RunResult run = run_vornix(dir.path(), {"DATA.ZIP"}, c.keys);
        if (c.accepted) {
            EXPECT_EQ(run.exit_code, 0);
            // Asked once: the second part is replaced without a question.
            EXPECT_EQ(run.err, question + "  yes\n");
            EXPECT_EQ(run.out, plain_banner() + progress("DATA.L01", 200) + progress("DATA.L02", 78) +
                                   "\n   File  'DATA.ZIP'  encoded.\n");
            // The old DATA.L02 was a single line of text, so 78 decoded blocks prove that it was
            // replaced as well.
            EXPECT_EQ(read_part(dir.read("DATA.L02")).blocks.size(), 78u);
            EXPECT_EQ(read_part(dir.read("DATA.L01")).blocks.size(), 200u);
        } else {
            EXPECT_EQ(run.exit_code, 4);
            EXPECT_EQ(run.err, question + declined);
            EXPECT_EQ(run.out, plain_banner());
            EXPECT_EQ(dir.read("DATA.L01"), "old first part\n");
            EXPECT_EQ(dir.read("DATA.L02"), "old second part\n");
            // Declining must not leave a temporary behind either.
            EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.L01", "DATA.L02", "DATA.ZIP"}));
        }
    }
}

// Each block sets up its own directory with a name that stands in the way, then checks the
// question, the exit code and what is left on disk. An accepted DATA.L00 is used up by the run,
// while a declined one keeps its content and no part appears.
TEST_F(Encoder, ExistingTemporaryAndUnreadableNamesAreAskedAbout) {
    const std::string data = random_bytes(500, 12);
    const std::string declined = "  no\n\nRename file or move it to another directory, then restart VORNIX\n";
    auto question = [](const char* name) {
        return std::string("\a\n   File '") + name + "' already exists, overwrite ? [y/n]";
    };
    {
        SCOPED_TRACE("a merge file DATA.L00, accepted: it goes with the temporary");
        TempDir dir;
        dir.write("DATA.ZIP", data);
        dir.write("DATA.L00", "merge file\n");
        RunResult run = run_vornix(dir.path(), {"DATA.ZIP"}, "y");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, question("DATA.L00") + "  yes\n");
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.L01", "DATA.ZIP"}));
    }
    {
        SCOPED_TRACE("a merge file DATA.L00, declined");
        TempDir dir;
        dir.write("DATA.ZIP", data);
        dir.write("DATA.L00", "merge file\n");
        RunResult run = run_vornix(dir.path(), {"DATA.ZIP"}, "n");
        EXPECT_EQ(run.exit_code, 4);
        EXPECT_EQ(run.err, question("DATA.L00") + declined);
        EXPECT_EQ(dir.read("DATA.L00"), "merge file\n");
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.L00", "DATA.ZIP"}));
    }
    {
        SCOPED_TRACE("both DATA.L01 and DATA.L00: two questions, first part first");
        TempDir dir;
        dir.write("DATA.ZIP", data);
        dir.write("DATA.L01", "old\n");
        dir.write("DATA.L00", "merge file\n");
        RunResult run = run_vornix(dir.path(), {"DATA.ZIP"}, "y\ny\n");  // off a terminal, a line per answer
        EXPECT_EQ(run.exit_code, 0);
        // The order is fixed by the exact text: the question about the first part with its answer,
        // then the one about the temporary.
        EXPECT_EQ(run.err, question("DATA.L01") + "  yes\n" + question("DATA.L00") + "  yes\n");
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.L01", "DATA.ZIP"}));
    }
    {
        // Root can read anything; a dangling link is a name that exists and cannot be opened.
        SCOPED_TRACE("DATA.L01 exists but cannot be read");
        TempDir dir;
        dir.write("DATA.ZIP", data);
        // Opening the link fails because its target does not exist, so a test for existence that
        // merely tries to open the file would miss it and no question would come.
        std::filesystem::create_symlink("nowhere/at/all", dir / "DATA.L01");
        RunResult run = run_vornix(dir.path(), {"DATA.ZIP"}, "n");
        EXPECT_EQ(run.exit_code, 4);
        EXPECT_EQ(run.err, question("DATA.L01") + declined);
        // Checks the link itself and not its target: it must be neither replaced nor written
        // through.
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "DATA.L01"));
        EXPECT_EQ(std::filesystem::read_symlink(dir / "DATA.L01"), "nowhere/at/all");
    }
}

// These runs must end with exit code 2 and leave the directory untouched. Two cases exceed the
// size field; the other three would have the run write over its own source.
TEST_F(Encoder, SourcesTheRunCannotEncodeAreRefusedBeforeAnything) {
    struct Case {
        const char* name;
        const char* source;  // created in the directory
        std::uintmax_t size;  // sparse
        std::vector<std::string> args;
    };
    // The part cases depend on the size: 20000 bytes make two parts and so reach DATA.L02, while
    // 28801 bytes are 401 blocks, one more than two parts hold, and so reach DATA.L03. Ten million
    // needs eight digits where the field has seven; with 8192 lines per part the number of parts
    // would be no obstacle.
    const Case cases[] = {
        {"ten million bytes do not fit the size field", "HUGE.BIN", 10000000, {"HUGE.BIN", "-s", "8192"}},
        {"far larger still", "HUGE.BIN", 3000000000ULL, {"HUGE.BIN"}},
        {"the source is the temporary", "DATA.L00", 500, {"DATA.L00"}},
        {"the source is a part the sequence reaches", "DATA.L02", 20000, {"DATA.L02"}},
        {"the last part the sequence reaches", "DATA.L03", 28801, {"DATA.L03"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write(c.source, "");
        // Growing the empty file this way gives it its length without writing the bytes, which
        // keeps the case of three billion bytes quick.
        std::filesystem::resize_file(dir / c.source, c.size);
        // An existing first part would bring a question; a refusal must come before it.
        dir.write("HUGE.L01", "old\n");
        dir.write("DATA.L01", "old\n");
        // Taken after the old parts are in place, so the comparison below covers them too.
        const std::vector<std::string> before = dir.files();
        // The y is there in case a question is asked after all: the run would then go on and
        // change the files, and the checks below would notice.
        RunResult run = run_vornix(dir.path(), c.args, "y");
        EXPECT_EQ(run.exit_code, 2);
        // rfind with position 0 tests whether the text begins with the bell. The wording differs
        // from case to case, so only what the refusals share is checked.
        EXPECT_EQ(run.err.rfind('\a', 0), 0u) << run.err;
        EXPECT_EQ(run.err.find("already exists"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, plain_banner());
        EXPECT_EQ(dir.files(), before);
        EXPECT_EQ(std::filesystem::file_size(dir / c.source), c.size);
        EXPECT_EQ(dir.read("DATA.L01"), "old\n");
    }
}

// Files are compared, not names: on a case-sensitive file system a lower-case data.l02 is another
// file than the DATA.L02 the run writes, and stays as it was.
TEST_F(Encoder, ALowerCaseNameOfAPartIsAnotherFile) {
    TempDir dir;
    // At 20000 bytes the run does write DATA.L02, the one name that equals the source's apart from
    // case; a smaller file would not reach it.
    const std::string source = random_bytes(20000, 17);
    dir.write("data.l02", source);
    RunResult run = run_vornix(dir.path(), {"data.l02"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.read("data.l02"), source);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.L01", "DATA.L02", "data.l02"}));
}

// The accepted side of two limits that the refusals above test from the other side: a size of
// seven digits, and a source named like a part the sequence does not reach.
TEST_F(Encoder, LargestSizeFieldAndPartNamesThatAreNotReached) {
    {
        SCOPED_TRACE("9,999,999 bytes fill the size field exactly");
        TempDir dir;
        dir.write("HUGE.BIN", "");
        std::filesystem::resize_file(dir / "HUGE.BIN", 9999999);
        RunResult run = run_vornix(dir.path(), {"HUGE.BIN", "-s", "8192"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // 9999999 bytes are 138889 blocks, which at 8192 lines make 17 parts; the other file is
        // the source. Part 17 is HUGE.L11 in hexadecimal.
        EXPECT_EQ(dir.files().size(), 1u + 17u);
        Part last = read_part(dir.read("HUGE.L11"));
        EXPECT_EQ(last.header.substr(32, 9), " 9999999 ");
        // Part, count, lines per part and base block: the last part starts at block 16 * 8192 =
        // 131072, which is 20000 in hexadecimal.
        EXPECT_EQ(last.header.substr(41, 18), "11/11 8192 0020000");
        // Leaves 7817 lines. That is below 8192, so the trailer's tag equals the count without
        // wrapping.
        EXPECT_EQ(last.blocks.size(), 138889u - 16u * 8192u);
        EXPECT_EQ(last.trailer_tag, last.blocks.size());
    }
    {
        SCOPED_TRACE("DATA.L03 as the source of a two-part sequence is encoded");
        TempDir dir;
        const std::string data = random_bytes(20000, 5);
        // 20000 bytes end with DATA.L02, so DATA.L03 is not written to and may be the source. The
        // same name is refused at 28801 bytes, where a third part is needed.
        dir.write("DATA.L03", data);
        stamp_fixed(dir / "DATA.L03");
        RunResult run = run_vornix(dir.path(), {"DATA.L03"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.L01", "DATA.L02", "DATA.L03"}));
        EXPECT_EQ(dir.read("DATA.L03"), data);
        check_sequence(dir, "DATA", "DATA.L03", data, fixed_stamp, 200, {200, 78});
    }
}

TEST_F(Encoder, TemporaryThatCannotBeCreated) {
    TempDir dir;
    dir.write("DATA.ZIP", random_bytes(500, 13));
    // A directory in the place of the temporary: the name exists, so the question comes, but no
    // file can be created under it even after a yes.
    std::filesystem::create_directory(dir / "DATA.L00");
    dir.write("DATA.L00/inside", "keeps the directory from going");
    RunResult run = run_vornix(dir.path(), {"DATA.ZIP"}, "y");
    EXPECT_EQ(run.exit_code, 12);
    // The system's reason is built with strerror rather than spelled out, so the expectation
    // follows the wording of the C library in use.
    EXPECT_EQ(run.err, "\a\n   File 'DATA.L00' already exists, overwrite ? [y/n]  yes\nFile  'DATA.L00'  cannot be created: " +
                           std::string(std::strerror(EISDIR)) + "\n");
    EXPECT_EQ(run.out, plain_banner());
    // The failure must come before any part is written, so there is no DATA.L01.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"DATA.L00", "DATA.ZIP"}));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "DATA.L00"));
}

// A directory opens for reading on Linux but holds no bytes: encoding it would send a file of zeros.
TEST_F(Encoder, DirectoryIsNoFileToEncode) {
    // Typed in either case the directory on disk is sub.dir; both runs have to end in the same
    // message, which gives the name in upper case.
    for (const char* typed : {"SUB.DIR", "sub.dir"}) {
        SCOPED_TRACE(typed);
        TempDir dir;
        std::filesystem::create_directory(dir / "sub.dir");
        RunResult run = run_vornix(dir.path(), {typed});
        EXPECT_EQ(run.exit_code, 3);
        EXPECT_EQ(run.err, "\a\nFile  'SUB.DIR'  not found, Correction file could not be generated.\n");
        EXPECT_EQ(run.out, plain_banner());
        EXPECT_EQ(dir.files(), std::vector<std::string>{"sub.dir"});
    }
}

// Follows a name from the command line into the parts. The recorded form is upper case, with at
// most eight characters before the last dot and three after it, and with blanks and earlier dots
// turned into underscores. The name lines carry the name as typed, without its directory.
TEST_F(Encoder, NamesAsTypedAndAsRecorded) {
    struct Case {
        const char* name;
        const char* on_disk;
        const char* typed;
        const char* recorded;
        // The recorded name up to its dot, from which the part names are formed.
        const char* base;
        const char* sent;  // what the name lines carry, or null when the parts have none
        std::string err = "";
    };
    const Case cases[] = {
        {"lower case on disk and typed", "report.txt", "report.txt", "REPORT.TXT", "REPORT", "report.txt"},
        {"lower case on disk, typed in upper case", "report.txt", "REPORT.TXT", "REPORT.TXT", "REPORT", nullptr},
        {"a long name is opened as typed and recorded cut", "verylongname.txt", "verylongname.txt", "VERYLONG.TXT",
         "VERYLONG", "verylongname.txt"},
        {"a long extension is cut too, and said", "notes.text", "notes.text", "NOTES.TEX", "NOTES", "notes.text",
         "The recorded 8.3 name  'NOTES.TEX'  has another extension than  'notes.text'\n"},
        {"a blank is recorded as an underscore", "my file.txt", "my file.txt", "MY_FILE.TXT", "MY_FILE", "my file.txt"},
        {"a dot in the base", "docs.tar.gz", "docs.tar.gz", "DOCS_TAR.GZ", "DOCS_TAR", "docs.tar.gz"},
        {"typed with its directory", "docs.tar.gz", "./docs.tar.gz", "DOCS_TAR.GZ", "DOCS_TAR", "docs.tar.gz"},
        {"a hidden file's name is not sent", ".notes.txt", "--", "_NOTES.TXT", "_NOTES", nullptr},
    };
    unsigned seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // 15000 bytes are 209 blocks, so each case makes two parts, of 200 and 9 lines, and the
        // name lines can be checked in both.
        const std::string data = random_bytes(15000, ++seed);
        dir.write(c.on_disk, data);
        stamp_fixed(dir / c.on_disk);
        // A typed value of "--" marks the case where the name on disk is passed after that
        // separator. In both forms the file name is the last argument, which the expected message
        // relies on.
        const std::vector<std::string> args =
            std::string(c.typed) == "--" ? std::vector<std::string>{"--", c.on_disk} : std::vector<std::string>{c.typed};
        RunResult run = run_vornix(dir.path(), args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::string base = c.base;
        // The receiver gets the file under the name it was sent with, or else the recorded name,
        // which is said when it is not the one typed.
        const std::string as_received =
            c.sent ? std::string("   The receiver gets it as  '") + c.sent + "' , recorded in 8.3 form as  '" +
                         c.recorded + "' .\n"
            : args.back() == c.recorded ? ""
                                        : std::string("   The receiver gets it as  '") + c.recorded + "' .\n";
        // The closing line is absent only when no name was sent and the argument equals the
        // recorded name, as with REPORT.TXT. The hidden file sends no name either, but _NOTES.TXT
        // is not what was typed, so its line appears.
        EXPECT_EQ(run.out, plain_banner() + progress(base + ".L01", 200) + progress(base + ".L02", 9) +
                               "\n   File  '" + c.recorded + "'  encoded.\n" + as_received);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(dir.files(), sorted({c.on_disk, base + ".L01", base + ".L02"}));
        check_sequence(dir, base, c.recorded, data, fixed_stamp, 200, {200, 9});
        for (const char* part : {".L01", ".L02"}) {
            const DecodedPart decoded = decode_part(dir.read(base + part));
            EXPECT_EQ(decoded.sent_name, c.sent ? c.sent : "") << part;
            // A name that is sent appears once in every part, not just in the first.
            EXPECT_EQ(decoded.name_lines, c.sent ? 1 : 0) << part;
        }
    }
}

// Runs the same small encoding under different locale settings and compares the banner, which
// comes as UTF-8 line-drawing characters, as raw code page 437 bytes or as the plain form for
// anything else.
TEST_F(Encoder, FrameCharactersFollowTheLocale) {
    const std::string utf8_banner =
        "\n\u2554" + [] { std::string s; for (int i = 0; i < 56; ++i) s += "\u2550"; return s; }() + "\u2557\n" +
        "\u2551  Quill Block Transfer Encoding/Decoding 0.9 by TOLAM   \u2551\n\u255A" +
        [] { std::string s; for (int i = 0; i < 56; ++i) s += "\u2550"; return s; }() + "\u255D\n\n";
    // The 56 equals the number of characters between the side borders, so that the corners line up
    // with them.
    const std::string rule(56, '\xCD');
    const std::string cp437_banner = "\n\xC9" + rule + "\xBB\n\xBA  Quill Block Transfer Encoding/Decoding 0.9 by TOLAM   "
                                     "\xBA\n\xC8" + rule + "\xBC\n\n";
    struct Case {
        const char* name;
        const char* lc_all;  // null: unset
        const char* lc_ctype;
        const char* lang;
        std::string banner;
    };
    // The cases also cover precedence: LC_ALL set to POSIX wins over a UTF-8 LANG, and LC_CTYPE or
    // LANG counts when the variables before it are unset.
    const Case cases[] = {
        {"C", "C", nullptr, nullptr, plain_banner()},
        {"POSIX overrides a UTF-8 LANG", "POSIX", nullptr, "C.UTF-8", plain_banner()},
        {"C.UTF-8", "C.UTF-8", nullptr, nullptr, utf8_banner},
        {"lower-case utf8 in LC_CTYPE", nullptr, "en_US.utf8", nullptr, utf8_banner},
        {"LANG alone", nullptr, nullptr, "de_DE.UTF-8", utf8_banner},
        {"nothing set", nullptr, nullptr, nullptr, plain_banner()},
        {"Latin-1", "de_DE.ISO-8859-1", nullptr, nullptr, plain_banner()},
        {"code page 437 takes the bytes themselves", nullptr, nullptr, "en_US.CP437", cp437_banner},
        {"IBM437 likewise", "ru_RU.IBM437", nullptr, nullptr, cp437_banner},
    };
    // A null removes the variable instead of setting it to an empty string, so that a case can
    // have it truly unset.
    auto put = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    // Copied into strings because the pointer getenv returns may not survive the setenv and
    // unsetenv calls below.
    std::string saved_ctype = std::getenv("LC_CTYPE") ? std::getenv("LC_CTYPE") : "";
    std::string saved_lang = std::getenv("LANG") ? std::getenv("LANG") : "";
    // An unset variable and an empty one both leave an empty saved string; these flags tell them
    // apart when the values are put back.
    bool had_ctype = std::getenv("LC_CTYPE"), had_lang = std::getenv("LANG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three are set or removed in every round, so nothing carries over from the case
        // before.
        put("LC_ALL", c.lc_all);
        put("LC_CTYPE", c.lc_ctype);
        put("LANG", c.lang);
        TempDir dir;
        dir.write("A.BIN", "abc");
        RunResult run = run_vornix(dir.path(), {"A.BIN"});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, c.banner + progress("A.L01", 1) +
                               "\n   File  'A.BIN'  encoded.\n");
    }
    // Puts both variables back as they were, unset ones included, for the tests that run later in
    // this process.
    put("LC_CTYPE", had_ctype ? saved_ctype.c_str() : nullptr);
    put("LANG", had_lang ? saved_lang.c_str() : nullptr);
}

}  // namespace vx::test

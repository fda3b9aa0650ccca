/*
 * Takes part files apart for inspection, derives variants of them with lines missing, and builds
 * request files line by line. Reading starts with the first line as header, then strips the
 * optional closing lines from the end backwards until the trailer is last; what lies between is
 * data. The variant makers strip the same closing lines but work on whole lines and join them
 * again. On top of these, expect_correction compares a directory of parts with the source, and
 * serve_and_decode carries a request and its answer between two directories and runs the program
 * in each.
 */
#include "tests/support/part_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "format/line_codec.hpp"
#include "format/name_line.hpp"
#include "tests/support/part_lines.hpp"
#include "platform/dos_time.hpp"
#include "tests/support/run_binary.hpp"

namespace vx::test {

DecodedPart decode_part(const std::string& text) {
    DecodedPart part;
    std::vector<std::string> lines = lines_of(text);
    // Only the first line of a wrong length is reported, by its index from 0, and reading goes on,
    // so a test can still look at the rest of a damaged part.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() != static_cast<std::size_t>(line_length) && part.error.empty())
            part.error = "line " + std::to_string(i) + " has " + std::to_string(lines[i].size()) + " characters";
    if (lines.size() < 2) {
        part.error = "fewer than two lines";
        return part;
    }
    char buffer[line_buffer_size];
    // Decoding works on the buffer and the fields are then read from it, so a line has to be
    // loaded afresh before each decode. Clearing first keeps a short line from showing the tail of
    // the one before.
    auto load = [&](const std::string& line) {
        std::memset(buffer, 0, sizeof buffer);
        std::memcpy(buffer, line.data(), line.size() < 79 ? line.size() : 79);
    };

    load(lines.front());
    part.header_sound = lines.front().size() == static_cast<std::size_t>(line_length) &&
                        decode_line(LINE_TEXT, buffer) == header_sequence;
    // The text is parsed even when the line is unsound, so the header's fields mean something only
    // together with header_sound.
    parse_header_text(buffer + 4, line_payload, part.header);
    // The text takes 72 characters from offset 4, so its last three start at 73.
    part.kind.assign(buffer + 73, 3);

    // The name lines that close the part, when it has any.
    std::size_t end = lines.size();
    NameAssembly names;
    // Stripping from the end leaves at least two lines, for header and trailer. A part of header,
    // three data lines, trailer, check line, check copy, header copy and two name lines has end go
    // from 10 to 8 here, then to 7, 6 and 5: data at 1 to 3, trailer at 4.
    while (end > 2) {
        load(lines[end - 1]);
        NamePiece piece;
        if (lines[end - 1].size() != static_cast<std::size_t>(line_length) ||
            decode_line(LINE_TEXT, buffer) != name_sequence || !parse_name_text(buffer + 4, line_payload, piece))
            break;
        // Pieces arrive last line first, as the walk goes backwards.
        names.add(piece);
        ++part.name_lines;
        --end;
    }
    // With a piece missing, sent_name stays empty although name_lines still counts the lines
    // found.
    if (names.complete()) {
        unsigned char bytes[max_sent_name + name_bytes_per_line];
        // take fills `bytes` and returns the length; as an argument it runs before assign copies
        // anything.
        part.sent_name.assign(reinterpret_cast<const char*>(bytes), names.take(bytes));
    }

    // The copies of the check line and the header before the name lines, when the part has them.
    load(lines[end - 1]);
    // Four lines at least, so that taking both copies away still leaves a header and a trailer.
    if (end >= 4 && lines[end - 1].size() == static_cast<std::size_t>(line_length) &&
        decode_line(LINE_TEXT, buffer) == header_copy_sequence) {
        part.header_copy = lines[end - 1];
        --end;
        load(lines[end - 1]);
        // Only whether the copy is sound is kept; its values are dropped, and part.check comes
        // from the check line after the trailer.
        PartCheck copy;
        if (read_check_line(buffer, static_cast<int>(lines[end - 1].size()), copy)) {
            part.check_copy_sound = true;
            --end;
        }
    }
    // The check line after the trailer, when the part has one.
    load(lines[end - 1]);
    if (end >= 3 && read_check_line(buffer, static_cast<int>(lines[end - 1].size()), part.check)) {
        part.check_sound = true;
        --end;
    }

    // Neither length nor tag is judged here. A damaged line is kept with whatever sequence it
    // decodes to, and the test compares that with the one it expects.
    for (std::size_t i = 1; i + 1 < end; ++i) {
        load(lines[i]);
        std::uint16_t sequence = decode_line(LINE_DATA, buffer);
        part.data.push_back({sequence, std::string(buffer + 4, line_payload), lines[i]});
    }

    load(lines[end - 1]);
    part.trailer_sequence = decode_line(LINE_TEXT, buffer);
    part.trailer_text.assign(buffer + 4, line_payload);
    return part;
}

namespace {

bool tagged(const std::string& line, std::uint16_t sequence) {
    if (line.size() != static_cast<std::size_t>(line_length)) return false;
    std::string copy = line;
    // Decoding needs a writable buffer of full size: the padded string and its terminating null
    // together make line_buffer_size bytes.
    copy.resize(line_buffer_size - 1);
    return decode_line(LINE_TEXT, copy.data()) == sequence;
}

bool is_check(const std::string& line) {
    std::string copy = line;
    copy.resize(line_buffer_size - 1);
    PartCheck check;
    // The size passed is that of the line itself, not of the padded copy, so a line of the wrong
    // length is not hidden by the padding.
    return read_check_line(copy.data(), static_cast<int>(line.size()), check);
}

// The name lines that close a part, taken off `lines`.
std::vector<std::string> take_name_lines(std::vector<std::string>& lines) {
    std::vector<std::string> names;
    while (lines.size() > 2 && tagged(lines.back(), name_sequence)) {
        // Inserting at the front restores the order of the file, since lines are taken from the
        // back.
        names.insert(names.begin(), lines.back());
        lines.pop_back();
    }
    return names;
}

}  // namespace

std::string as_written_before_copies(const std::string& part) {
    std::vector<std::string> lines = lines_of(part);
    // The name lines are set aside first, because the header copy is recognised only as the last
    // line; they go back on at the end.
    std::vector<std::string> names = take_name_lines(lines);
    // A part that does not end in a header copy is returned as it came, so the function can be
    // applied twice without harm to the check line.
    if (lines.size() < 3 || !tagged(lines.back(), header_copy_sequence)) return part;
    lines.pop_back();
    if (is_check(lines.back())) lines.pop_back();
    lines.insert(lines.end(), names.begin(), names.end());
    return join_lines(lines);
}

std::string without_check_line(const std::string& part) {
    // Once the copies are gone, the one check line left stands last before the name lines, where a
    // single test finds it.
    std::vector<std::string> lines = lines_of(as_written_before_copies(part));
    std::vector<std::string> names = take_name_lines(lines);
    if (!lines.empty() && is_check(lines.back())) lines.pop_back();
    lines.insert(lines.end(), names.begin(), names.end());
    return join_lines(lines);
}

std::string text_line(const std::string& text, std::uint16_t sequence) {
    std::string payload = text;
    payload.resize(line_payload, ' ');
    return make_text_line(payload, sequence);
}

std::vector<std::string> request_lines(const RequestSpec& spec) {
    std::vector<std::string> lines;
    // One buffer serves every line: the text goes in from offset 4, then encode_line tags it. That
    // order matters, because the tag depends on the text.
    char buffer[line_buffer_size] = {};

    PartHeader header;
    // A name too long for the field is cut here. The closing lines below use header.name, so they
    // quote the same cut name.
    std::snprintf(header.name, sizeof header.name, "%s", spec.name.c_str());
    header.file_time = spec.file_time;
    header.file_size = spec.file_size;
    header.part_number = 1;
    header.part_count = 1;
    header.lines_per_part = spec.lines_per_part;
    // Only the header follows `announced`; the range lines follow `ranges`. With announced 7 and
    // two ranges, the request claims more than it holds. Zero is taken as a real count, a negative
    // value is not.
    header.set_range_count(spec.announced >= 0 ? static_cast<std::uint32_t>(spec.announced)
                                               : static_cast<std::uint32_t>(spec.ranges.size()));
    header.encode_time = spec.request_time;
    format_header_text(buffer + 4, header, "ERQ");
    encode_line(LINE_TEXT, buffer, header_sequence);
    lines.emplace_back(buffer, line_length);

    const int count = static_cast<int>(spec.ranges.size());
    const int range_lines = range_line_count(count);
    for (int i = 0; i < range_lines; ++i) {
        // The last line takes what is left: twelve ranges at five to a line give 5, 5 and 2.
        int here = count - ranges_per_line * i < ranges_per_line ? count - ranges_per_line * i : ranges_per_line;
        format_range_text(buffer + 4, spec.ranges.data() + ranges_per_line * i, here);
        encode_line(LINE_TEXT, buffer, static_cast<std::uint16_t>(i));
        lines.emplace_back(buffer, line_length);
    }

    format_request_closing1(buffer + 4, header.name);
    // Range lines are numbered by line, but the closing lines by range places: after three lines
    // of five places they carry 16 and 17, not 3 and 4.
    encode_line(LINE_TEXT, buffer, static_cast<std::uint16_t>(ranges_per_line * range_lines + 1));
    lines.emplace_back(buffer, line_length);
    format_request_closing2(buffer + 4, header.name, 0x5D960000);
    encode_line(LINE_TEXT, buffer, static_cast<std::uint16_t>(ranges_per_line * range_lines + 2));
    lines.emplace_back(buffer, line_length);
    return lines;
}

std::string request_text(const RequestSpec& spec) { return join_lines(request_lines(spec)); }

std::vector<BlockRange> requested_ranges(const std::string& request) {
    std::vector<std::string> lines = lines_of(request);
    std::vector<BlockRange> ranges;
    if (lines.empty()) return ranges;
    // decode_part wants two lines at least, so the header line, which has its own newline, is
    // given twice; the second copy passes for the trailer.
    DecodedPart header = decode_part(lines[0] + lines[0]);
    // The header's count decides, not the lines present. If it leads past the last line, at()
    // throws.
    const int count = static_cast<int>(header.header.range_count());
    for (int i = 0; i < count; ++i) {
        const std::string& line = lines.at(1 + static_cast<std::size_t>(i / 5));
        BlockRange r;
        // Pairs are 14 characters wide, five to a line after the four of the tag: range 7 is in
        // lines[2] at offset 32. The text is read as it stands, without checking the line's tag.
        parse_range_pair(line.data() + 4 + 14 * (i % 5), 14, r.first, r.last);
        ranges.push_back(r);
    }
    return ranges;
}

std::string damage_line(std::string line, std::size_t offset) {
    // 'A' turns into 'B' and anything else into 'A', so the character does change. The offset must
    // lie inside the line, as the index is not checked.
    line[offset] = line[offset] == 'A' ? 'B' : 'A';
    return line;
}

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    return local_time_of(year, month, day, hour, minute, second);
}

bool set_mtime(const std::string& path, std::time_t when) {
    // Access and modification time are both set, with zero nanoseconds, so that whole seconds
    // compare equal later.
    const timespec times[2] = {{when, 0}, {when, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

void set_local_mtime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
    set_mtime(path, local_time(year, month, day, hour, minute, second));
}

void set_dos_mtime(const std::string& path, std::uint32_t dos_time) {
    // The high half packs year since 1980, month and day in 7, 4 and 5 bits; the low half packs
    // hour, minute and half seconds in 5, 6 and 5. In 0x2A432083 the year field is 21, for 2001,
    // and the last field 3, for 6 seconds.
    const std::uint32_t date = dos_time >> 16, time = dos_time & 0xFFFF;
    set_local_mtime(path, static_cast<int>(date >> 9) + 1980, static_cast<int>((date >> 5) & 0xF),
                    static_cast<int>(date & 0x1F), static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 0x3F),
                    static_cast<int>(time & 0x1F) * 2);
}

void write_source(const TempDir& dir, const std::string& name, const std::string& bytes, std::uint32_t dos_time) {
    dir.write(name, bytes);
    // Stamped after the write, which would otherwise set the time to the present.
    set_dos_mtime((dir / name).string(), dos_time);
}

long long mtime_of(const std::string& path) {
    struct stat st{};
    // A file that cannot be examined gives -1 and no test failure.
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtime);
}

namespace {
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

std::string block_of(const std::string& source, std::uint32_t block) {
    std::size_t at = std::size_t{block} * std::size_t{line_payload};
    // Past the end the answer is an empty string; substr would throw there. In a source of 150
    // bytes, block 2 starts at 144 and has 6 bytes.
    return at >= source.size() ? std::string() : source.substr(at, line_payload);
}

std::string part_name(const std::string& base, char letter, unsigned number) {
    char name[16];
    format_part_name(name, base.c_str(), letter, number);
    return name;
}

// A failed ASSERT leaves this function at once, so the parts after it go unchecked; a failed
// EXPECT lets the comparison continue. The asserts guard what later steps rely on, such as equal
// counts before indexing.
void expect_correction(const std::filesystem::path& dir, const std::string& source, const std::vector<ExpectedPart>& expected,
                       std::uint16_t lines_per_part) {
    std::uint32_t encode_time = 0;
    for (std::size_t p = 0; p < expected.size(); ++p) {
        const std::string name = part_name("DATA", 'C', static_cast<unsigned>(p + 1));
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(dir / name));
        DecodedPart part = decode_part(read_file(dir / name));
        ASSERT_EQ(part.error, "");
        ASSERT_TRUE(part.header_sound);
        EXPECT_EQ(part.kind, "COR");
        EXPECT_STREQ(part.header.name, "DATA.ZIP");
        EXPECT_EQ(part.header.file_size, source.size());
        EXPECT_EQ(part.header.part_number, p + 1);
        EXPECT_EQ(part.header.part_count, expected.size());
        EXPECT_EQ(part.header.lines_per_part, lines_per_part);
        EXPECT_EQ(part.header.base_block, expected[p].base);
        // The first part sets the encode time, and the others must carry the same one.
        if (p == 0) encode_time = part.header.encode_time;
        EXPECT_EQ(part.header.encode_time, encode_time);

        std::vector<std::uint32_t> blocks;
        for (const BlockRange& r : expected[p].blocks)
            for (std::uint32_t b = r.first; b <= r.last; ++b) blocks.push_back(b);
        ASSERT_EQ(part.data.size(), blocks.size());
        ASSERT_LE(blocks.size(), lines_per_part);
        std::uint16_t last_sequence = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const std::uint32_t b = blocks[i];
            // The subtraction is unsigned, so a block before the base wraps to a huge number and
            // fails here as well. With base 100, block 350 has sequence 250.
            ASSERT_LT(b - expected[p].base, 8192U) << "block " << b;
            last_sequence = static_cast<std::uint16_t>(b - expected[p].base);
            ASSERT_EQ(part.data[i].sequence, last_sequence) << "block " << b;
            const std::string bytes = block_of(source, b);
            // The source's last block may be short; only its own bytes are compared, not the
            // filler after them.
            ASSERT_EQ(part.data[i].bytes.substr(0, bytes.size()), bytes) << "block " << b;
        }
        // The trailer takes the number after the last data line, wrapping from 8191 to 0.
        EXPECT_EQ(part.trailer_sequence, (last_sequence + 1) % 8192);
        char trailer[73] = {};
        format_trailer_text(trailer, name.c_str(), encode_time);
        EXPECT_EQ(part.trailer_text, std::string(trailer, 72));
    }
    // The number after the last expected part must be free, or the program wrote one part too
    // many.
    EXPECT_FALSE(std::filesystem::exists(dir / part_name("DATA", 'C', static_cast<unsigned>(expected.size() + 1))));
    EXPECT_FALSE(std::filesystem::exists(dir / "DATA.C00"));
}

std::string without_lines(const std::string& part, const std::set<int>& dropped) {
    std::vector<std::string> kept;
    const std::vector<std::string> lines = lines_of(part);
    // Indexes refer to the part as given, 0 being the header, so dropping one line does not shift
    // the others. Indexes past the end have no effect.
    for (int i = 0; i < static_cast<int>(lines.size()); ++i)
        if (!dropped.count(i)) kept.push_back(lines[static_cast<std::size_t>(i)]);
    return join_lines(kept);
}

RunResult serve_and_decode(const TempDir& sender, const TempDir& receiver, const std::string& argument) {
    // Parts left from an earlier round go first; otherwise they could be carried to the receiver
    // as if they answered this request.
    for (unsigned n = 1; sender.exists(part_name("DATA", 'C', n)); ++n)
        std::filesystem::remove(sender / part_name("DATA", 'C', n));
    sender.write("DATA.ERR", receiver.read("DATA.ERR"));
    RunResult served = run_vornix(sender.path(), {"DATA.ERR"});
    // ASSERT_EQ needs a function returning void, so a failed serve is recorded and the receiver
    // still decodes with the parts it has.
    EXPECT_EQ(served.exit_code, 0) << served.err;
    for (unsigned n = 1; sender.exists(part_name("DATA", 'C', n)); ++n)
        receiver.write(part_name("DATA", 'C', n), sender.read(part_name("DATA", 'C', n)));
    return run_vornix(receiver.path(), {argument});
}

}  // namespace vx::test

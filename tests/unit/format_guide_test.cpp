// The worked examples of docs/format.md, checked against the line codec and the line layouts, and the
// whole part file and the correction part against the program itself, so that the guide cannot drift
// from the code. Each example stands between "<!-- example: KIND -->" and "<!-- end -->".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "format/check_code.hpp"
#include "format/check_line.hpp"
#include "format/crc64.hpp"
#include "format/layout.hpp"
#include "format/line_codec.hpp"
#include "format/part_parity.hpp"
#include "format/name_line.hpp"
#include "platform/dos_time.hpp"
#include "tests/support/part_files.hpp"
#include "tests/support/run_binary.hpp"

namespace vx {
namespace {

using Bytes = std::string;

// One marked block of the guide. read_examples fills it with the raw lines between the marks;
// key_values and table_rows later take those lines apart, so comments and blank lines are still in
// here.
struct Example {
    std::string kind;
    int line_number = 0;                // of the opening mark, for the failure messages
    std::vector<std::string> lines;     // the content, code fences left out
};

// Climbs three levels from this source file: tests/unit, then tests, then the root that holds
// docs. The path is fixed when the test is compiled, so the source tree must still be there when
// it runs, and a relative __FILE__ ties it to the working directory.
std::filesystem::path guide_path() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "docs" / "format.md";
}

// Walks the guide once, with `inside` telling whether a line belongs to the last example opened. A
// guide that can't be opened gives an empty list and no failure here; the first test is what
// reports it.
std::vector<Example> read_examples() {
    std::ifstream in(guide_path());
    std::vector<Example> examples;
    std::string line;
    int number = 0;
    bool inside = false;
    const std::string open = "<!-- example: ";
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind(open, 0) == 0) {
            std::string kind = line.substr(open.size());
            // Cuts the closing mark off the kind: "line -->" becomes "line". Anything after the
            // first space in the mark is ignored.
            kind = kind.substr(0, kind.find(' '));
            examples.push_back({kind, number, {}});
            inside = true;
        } else if (line.rfind("<!-- end -->", 0) == 0) {
            // Text up to the next opening mark is ordinary prose and is dropped. An opening mark
            // met before this one simply starts a new example.
            inside = false;
        } else if (inside && line.rfind("```", 0) != 0) {
            examples.back().lines.push_back(line);
        }
    }
    return examples;
}

// Reads the guide on the first call and keeps the result for the whole run. The vector is not
// changed afterwards, which is what keeps the pointers handed out by examples_of valid.
const std::vector<Example>& examples() {
    static const std::vector<Example> all = read_examples();
    return all;
}

// Gives pointers into the list that examples() keeps, in the order of the guide. A kind that isn't
// there gives an empty vector, and a loop over it checks nothing.
std::vector<const Example*> examples_of(const std::string& kind) {
    std::vector<const Example*> found;
    for (const Example& e : examples())
        if (e.kind == kind) found.push_back(&e);
    return found;
}

// Strips blanks and tabs at both ends; a string of nothing else becomes empty. Other white space,
// such as a carriage return, stays.
std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// A "#" outside double quotes starts a comment.
std::string strip_comment(const std::string& s) {
    // Flips at each double quote, so a "#" within quoted text survives. There is no escape for a
    // quote, which matches how parse_bytes reads quoted text.
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') quoted = !quoted;
        if (s[i] == '#' && !quoted) return s.substr(0, i);
    }
    return s;
}

// "key: value" lines in order; a line that starts with blanks continues the value before it.
std::vector<std::pair<std::string, std::string>> key_values(const Example& e) {
    // A vector of pairs and not a map, because keys such as "line", "text" and "tag" come several
    // times and their order matters.
    std::vector<std::pair<std::string, std::string>> kv;
    for (const std::string& raw : e.lines) {
        std::string line = strip_comment(raw);
        // Comes after the comment is removed, so a line holding just a comment is skipped too,
        // even an indented one that would otherwise count as a continuation.
        if (trim(line).empty()) continue;
        if (line[0] == ' ' || line[0] == '\t') {
            // A continuation loses its indentation and is joined with one space. That suits byte
            // lists, where "41 42" continued by "43" reads as "41 42 43".
            if (kv.empty()) ADD_FAILURE() << "continuation without a key: " << raw;
            else kv.back().second += " " + trim(line);
            continue;
        }
        // Splits at the first colon, so a value may itself contain colons, as quoted text can.
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            ADD_FAILURE() << "not a key: value line: " << raw;
            continue;
        }
        kv.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return kv;
}

// For keys that come once. When a key is repeated the last value wins, so repeated keys have to be
// read with values_of.
std::map<std::string, std::string> key_map(const Example& e) {
    std::map<std::string, std::string> m;
    for (auto& [k, v] : key_values(e)) m[k] = v;
    return m;
}

// Collects the values of a repeated key in the order of the guide; the tests index the result by
// position. An absent key gives an empty vector.
std::vector<std::string> values_of(const Example& e, const std::string& key) {
    std::vector<std::string> out;
    for (auto& [k, v] : key_values(e))
        if (k == key) out.push_back(v);
    return out;
}

// The rows of a markdown table below its separator row, as trimmed cells.
std::vector<std::vector<std::string>> table_rows(const Example& e) {
    // Rows count from the separator on, so the column titles above it don't end up as data. Lines
    // that don't begin with a bar are passed over.
    std::vector<std::vector<std::string>> rows;
    bool past_separator = false;
    for (const std::string& line : e.lines) {
        std::string t = trim(line);
        if (t.empty() || t[0] != '|') continue;
        // The dashes must follow the first bar directly. With a blank between them the separator
        // would not be recognised and no row would be returned, which is why some tests ask for a
        // least number of rows.
        if (t.rfind("|---", 0) == 0) {
            past_separator = true;
            continue;
        }
        if (!past_separator) continue;
        std::vector<std::string> cells;
        // Drops the leading bar so that no empty first cell appears. The closing bar adds none
        // either: "| 1 | 2 |" gives the two cells "1" and "2", because getline finds nothing after
        // the last bar.
        std::stringstream ss(t.substr(1));
        std::string cell;
        while (std::getline(ss, cell, '|')) cells.push_back(trim(cell));
        rows.push_back(cells);
    }
    return rows;
}

// Requires the whole string to be a number: "12G" records a failure and still returns 0x12. A
// string without a leading number makes std::stoul throw, which ends the test with an exception.
unsigned long hex_value(const std::string& s) {
    std::size_t used = 0;
    unsigned long v = std::stoul(s, &used, 16);
    if (used != s.size()) ADD_FAILURE() << "not a hex number: " << s;
    return v;
}

// The decimal twin of hex_value, with the same handling of leftovers. Which of the two reads a
// field matters: "10" is 16 there and 10 here.
unsigned long dec_value(const std::string& s) {
    std::size_t used = 0;
    unsigned long v = std::stoul(s, &used, 10);
    if (used != s.size()) ADD_FAILURE() << "not a decimal number: " << s;
    return v;
}

// The guide's byte notation: hex bytes, "ASCII text", XX*N, (XX YY ...)*N, or "(no bytes)".
Bytes parse_bytes(const std::string& spec) {
    // Collects the result as the notation is read from left to right. On a malformed item a
    // failure is recorded and the bytes read so far are returned.
    Bytes out;
    std::size_t i = 0;
    // Reads an optional "*N" at the given position and moves the position past it; without one the
    // count is 1. In "00*4" it starts at the star and returns 4. The star must follow directly,
    // since after a blank it would be taken for a bad byte.
    auto repeat_count = [&](std::size_t& at) -> unsigned long {
        if (at < spec.size() && spec[at] == '*') {
            std::size_t start = ++at;
            while (at < spec.size() && std::isdigit(static_cast<unsigned char>(spec[at]))) ++at;
            return dec_value(spec.substr(start, at - start));
        }
        return 1;
    };
    while (i < spec.size()) {
        char c = spec[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (spec.compare(i, 10, "(no bytes)") == 0) {
            // This case has to be tested before the plain "(" below, or the words would be read as
            // a group of hex bytes and fail.
            i += 10;
        } else if (c == '"') {
            // Quoted text runs to the next quote, without escapes, and takes no repeat count of
            // its own. To repeat text, put it in a group: ("AB")*3 gives ABABAB.
            std::size_t end = spec.find('"', i + 1);
            if (end == std::string::npos) {
                ADD_FAILURE() << "unterminated text in " << spec;
                return out;
            }
            out += spec.substr(i + 1, end - i - 1);
            i = end + 1;
        } else if (c == '(') {
            // The first ")" ends the group, so groups can't be nested and quoted text within one
            // can't contain a ")".
            std::size_t end = spec.find(')', i);
            if (end == std::string::npos) {
                ADD_FAILURE() << "unterminated group in " << spec;
                return out;
            }
            // The inside of a group uses the same notation, so it is read by a recursive call. (41
            // 42)*2 yields 41 42 41 42.
            Bytes group = parse_bytes(spec.substr(i + 1, end - i - 1));
            i = end + 1;
            unsigned long n = repeat_count(i);
            for (unsigned long k = 0; k < n; ++k) out += group;
        } else {
            std::size_t start = i;
            while (i < spec.size() && std::isxdigit(static_cast<unsigned char>(spec[i]))) ++i;
            // Exactly two hex digits make a byte. A run such as "4142" is refused instead of being
            // split, so bytes need a blank or another item between them.
            if (i - start != 2) {
                ADD_FAILURE() << "bad byte at '" << spec.substr(start) << "'";
                return out;
            }
            char byte = static_cast<char>(hex_value(spec.substr(start, 2)));
            unsigned long n = repeat_count(i);
            out.append(n, byte);
        }
    }
    return out;
}

// Lets a failed comparison show the bytes, many of which aren't printable. The loop variable is
// unsigned because a negative char would be widened and print as FFFFFFxx, too long for the buffer
// of two digits, a blank and the terminator.
std::string hex_dump(const Bytes& b) {
    std::string s;
    char buf[4];
    for (unsigned char c : b) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        s += buf;
    }
    return s;
}

// "A-B" or "A" with the guide's en dash or a hyphen, as two numbers.
std::pair<unsigned long, unsigned long> span(const std::string& cell, unsigned long (*value)(const std::string&)) {
    // The en dash is three bytes in UTF-8, hence dash.size() when stepping over it. A cell without
    // a dash is a span of one, both ends equal. The caller passes dec_value or hex_value, so one
    // function serves digit numbers and byte codes.
    for (const std::string& dash : {std::string("\xE2\x80\x93"), std::string("-")}) {
        std::size_t at = cell.find(dash);
        if (at != std::string::npos)
            return {value(trim(cell.substr(0, at))), value(trim(cell.substr(at + dash.size())))};
    }
    return {value(cell), value(cell)};
}

// Uses EXPECT and not ASSERT because the function returns a value, and GoogleTest's fatal
// assertions need a void function. After a wrong length the caller goes on with the text as it is.
std::string text_of(const std::string& quoted) {
    Bytes b = parse_bytes(quoted);
    EXPECT_EQ(b.size(), 72U) << "a line text is 72 characters: " << quoted;
    return b;
}

// An encoded line with its room: four characters of tag, the 72 of the payload from offset 4, then
// the line's end. It starts zeroed, so a payload shorter than 72 bytes is followed by zeros.
struct Line {
    char bytes[line_buffer_size] = {};
};

// Puts the text in place first and then encodes, as encode_line works on the buffer it is given
// and needs the payload there. Text beyond 72 characters is cut off so that it can't overrun the
// payload.
Line text_line(const std::string& text, std::uint16_t sequence) {
    Line l;
    std::memcpy(l.bytes + 4, text.data(), std::min<std::size_t>(text.size(), 72));
    encode_line(LINE_TEXT, l.bytes, sequence);
    return l;
}

// The same steps as text_line in data mode. The mode matters to the result, so a payload has to be
// encoded and decoded with the same one.
Line data_line(const Bytes& block, std::uint16_t sequence) {
    Line l;
    std::memcpy(l.bytes + 4, block.data(), std::min<std::size_t>(block.size(), 72));
    encode_line(LINE_DATA, l.bytes, sequence);
    return l;
}

// Takes the line by its length and not as a C string, since a payload may contain zero bytes.
Bytes line_bytes(const Line& l) { return Bytes(l.bytes, line_length); }

// Builds the header fields from an example's keys. "name", "file_time" and "lines_per_part" must
// be present, as kv.at throws without them; the others keep the defaults of PartHeader when
// absent.
PartHeader header_of(const std::map<std::string, std::string>& kv) {
    PartHeader h;
    std::snprintf(h.name, sizeof h.name, "%s", kv.at("name").c_str());
    h.file_time = static_cast<std::uint32_t>(hex_value(kv.at("file_time")));
    if (kv.count("file_size")) h.file_size = static_cast<std::uint32_t>(dec_value(kv.at("file_size")));
    if (kv.count("part")) {
        // Part number and count are hexadecimal, unlike lines_per_part: "0A/10" means part 10 of
        // 16.
        auto slash = kv.at("part").find('/');
        h.part_number = static_cast<std::uint16_t>(hex_value(kv.at("part").substr(0, slash)));
        h.part_count = static_cast<std::uint16_t>(hex_value(kv.at("part").substr(slash + 1)));
    }
    h.lines_per_part = static_cast<std::uint16_t>(dec_value(kv.at("lines_per_part")));
    if (kv.count("base_block")) h.base_block = static_cast<std::uint32_t>(hex_value(kv.at("base_block")));
    if (kv.count("encode_time")) h.encode_time = static_cast<std::uint32_t>(hex_value(kv.at("encode_time")));
    return h;
}

// The layout fills exactly 72 characters, so the string is built with an explicit length and not
// from a terminated buffer.
std::string format_header(const PartHeader& h, const char* kind) {
    char text[72];
    format_header_text(text, h, kind);
    return std::string(text, 72);
}

std::string format_trailer(const std::string& name, std::uint32_t encode_time) {
    char text[72];
    format_trailer_text(text, name.c_str(), encode_time);
    return std::string(text, 72);
}

// Runs the body that follows once for each example of the kind. The trace is declared in the if's
// initialiser, so it lives as long as the body, and each failure inside names the example's line
// in the guide. With no example of the kind the body doesn't run at all.
#define FOR_EACH_EXAMPLE(kind, e)               \
    for (const Example* e : examples_of(kind)) \
        if (SCOPED_TRACE(std::string("docs/format.md:") + std::to_string(e->line_number)); true)

TEST(FormatGuide, EveryExampleIsOfAKindThatIsChecked) {
    // An example of an unknown kind, or a kind that lost its examples, would go unchecked.
    const std::set<std::string> kinds = {"crc-table", "crc-values", "alphabet",    "not-digits",  "line",
                                         "damaged",   "part-names", "header",      "dos-time",    "trailer",
                                         "part-file", "correction", "request-counts", "request-file",
                                         "crc64-values", "check-line", "parity-part", "name-lines"};
    // Must come first and stop the test: a missing guide would otherwise look like a guide without
    // examples, and the failure would say nothing about the path.
    ASSERT_TRUE(std::filesystem::exists(guide_path())) << guide_path();
    std::set<std::string> seen;
    for (const Example& e : examples()) {
        EXPECT_TRUE(kinds.count(e.kind)) << "docs/format.md:" << e.line_number << ": unknown kind " << e.kind;
        EXPECT_FALSE(e.lines.empty()) << "docs/format.md:" << e.line_number << ": empty example";
        seen.insert(e.kind);
    }
    // Compares both ways. The loop above catches kinds nobody checks; this catches kinds that
    // vanished, whose tests would pass without doing anything. A new kind of example has to be
    // added to the list as well as given a test.
    EXPECT_EQ(seen, kinds);
}

TEST(FormatGuide, CheckCodeTableAndValues) {
    FOR_EACH_EXAMPLE("crc-table", e) {
        auto rows = table_rows(*e);
        // A floor on the number of rows, so that a table that no longer parses fails here and
        // doesn't pass as an empty loop.
        EXPECT_GE(rows.size(), 3U);
        for (auto& row : rows) EXPECT_EQ(crc13_table[hex_value(row[0])], hex_value(row[1])) << "index " << row[0];
    }
    FOR_EACH_EXAMPLE("crc-values", e) {
        auto rows = table_rows(*e);
        EXPECT_GE(rows.size(), 3U);
        for (auto& row : rows) {
            Bytes input = parse_bytes(row[0]);
            EXPECT_EQ(crc13(reinterpret_cast<const unsigned char*>(input.data()), input.size()), hex_value(row[1]))
                << row[0];
        }
    }
}

TEST(FormatGuide, SixtyFourBitCheckValues) {
    FOR_EACH_EXAMPLE("crc64-values", e) {
        auto rows = table_rows(*e);
        EXPECT_GE(rows.size(), 3U);
        for (auto& row : rows) {
            Bytes input = parse_bytes(row[0]);
            const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
            // Both implementations are held to the guide's value, not just to each other.
            // std::stoull is used because unsigned long, which hex_value returns, may have only 32
            // bits.
            EXPECT_EQ(crc64(bytes, input.size()), std::stoull(row[1], nullptr, 16)) << row[0];
            EXPECT_EQ(crc64_portable(bytes, input.size()), std::stoull(row[1], nullptr, 16)) << row[0];
        }
    }
}

TEST(FormatGuide, DigitAlphabetRunsAndTheBytesOutsideIt) {
    FOR_EACH_EXAMPLE("alphabet", e) {
        // Starts at -1 so that a digit listed twice and a digit never listed both show up: the
        // first in the loop, the second in the final comparison with digit_alphabet.
        std::vector<int> from_guide(216, -1);
        for (auto& row : table_rows(*e)) {
            auto [first_digit, last_digit] = span(row[0], dec_value);
            auto [first_code, last_code] = span(row[1], hex_value);
            // A run must have as many codes as digits, since digit d gets the code first_code + (d
            // - first_digit). A run of digits 10-14 starting at code 50 hex would have to end at
            // 54.
            ASSERT_EQ(last_digit - first_digit, last_code - first_code) << row[0] << " | " << row[1];
            for (unsigned long d = first_digit; d <= last_digit; ++d) {
                // Guards the indexing on the next lines, so it has to stop the test and not merely
                // record a failure.
                ASSERT_LT(d, 216U);
                EXPECT_EQ(from_guide[d], -1) << "digit " << d << " listed twice";
                from_guide[d] = static_cast<int>(first_code + (d - first_digit));
            }
        }
        for (unsigned d = 0; d < 216; ++d) EXPECT_EQ(from_guide[d], digit_alphabet[d]) << "digit " << d;
    }
    FOR_EACH_EXAMPLE("not-digits", e) {
        std::set<unsigned> outside;
        std::stringstream ss(e->lines.at(0));
        std::string item;
        while (ss >> item) {
            auto [first, last] = span(item, hex_value);
            for (unsigned long c = first; c <= last; ++c) outside.insert(static_cast<unsigned>(c));
        }
        // The 256 byte values less the 216 digits leave 40.
        EXPECT_EQ(outside.size(), 40U);
        // Checks each byte value in both directions: those listed must be refused by digit_value,
        // and those not listed must be digits.
        for (unsigned c = 0; c < 256; ++c)
            EXPECT_EQ(digit_value[c] == not_a_digit, outside.count(c) == 1) << "byte " << c;
    }
}

TEST(FormatGuide, LinesEncodeAndDecodeAsShown) {
    FOR_EACH_EXAMPLE("line", e) {
        auto kv = key_map(*e);
        const LineMode mode = kv.at("mode") == "data" ? LINE_DATA : LINE_TEXT;
        const Bytes payload = parse_bytes(kv.at("payload"));
        const auto sequence = static_cast<std::uint16_t>(dec_value(kv.at("sequence")));
        ASSERT_EQ(payload.size(), 72U);
        // The check value covers the 72 payload bytes alone; the sequence number is not part of
        // it.
        EXPECT_EQ(crc13(reinterpret_cast<const unsigned char*>(payload.data()), 72), hex_value(kv.at("check")));

        // Encodes the payload and compares the whole line with the guide, then decodes that same
        // buffer. Decoding must return the sequence, and the payload must still be what went in.
        Line l = mode == LINE_DATA ? data_line(payload, sequence) : text_line(payload, sequence);
        EXPECT_EQ(hex_dump(line_bytes(l)), hex_dump(parse_bytes(kv.at("line"))));
        EXPECT_EQ(decode_line(mode, l.bytes), sequence);
        EXPECT_EQ(Bytes(l.bytes + 4, 72), payload);
    }
    FOR_EACH_EXAMPLE("damaged", e) {
        auto kv = key_map(*e);
        const LineMode mode = kv.at("mode") == "data" ? LINE_DATA : LINE_TEXT;
        Bytes sound = parse_bytes(kv.at("line"));
        // Must hold before the copy below: 4 characters of tag, 72 of payload and the newline.
        ASSERT_EQ(sound.size(), 77U);
        const std::string& change = kv.at("change");
        // The change is written as "offset = byte", the offset in decimal and the byte in hex. "10
        // = 41" puts 41 hex at offset 10 of the line, which is offset 6 of the payload.
        const std::size_t at = dec_value(trim(change.substr(0, change.find('='))));
        const char to = static_cast<char>(hex_value(trim(change.substr(change.find('=') + 1))));
        // Offsets 0 to 75 cover the tag and the payload. The newline at 76 is left alone.
        ASSERT_LT(at, 76U);
        ASSERT_NE(sound[at], to) << "the change must change something";
        Line l;
        std::memcpy(l.bytes, sound.data(), sound.size());
        l.bytes[at] = to;
        // The guide states what decode_line returns for the damaged line, and that exact value is
        // compared, not just that it differs from the sound line's sequence.
        EXPECT_EQ(decode_line(mode, l.bytes), dec_value(kv.at("reads")));
    }
}

TEST(FormatGuide, PartNames) {
    FOR_EACH_EXAMPLE("part-names", e) {
        for (auto& row : table_rows(*e)) {
            char name[name_capacity];
            // The columns are the base name, the letter of the kind, the part number in decimal
            // and the expected file name. Just the first character of the second cell is used.
            format_part_name(name, row[0].c_str(), row[1].at(0), static_cast<unsigned>(dec_value(row[2])));
            EXPECT_EQ(std::string(name), row[3]);
        }
    }
}

TEST(FormatGuide, HeaderAndTrailerLines) {
    FOR_EACH_EXAMPLE("header", e) {
        auto kv = key_map(*e);
        const PartHeader h = header_of(kv);
        const std::string text = text_of(kv.at("text"));
        EXPECT_EQ(format_header(h, kv.at("kind").c_str()), text);
        EXPECT_EQ(hex_dump(Bytes(text_line(text, header_sequence).bytes, 4)), hex_dump(parse_bytes(kv.at("tag"))));

        PartHeader read;
        // The parser has to report 8, and the eight members are then compared one by one with
        // those the text was made from.
        EXPECT_EQ(parse_header_text(text.data(), text.size(), read), 8);
        EXPECT_STREQ(read.name, h.name);
        EXPECT_EQ(read.file_time, h.file_time);
        EXPECT_EQ(read.file_size, h.file_size);
        EXPECT_EQ(read.part_number, h.part_number);
        EXPECT_EQ(read.part_count, h.part_count);
        EXPECT_EQ(read.lines_per_part, h.lines_per_part);
        EXPECT_EQ(read.base_block, h.base_block);
        EXPECT_EQ(read.encode_time, h.encode_time);
    }
    FOR_EACH_EXAMPLE("trailer", e) {
        auto kv = key_map(*e);
        const std::string text = text_of(kv.at("text"));
        EXPECT_EQ(format_trailer(kv.at("name"), static_cast<std::uint32_t>(hex_value(kv.at("encode_time")))), text);
        Line l = text_line(text, static_cast<std::uint16_t>(dec_value(kv.at("sequence"))));
        EXPECT_EQ(hex_dump(Bytes(l.bytes, 4)), hex_dump(parse_bytes(kv.at("tag"))));
        EXPECT_TRUE(is_trailer_line(l.bytes));
    }
}

// The check line of one part of the guide's source: its values computed here from the source, its
// text and tag as the guide shows them, and the text read back.
TEST(FormatGuide, CheckLine) {
    FOR_EACH_EXAMPLE("check-line", e) {
        auto kv = key_map(*e);
        const Bytes source = parse_bytes(kv.at("source"));
        const std::size_t lines_per_part = dec_value(kv.at("lines_per_part"));
        const std::size_t part = dec_value(kv.at("part"));
        // Rounds up, so a last block that isn't full still counts: 500 bytes are 571 / 72 = 7
        // blocks.
        const std::size_t blocks = (source.size() + 71) / 72;
        // Parts count from 1 and blocks from 0. With 4 lines per part, part 2 begins at block 4.
        const std::size_t first = (part - 1) * lines_per_part;
        ASSERT_LT(first, blocks);
        // The last part may hold fewer blocks than the others: of 7 blocks at 4 per part, part 2
        // has 3.
        const std::size_t count = std::min(lines_per_part, blocks - first);
        const auto* bytes = reinterpret_cast<const unsigned char*>(source.data());

        PartCheck check;
        check.encode_time = static_cast<std::uint32_t>(hex_value(kv.at("encode_time")));
        check.first_block = static_cast<std::uint32_t>(first);
        check.block_count = static_cast<std::uint16_t>(count);
        // The check ends with the source and not with the last block, so filler is left out. For
        // 500 bytes, first block 4 and 3 blocks, the end is min(500, 504) = 500 and the start 288,
        // which leaves 212 bytes.
        check.part_check = crc64(bytes + 72 * first, std::min(source.size(), 72 * (first + count)) - 72 * first);
        check.file_check = crc64(bytes, source.size());
        char text[72];
        format_check_text(text, check);
        EXPECT_EQ(std::string(text, 72), text_of(kv.at("text")));
        Line l = text_line(std::string(text, 72), check_sequence);
        EXPECT_EQ(hex_dump(Bytes(l.bytes, 4)), hex_dump(parse_bytes(kv.at("tag"))));
        // Check lines and trailers are both text lines, so a check line must not pass for a
        // trailer.
        EXPECT_FALSE(is_trailer_line(l.bytes));

        PartCheck read;
        ASSERT_TRUE(read_check_line(l.bytes, line_length, read));
        EXPECT_EQ(read.part_check, check.part_check);
        EXPECT_EQ(read.file_check, check.file_check);
        EXPECT_EQ(read.block_count, check.block_count);
    }
}

TEST(FormatGuide, DosTimeStamps) {
    FOR_EACH_EXAMPLE("dos-time", e) {
        for (auto& row : table_rows(*e)) {
            const auto packed = static_cast<std::uint32_t>(hex_value(row[0]));
            std::time_t t = unix_from_dos_time(packed);
            std::tm local{};
            // The guide's time is compared in the local zone, so unix_from_dos_time has to take
            // the packed value as local time for a row to match. The packed value must also come
            // back unchanged.
            localtime_r(&t, &local);
            char shown[32];
            std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S", &local);
            EXPECT_EQ(std::string(shown), row[1]) << row[0];
            EXPECT_EQ(dos_time_from_unix(t), packed) << row[0];
        }
    }
}

// The lines of a one-part primary sequence as the guide's inputs make them.
struct PartExample {
    Bytes source;
    PartHeader header;
    std::string part_name;
    std::vector<Bytes> listed;  // the lines the guide shows
};

// Turns the example's keys into everything the two part-file tests need. The size comes from the
// source itself and the part is set to 1 of 1, so the guide needn't repeat them and any such keys
// are overridden.
PartExample part_example(const Example& e) {
    auto kv = key_map(e);
    PartExample p;
    p.source = parse_bytes(kv.at("source"));
    p.header = header_of(kv);
    p.header.file_size = static_cast<std::uint32_t>(p.source.size());
    p.header.part_number = 1;
    p.header.part_count = 1;
    // The part is named after the text before the first dot: "DEMO.BIN" gives "DEMO". A name
    // without a dot is used whole.
    std::string base = kv.at("name").substr(0, kv.at("name").find('.'));
    char name[name_capacity];
    format_part_name(name, base.c_str(), 'L', 1);
    p.part_name = name;
    for (const std::string& v : values_of(e, "line")) p.listed.push_back(parse_bytes(v));
    return p;
}

// The check line of a one-part sequence: the part's blocks are the whole file.
std::string check_text(const PartExample& p, std::uint32_t encode_time) {
    PartCheck check;
    // The time is a parameter and not taken from the example's header, because the test that runs
    // the program must put in the time of that run.
    check.encode_time = encode_time;
    check.block_count = static_cast<std::uint16_t>((p.source.size() + 71) / 72);
    check.part_check = check.file_check = crc64(reinterpret_cast<const unsigned char*>(p.source.data()), p.source.size());
    char text[72];
    format_check_text(text, check);
    return std::string(text, 72);
}

TEST(FormatGuide, WholePartFileFromTheLineLayouts) {
    FOR_EACH_EXAMPLE("part-file", e) {
        PartExample p = part_example(*e);
        const std::size_t blocks = (p.source.size() + 71) / 72;
        ASSERT_EQ(p.source.size() % 72, 0U) << "the example keeps to whole blocks, so no filler is shown";
        ASSERT_LE(blocks, p.header.lines_per_part) << "the example is one part";
        // Fixes the layout that the indices below rely on. With two blocks there are seven lines:
        // header at 0, data at 1 and 2, trailer at 3, check line at 4, its copy at 5 and the
        // header's copy at 6.
        ASSERT_EQ(p.listed.size(), blocks + 5);  // header, data lines, trailer, check line, the copies

        EXPECT_EQ(hex_dump(p.listed[0]), hex_dump(line_bytes(text_line(format_header(p.header, "ORG"), header_sequence))));
        for (std::size_t b = 0; b < blocks; ++b)
            EXPECT_EQ(hex_dump(p.listed[1 + b]),
                      hex_dump(line_bytes(data_line(p.source.substr(72 * b, 72), static_cast<std::uint16_t>(b)))))
                << "block " << b;
        // Data lines are numbered from 0, so the trailer's sequence, the next number, equals the
        // count of blocks.
        EXPECT_EQ(hex_dump(p.listed[blocks + 1]),
                  hex_dump(line_bytes(text_line(format_trailer(p.part_name, p.header.encode_time),
                                                static_cast<std::uint16_t>(blocks)))));
        const Bytes check = line_bytes(text_line(check_text(p, p.header.encode_time), check_sequence));
        EXPECT_EQ(hex_dump(p.listed[blocks + 2]), hex_dump(check));
        EXPECT_EQ(hex_dump(p.listed[blocks + 3]), hex_dump(check));
        EXPECT_EQ(hex_dump(p.listed[blocks + 4]),
                  hex_dump(line_bytes(text_line(format_header(p.header, "ORG"), header_copy_sequence))));
    }
}

// The same example through the program: with the source's time stamp set to the guide's, every
// character of the part is the guide's but the encoding time, which is the time of the run.
TEST(FormatGuide, WholePartFileAsTheProgramWritesIt) {
    FOR_EACH_EXAMPLE("part-file", e) {
        PartExample p = part_example(*e);
        test::TempDir dir;
        dir.write(p.header.name, p.source);
        const std::time_t stamp = unix_from_dos_time(p.header.file_time);
        // Sets access and modification time alike, before the program runs, because the header it
        // writes carries the source's time stamp.
        utimbuf times{stamp, stamp};
        ASSERT_EQ(::utime((dir / p.header.name).c_str(), &times), 0);

        test::RunResult run = test::run_vornix(dir.path(), {p.header.name});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::vector<std::string> written = test::lines_of(dir.read(p.part_name));
        // The indices below are worked out from this size, so a wrong count has to end the test
        // here.
        ASSERT_EQ(written.size(), p.listed.size());

        // The header and the trailer carry the time of this run at offsets 64-71 and 28-35.
        PartHeader actual;
        ASSERT_EQ(parse_header_text(written[0].data() + 4, 72, actual), 8);
        PartHeader expected = p.header;
        // The time of the run is read from the header once and put into each expected line that
        // carries it. The trailer and the check line must therefore show the same time as the
        // header.
        expected.encode_time = actual.encode_time;
        // Skips the tag, which depends on the text and so on the time of the run. The tag is
        // checked on its own by decoding the line.
        EXPECT_EQ(written[0].substr(4), format_header(expected, "ORG") + "\n");
        std::string header = written[0];
        EXPECT_EQ(decode_line(LINE_TEXT, header.data()), header_sequence);

        const std::size_t end = written.size() - 2;  // the copies after the last line
        // For two blocks there are seven lines and end is 5, so i takes 1 and 2. Data lines hold
        // no time and can be compared with the guide whole, tag included.
        for (std::size_t i = 1; i + 2 < end; ++i)
            EXPECT_EQ(hex_dump(written[i]), hex_dump(p.listed[i])) << "data line " << i - 1;

        EXPECT_EQ(written[end - 2].substr(4), format_trailer(p.part_name, actual.encode_time) + "\n");
        std::string trailer = written[end - 2];
        EXPECT_EQ(decode_line(LINE_TEXT, trailer.data()), end - 3);
        EXPECT_EQ(written[end - 1], line_bytes(text_line(check_text(p, actual.encode_time), check_sequence)));
        EXPECT_EQ(written[end], written[end - 1]);
        EXPECT_EQ(written[end + 1], line_bytes(text_line(format_header(expected, "ORG"), header_copy_sequence)));
    }
}

// A parity part as the program writes it: the guide's header fields, every data line at its offset
// with the payload shown, the trailer and a check line of its blocks.
TEST(FormatGuide, ParityPartAsTheProgramWritesIt) {
    FOR_EACH_EXAMPLE("parity-part", e) {
        auto kv = key_map(*e);
        const Bytes source = parse_bytes(kv.at("source"));
        PartHeader expected = header_of(kv);
        expected.file_size = static_cast<std::uint32_t>(source.size());
        // One payload stands for all lines: the example's source is chosen so that each parity
        // line comes out the same.
        const Bytes payload = parse_bytes(kv.at("payload"));
        // The trailer's sequence is also the number of data lines in the part, so this one key
        // gives both.
        const auto lines = static_cast<std::uint16_t>(dec_value(kv.at("trailer")));
        test::TempDir dir;
        dir.write(expected.name, source);
        const std::time_t stamp = unix_from_dos_time(expected.file_time);
        utimbuf times{stamp, stamp};
        ASSERT_EQ(::utime((dir / expected.name).c_str(), &times), 0);
        test::RunResult run = test::run_vornix(
            dir.path(), {expected.name, "-s", kv.at("lines_per_part"), "-p", kv.at("parity_parts")});
        ASSERT_EQ(run.exit_code, 0) << run.err;

        std::string base = std::string(expected.name).substr(0, std::string(expected.name).find('.'));
        char name[name_capacity];
        format_part_name(name, base.c_str(), 'P', expected.part_number);
        std::vector<std::string> written = test::lines_of(dir.read(name));
        // Header, data lines, trailer and check line. Unlike a primary part, this one has no
        // copies after its check line.
        ASSERT_EQ(written.size(), lines + 3U);
        PartHeader actual;
        ASSERT_EQ(parse_header_text(written[0].data() + 4, 72, actual), 8);
        expected.encode_time = actual.encode_time;
        EXPECT_EQ(written[0].substr(4), format_header(expected, "PAR") + "\n");
        // A parity part's header has a sequence number of its own, which tells it from the header
        // of a primary part even before the kind is read.
        EXPECT_EQ(decode_line(LINE_TEXT, written[0].data()), parity_part_header_sequence);
        for (std::uint16_t i = 0; i < lines; ++i)
            EXPECT_EQ(hex_dump(written[1 + i]), hex_dump(line_bytes(data_line(payload, i)))) << "line " << i;
        EXPECT_EQ(written[lines + 1U].substr(4), format_trailer(name, actual.encode_time) + "\n");
        EXPECT_EQ(decode_line(LINE_TEXT, written[lines + 1U].data()), lines);
        PartCheck check;
        ASSERT_TRUE(read_check_line(written[lines + 2U].data(), line_length, check));
        // The part's check value is taken over the parity payloads as written, while the file's is
        // taken over the original source.
        Bytes all;
        for (std::uint16_t i = 0; i < lines; ++i) all += payload;
        EXPECT_EQ(check.first_block, expected.base_block);
        EXPECT_EQ(check.block_count, lines);
        EXPECT_EQ(check.part_check, crc64(reinterpret_cast<const unsigned char*>(all.data()), all.size()));
        EXPECT_EQ(check.file_check, crc64(reinterpret_cast<const unsigned char*>(source.data()), source.size()));
    }
}

TEST(FormatGuide, RequestLineCounts) {
    FOR_EACH_EXAMPLE("request-counts", e) {
        for (auto& row : table_rows(*e)) {
            const int ranges = static_cast<int>(dec_value(row[0]));
            const int lines = range_line_count(ranges);
            EXPECT_EQ(lines, static_cast<int>(dec_value(row[1]))) << ranges << " ranges";
            // Each range line takes up five sequence numbers, so the closing lines come after
            // those: two range lines give "11 12".
            EXPECT_EQ(std::to_string(5 * lines + 1) + " " + std::to_string(5 * lines + 2), row[2]) << ranges << " ranges";
            // Joins the copies' sequence numbers with single blanks, the way the table's last cell
            // lists them.
            std::string copies;
            for (int i = 0; i < lines; ++i) copies += (i ? " " : "") + std::to_string(range_copy_sequence(lines, i));
            EXPECT_EQ(copies, row[3]) << ranges << " ranges";
        }
    }
}

// Holds two times that must not be mixed up: header.encode_time is when the request was made,
// while encode_time is that of the parts it asks about.
struct RequestExample {
    PartHeader header;
    std::uint32_t encode_time = 0;
    std::vector<BlockRange> ranges;
    std::vector<Bytes> listed;
};

RequestExample request_example(const Example& e) {
    auto kv = key_map(e);
    RequestExample r;
    r.header = header_of(kv);
    r.header.part_number = 1;
    r.header.part_count = 1;
    // Replaces the value header_of took from the "encode_time" key. That value is kept apart on
    // the next line, for the second closing line.
    r.header.encode_time = static_cast<std::uint32_t>(hex_value(kv.at("request_time")));
    r.encode_time = static_cast<std::uint32_t>(hex_value(kv.at("encode_time")));
    std::stringstream ss(kv.at("ranges"));
    std::string item;
    while (ss >> item) {
        // Block numbers are hexadecimal, and a single number is a range of one: "A-C 1F" gives 10
        // to 12 and 31 to 31.
        auto [first, last] = span(item, hex_value);
        r.ranges.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)});
    }
    // In a request's header this field carries the number of ranges and not a block number.
    r.header.base_block = static_cast<std::uint32_t>(r.ranges.size());
    for (const std::string& v : values_of(e, "line")) r.listed.push_back(parse_bytes(v));
    return r;
}

TEST(FormatGuide, WholeRequestFileFromTheLineLayouts) {
    FOR_EACH_EXAMPLE("request-file", e) {
        RequestExample r = request_example(*e);
        const int count = static_cast<int>(r.ranges.size());
        const int range_lines = range_line_count(count);
        std::vector<Bytes> expected;
        expected.push_back(line_bytes(text_line(format_header(r.header, "ERQ"), header_sequence)));
        for (int i = 0; i < range_lines; ++i) {
            char text[72];
            // Up to five ranges go on a line and the last line takes what is left: seven ranges
            // are written as 5 and 2.
            format_range_text(text, r.ranges.data() + 5 * i, std::min(5, count - 5 * i));
            expected.push_back(line_bytes(text_line(std::string(text, 72), static_cast<std::uint16_t>(i))));
        }
        // Used for both closing lines. That works because the first text is copied into a string
        // before the second call overwrites the buffer.
        char closing[72];
        format_request_closing1(closing, r.header.name);
        expected.push_back(line_bytes(text_line(std::string(closing, 72), static_cast<std::uint16_t>(5 * range_lines + 1))));
        format_request_closing2(closing, r.header.name, r.encode_time);
        expected.push_back(line_bytes(text_line(std::string(closing, 72), static_cast<std::uint16_t>(5 * range_lines + 2))));
        expected.push_back(line_bytes(text_line(format_header(r.header, "ERQ"), header_copy_sequence)));
        // The copies have the same text as the first set but their own sequence numbers, so their
        // tags differ and they can't be made by repeating the lines above.
        for (int i = 0; i < range_lines; ++i) {
            char text[72];
            format_range_text(text, r.ranges.data() + 5 * i, std::min(5, count - 5 * i));
            expected.push_back(line_bytes(text_line(std::string(text, 72), static_cast<std::uint16_t>(range_copy_sequence(range_lines, i)))));
        }

        ASSERT_EQ(r.listed.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(hex_dump(r.listed[i]), hex_dump(expected[i])) << "line " << i;
        // And the reader's side: each listed pair reads back as its range.
        for (int i = 0; i < count; ++i) {
            const Bytes& line = r.listed[1 + i / 5];
            std::uint32_t first = 0, last = 0;
            const std::size_t at = 4 + 14 * static_cast<std::size_t>(i % 5);
            ASSERT_TRUE(parse_range_pair(line.data() + at, 76 - at, first, last));
            EXPECT_EQ(first, r.ranges[i].first);
            EXPECT_EQ(last, r.ranges[i].last);
        }
    }
}

// The guide's request, served by the program, gives the guide's correction part.
TEST(FormatGuide, CorrectionPartAsTheProgramServesTheRequest) {
    auto requests = examples_of("request-file");
    auto corrections = examples_of("correction");
    // The two examples belong together, the correction answering the request, so there must be
    // exactly one of each.
    ASSERT_EQ(requests.size(), 1U);
    ASSERT_EQ(corrections.size(), 1U);
    RequestExample r = request_example(*requests[0]);
    auto kv = key_map(*corrections[0]);

    test::TempDir dir;
    const std::string source = test::random_bytes(r.header.file_size, 7);
    // The source gets the name, size and time stamp that the request's header states, so that the
    // request fits the file it is served from.
    test::write_source(dir, r.header.name, source, r.header.file_time);
    Bytes request;
    // The listed lines already end in their newlines, so joining them gives the complete request
    // file.
    for (const Bytes& line : r.listed) request += line;
    std::string base = std::string(r.header.name).substr(0, std::string(r.header.name).find('.'));
    dir.write(base + ".ERR", request);

    test::RunResult run = test::run_vornix(dir.path(), {base + ".ERR"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> lines = test::lines_of(dir.read(kv.at("part")));

    std::vector<unsigned long> blocks, sequences;
    for (std::stringstream ss(kv.at("blocks")); ss.good();) {
        std::string v;
        // The inner test matters when the list ends in blanks: the stream is still good then, but
        // nothing more can be read and no empty item may be added.
        if (ss >> v) blocks.push_back(dec_value(v));
    }
    for (std::stringstream ss(kv.at("sequences")); ss.good();) {
        std::string v;
        if (ss >> v) sequences.push_back(dec_value(v));
    }
    ASSERT_EQ(blocks.size(), sequences.size());
    // The copies of the check line and the header after the last line, then the part as before.
    ASSERT_EQ(lines.size(), blocks.size() + 5);
    // The header's copy is compared without its tag, as the copy is encoded under another sequence
    // number.
    EXPECT_EQ(lines.back().substr(4), lines[0].substr(4));
    lines.pop_back();
    // With the header's copy gone, the last two lines are the check line and its copy, which must
    // be equal to the last byte. Removing the copy leaves header, data lines, trailer and check
    // line.
    EXPECT_EQ(lines.back(), lines[lines.size() - 2]);
    lines.pop_back();

    std::string header = lines[0];
    ASSERT_EQ(decode_line(LINE_TEXT, header.data()), header_sequence);
    // Offsets here count from the start of the line and so include the 4 characters of the tag: 45
    // is offset 41 of the header's text.
    EXPECT_EQ(header.substr(45, 18), kv.at("header")) << "part / count, lines per part, base block";
    EXPECT_EQ(header.substr(73, 3), kv.at("kind"));
    // The name's field is 12 wide and padded with blanks. Adding 12 blanks and cutting to 12 pads
    // a short name: "DEMO.BIN" gets four.
    EXPECT_EQ(header.substr(15, 12), (std::string(r.header.name) + std::string(12, ' ')).substr(0, 12));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::string line = lines[1 + i];
        EXPECT_EQ(decode_line(LINE_DATA, line.data()), sequences[i]) << "block " << blocks[i];
        // Compares a full 72 characters, so the guide's example must not ask for a last block that
        // is only partly filled.
        EXPECT_EQ(line.substr(4, 72), source.substr(72 * blocks[i], 72)) << "block " << blocks[i];
    }
    std::string trailer = lines[lines.size() - 2];
    EXPECT_TRUE(is_trailer_line(trailer.data()));
    EXPECT_EQ(decode_line(LINE_TEXT, trailer.data()), dec_value(kv.at("trailer")));

    // The check line covers the blocks the part holds, and the whole source as it is when served.
    ASSERT_EQ(kv.at("check").rfind("crc64 of blocks " + kv.at("blocks") + " of the source", 0), 0U);
    std::string held;
    // The requested blocks needn't be neighbours, so they are joined in the order of the part
    // before the check value is taken.
    for (unsigned long b : blocks) held += source.substr(72 * b, 72);
    PartCheck check;
    std::string line = lines.back();
    ASSERT_TRUE(read_check_line(line.data(), static_cast<int>(line.size()), check));
    const auto* bytes = reinterpret_cast<const unsigned char*>(source.data());
    EXPECT_EQ(check.part_check, crc64(reinterpret_cast<const unsigned char*>(held.data()), held.size()));
    EXPECT_EQ(check.file_check, crc64(bytes, source.size()));
    EXPECT_EQ(check.block_count, blocks.size());
    // With blocks that aren't consecutive, first_block names where the part starts but does not,
    // with the count, describe which blocks it holds.
    EXPECT_EQ(check.first_block, blocks.front());
}

}  // namespace
// The name lines of a name: each text and tag as the guide shows them, and the name read back.
TEST(FormatGuide, NameLines) {
    FOR_EACH_EXAMPLE("name-lines", e) {
        const Bytes name = parse_bytes(key_map(*e).at("name"));
        const std::vector<std::string> texts = values_of(*e, "text"), tags = values_of(*e, "tag");
        const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(name_line_count(name.size())));
        // Texts and tags are paired by position, so their numbers must agree before the loop
        // indexes both.
        ASSERT_EQ(tags.size(), texts.size());
        NameAssembly pieces;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            char text[72];
            // Name lines are numbered from 1, hence i + 1.
            format_name_text(text, bytes, name.size(), static_cast<int>(i + 1));
            EXPECT_EQ(std::string(text, 72), text_of(texts[i]));
            // All lines of a name share one sequence number, so the sequence can't tell them
            // apart; a piece's place has to come from the text.
            Line l = text_line(std::string(text, 72), name_sequence);
            EXPECT_EQ(hex_dump(Bytes(l.bytes, 4)), hex_dump(parse_bytes(tags[i])));
            EXPECT_FALSE(is_trailer_line(l.bytes));
            EXPECT_FALSE(is_check_line_text(l.bytes));
            NamePiece piece;
            ASSERT_TRUE(parse_name_text(l.bytes + 4, 72, piece));
            pieces.add(piece);
        }
        // Has to hold before the name is taken, since a missing piece would leave a gap in it.
        ASSERT_TRUE(pieces.complete());
        unsigned char back[max_sent_name + name_bytes_per_line];
        // take fills the buffer and returns the length. Both arguments are evaluated before the
        // string is built, so the bytes are there when it copies them.
        EXPECT_EQ(Bytes(reinterpret_cast<char*>(back), pieces.take(back)), name);
    }
}

}  // namespace vx

// Inputs for the targets that reach past the line tag. A fuzzed header or range line almost never
// keeps a valid tag, so these targets take the lines in a plain form and give every line the tag its
// writer would give it: whatever the fuzzer does to a header's text, the header is still found and
// its fields parsed. The same file reads headers the way our writers lay them out, as the measure of
// what the program may accept.
//
// Records, one after the other:
//   'H' text '\n'         a header line: the text, blank-filled or cut to 72 characters, tagged 8191
//   'T' text '\n'         a text line with the tag a writer gives it here: after data lines the last
//                         one's sequence number plus one (a trailer); otherwise its place among the
//                         text lines since the header (the range lines of a request: 0, 1, ...)
//   'X' s0 s1 text '\n'   a text line with sequence number s0 + 256 s1
//   'D' s0 s1 b0 ... b71  a data line of the 72 bytes with sequence number s0 + 256 s1 (no newline)
//   'F' ... '\n'          the next file begins
//   anything else         the record, up to its newline, is a line as it stands (damage, mail lines)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/line_codec.hpp"
#include "format/reencoding.hpp"

namespace vx::fuzz {

struct TaggedFiles {
    std::vector<std::string> files;
    // The 72 bytes of every line of full length decoded as a data line, whatever it was made as (a
    // text line can pass for a data line too): all that a restored file or a merge file may carry.
    std::vector<std::string> blocks;
};

inline std::string tagged_line(LineMode mode, const char* payload, std::size_t size, std::uint16_t sequence) {
    char line[line_buffer_size] = {};
    std::memset(line + 4, ' ', line_payload);
    std::memcpy(line + 4, payload, size < line_payload ? size : line_payload);
    encode_line(mode, line, sequence);
    return std::string(line, line_length);
}

// The lines of a part file as the stream reader sees them: carriage returns dropped, Ctrl-Z ends the
// file, and a physical line longer than 79 characters comes in pieces of at most 79.
inline std::vector<std::string> lines_as_read(const std::string& content) {
    std::string text;
    for (char c : content) {
        if (c == '\x1a') break;
        if (c != '\r') text += c;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        if (end - start > line_buffer_size - 1) end = start + line_buffer_size - 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// The lines of full length that one physical line (with its newline) may read as: its pieces, and
// the line it was before mail re-encoded it as UTF-8, under each reading that gives one.
inline std::vector<std::string> readings_of(const std::string& physical) {
    std::vector<std::string> out;
    std::string text;
    for (const std::string& piece : lines_as_read(physical)) {
        if (piece.size() == line_length) out.push_back(piece);
        text += piece;
    }
    for (int r = 0; r < reading_count; ++r) {
        char mapped[line_buffer_size] = {};
        if (map_back_line(static_cast<Reading>(r), text.data(), text.size(), mapped) == line_length)
            out.emplace_back(mapped, line_length);
    }
    return out;
}

inline void note_data_payloads(TaggedFiles& out, const std::string& physical) {
    for (const std::string& line : readings_of(physical)) {
        char copy[line_buffer_size] = {};
        std::memcpy(copy, line.data(), line_length);
        decode_line(LINE_DATA, copy);
        out.blocks.emplace_back(copy + 4, line_payload);
    }
}

inline TaggedFiles build_tagged_files(const std::uint8_t* data, std::size_t size, std::size_t max_files) {
    TaggedFiles out;
    out.files.emplace_back();
    std::size_t at = 0;
    int data_sequence = -1;  // of the last data line since the last header, -1 for none
    std::uint16_t text_index = 0;
    auto rest_of_record = [&](std::size_t from) {
        std::size_t end = from;
        while (end < size && data[end] != '\n') ++end;
        at = end < size ? end + 1 : end;
        return std::string(reinterpret_cast<const char*>(data + from), end - from);
    };
    auto sequence_at = [&](std::size_t from) {
        std::uint16_t s = 0;
        if (from < size) s = data[from];
        if (from + 1 < size) s = static_cast<std::uint16_t>(s | data[from + 1] << 8);
        return s;
    };
    while (at < size) {
        const char kind = static_cast<char>(data[at]);
        std::string& file = out.files.back();
        if (kind == 'D') {
            const std::uint16_t sequence = sequence_at(at + 1);
            const std::size_t from = at + 3 < size ? at + 3 : size;
            const std::size_t n = size - from < line_payload ? size - from : line_payload;
            char block[line_payload] = {};
            std::memcpy(block, data + from, n);
            at = from + n;
            file += tagged_line(LINE_DATA, block, line_payload, sequence);
            out.blocks.emplace_back(block, line_payload);
            data_sequence = sequence;
        } else if (kind == 'H' || kind == 'T') {
            const std::string text = rest_of_record(at + 1);
            std::uint16_t sequence = header_sequence;
            if (kind == 'T') sequence = data_sequence >= 0 ? static_cast<std::uint16_t>(data_sequence + 1) : text_index++;
            if (kind == 'H') data_sequence = -1, text_index = 0;
            file += tagged_line(LINE_TEXT, text.data(), text.size(), sequence);
            note_data_payloads(out, file.substr(file.size() - line_length));
        } else if (kind == 'X') {
            const std::uint16_t sequence = sequence_at(at + 1);
            const std::string text = rest_of_record(at + 3 < size ? at + 3 : size);
            file += tagged_line(LINE_TEXT, text.data(), text.size(), sequence);
            note_data_payloads(out, file.substr(file.size() - line_length));
        } else if (kind == 'F') {
            rest_of_record(at + 1);
            if (out.files.size() < max_files) out.files.emplace_back();
            data_sequence = -1;
            text_index = 0;
        } else {
            const std::string line = rest_of_record(at) + '\n';
            file += line;
            note_data_payloads(out, line);
        }
    }
    return out;
}

inline std::uint16_t text_tag(const std::string& line) {
    char copy[line_buffer_size] = {};
    std::memcpy(copy, line.data(), line.size() < line_length ? line.size() : line_length);
    return decode_line(LINE_TEXT, copy);
}

// A name as the encoder records it: a base of 1 to 8 and an extension of 0 to 3 characters, each a
// letter, a digit or one of the marks DOS allows in a name.
inline bool is_written_name(const std::string& name) {
    const std::size_t dot = name.find('.');
    const std::size_t base = dot == std::string::npos ? name.size() : dot;
    if (base < 1 || base > 8) return false;
    if (dot != std::string::npos && (name.size() - dot - 1 > 3 || name.find('.', dot + 1) != std::string::npos))
        return false;
    for (char c : name) {
        const bool letter_or_digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letter_or_digit && c != '.' && !std::strchr("!#$%&'()-@^_`{}~", c)) return false;
    }
    return true;
}

struct WrittenHeader {
    std::string name;
    std::uint32_t file_time = 0, file_size = 0;
    std::uint32_t part_number = 0, part_count = 0, lines_per_part = 0;
    std::uint32_t base_block = 0, encode_time = 0;
    std::string kind;
};

// Digits of `base` only, 1 to `width` of them.
inline bool read_field(const std::string& token, unsigned base, std::size_t width, std::uint32_t& value) {
    if (token.empty() || token.size() > width) return false;
    std::uint64_t v = 0;
    for (char c : token) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
        if (d >= static_cast<int>(base)) return false;
        v = v * base + static_cast<unsigned>(d);
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

// A header text read the way our writers lay it out, column by column: the name left-aligned in
// its 12 columns, each number in digits of its base filling its columns (the size right-aligned after
// blanks), one blank between fields. The version and the kind are not looked at. False for anything
// else.
inline bool read_written_header(const std::string& text, WrittenHeader& h) {
    if (text.size() < line_payload || text.compare(0, 8, " VORNIX ") != 0) return false;
    for (std::size_t column : {10, 23, 32, 40, 46, 51, 59, 68})
        if (text[column] != ' ') return false;
    if (text[43] != '/') return false;
    h.name = text.substr(11, 12);
    h.name.erase(h.name.find_last_not_of(' ') + 1);
    std::string size = text.substr(33, 7);
    size.erase(0, size.find_first_not_of(' ') == std::string::npos ? size.size() : size.find_first_not_of(' '));
    h.kind = text.substr(69, 3);
    return is_written_name(h.name) && read_field(text.substr(24, 8), 16, 8, h.file_time) &&
           read_field(size, 10, 7, h.file_size) && read_field(text.substr(41, 2), 16, 2, h.part_number) &&
           read_field(text.substr(44, 2), 16, 2, h.part_count) && read_field(text.substr(47, 4), 10, 4, h.lines_per_part) &&
           read_field(text.substr(52, 7), 16, 7, h.base_block) && read_field(text.substr(60, 8), 16, 8, h.encode_time);
}

// Every line among the first 20 of a part that is tagged as a header and reads as written. The
// header the stream reader takes is one of them, whatever else it refuses, and whichever lines it
// reads as re-encoded (each of its 20 reads takes at least one physical line).
inline std::vector<WrittenHeader> written_headers(const std::string& content) {
    std::vector<WrittenHeader> found;
    std::size_t start = 0;
    for (int physical = 0; physical < 20 && start < content.size(); ++physical) {
        std::size_t nl = content.find('\n', start);
        std::size_t end = nl == std::string::npos ? content.size() : nl + 1;
        for (const std::string& line : readings_of(content.substr(start, end - start))) {
            WrittenHeader h;
            if (text_tag(line) == header_sequence && read_written_header(line.substr(4, line_payload), h))
                found.push_back(h);
        }
        start = end;
    }
    return found;
}

inline bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

}  // namespace vx::fuzz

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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "format/line_codec.hpp"
#include "format/mail_message.hpp"
#include "format/reencoding.hpp"
#include "fuzz/fuzz_support.hpp"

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

// A part file's text as the text-mode reader hands it over: carriage returns dropped, and a Ctrl-Z
// ends the file.
inline std::string text_as_read(const std::string& content) {
    std::string text;
    for (char c : content) {
        if (c == '\x1a') break;
        if (c != '\r') text += c;
    }
    return text;
}

// The physical lines of a text, each with its newline (the last one may lack it).
inline std::vector<std::string> physical_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// The pieces a physical line comes in: a line longer than 79 characters in pieces of at most 79.
inline std::vector<std::string> pieces_of(const std::string& physical) {
    std::vector<std::string> pieces;
    for (std::size_t start = 0; start < physical.size(); start += line_buffer_size - 1)
        pieces.push_back(physical.substr(start, line_buffer_size - 1));
    return pieces;
}

// The lines of a part file as the stream reader sees them when it reads the file as it stands.
inline std::vector<std::string> lines_as_read(const std::string& content) {
    std::vector<std::string> lines;
    for (const std::string& physical : physical_lines(text_as_read(content)))
        for (std::string& piece : pieces_of(physical)) lines.push_back(std::move(piece));
    return lines;
}

// The content of the mail message that `opening` opens, the whole of `text` (a text as read) fed to
// the mail reader from its start the way the part reader feeds it, as the reader gives it back.
inline std::string mail_content(const std::string& text, const std::string& opening) {
    MailState state = mail_state_for(opening.data(), opening.size());
    std::string content;
    char out[mail_output_capacity];
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (end - at > mail_piece_capacity) end = at + mail_piece_capacity;
        const std::size_t n = mail_feed(state, text.data() + at, end - at, out);
        FUZZ_CHECK(n <= end - at + 3 && n <= mail_output_capacity);
        FUZZ_CHECK(state.depth >= 0 && state.depth <= mail_max_depth);
        content.append(out, n);
        at = end;
    }
    const std::size_t n = mail_finish(state, out);
    FUZZ_CHECK(n <= 3);
    return content.append(out, n);
}

// The same for a message that the first line of `text` opens.
inline std::string mail_content(const std::string& text) {
    const std::size_t first = text.find('\n');
    return mail_content(text, text.substr(0, first == std::string::npos ? text.size() : first + 1));
}

// Every text that a reader may take a part file's lines from: first the file as it stands, then the
// content of a message that its first line may open (a part saved by a mail client, a mailbox) or
// of a multipart body saved without its header block, whose first boundary may be any of the first
// lines; and with `from_lines` also that of a message opened by any later mbox "From " line (after a
// trailer the decoder looks there for the next part). In a message's content a header need not be
// among the file's first 20 lines: header blocks of any length come before it.
inline std::vector<std::string> texts_as_read(const std::string& content, bool from_lines) {
    const std::string text = text_as_read(content);
    std::vector<std::string> texts{text};
    const std::size_t first = text.find('\n');
    const std::size_t first_read =
        std::min<std::size_t>(first == std::string::npos ? text.size() : first + 1, line_buffer_size - 1);
    if (mail_starts_message(text.data(), first_read)) texts.push_back(mail_content(text));
    std::size_t reads = 0;
    for (const std::string& physical : physical_lines(text))
        for (const std::string& piece : pieces_of(physical))
            if (reads++ < 20 && mail_opens_multipart_body(piece.data(), piece.size()))
                texts.push_back(mail_content(text, piece));
    if (!from_lines) return texts;
    for (std::size_t at = first; at != std::string::npos; at = text.find('\n', at + 1))
        if (text.compare(at + 1, 5, "From ") == 0) texts.push_back(mail_content(text.substr(at + 1)));
    return texts;
}

// The lines of full length that one physical line of a text as read (with its newline) may read as:
// its pieces, and the line it was before mail re-encoded it as UTF-8, under each reading that gives
// one.
inline std::vector<std::string> readings_of(const std::string& physical) {
    std::vector<std::string> out;
    for (const std::string& piece : pieces_of(physical))
        if (piece.size() == line_length) out.push_back(piece);
    for (int r = 0; r < reading_count; ++r) {
        char mapped[line_buffer_size] = {};
        if (map_back_line(static_cast<Reading>(r), physical.data(), physical.size(), mapped) == line_length)
            out.emplace_back(mapped, line_length);
    }
    return out;
}

// For each physical line of a text as read, in order, the lines of full length it may read as.
inline std::vector<std::vector<std::string>> readings_per_line(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& physical : physical_lines(text)) out.push_back(readings_of(physical));
    return out;
}

// Any line of any text a file may be read as can pass for a data line: its blocks join those that a
// restored or merged file may carry.
inline void note_blocks_read(TaggedFiles& out, const std::string& file) {
    for (const std::string& text : texts_as_read(file, true))
        for (const auto& readings : readings_per_line(text))
            for (const std::string& line : readings) {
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
        } else if (kind == 'X') {
            const std::uint16_t sequence = sequence_at(at + 1);
            const std::string text = rest_of_record(at + 3 < size ? at + 3 : size);
            file += tagged_line(LINE_TEXT, text.data(), text.size(), sequence);
        } else if (kind == 'F') {
            rest_of_record(at + 1);
            if (out.files.size() < max_files) out.files.emplace_back();
            data_sequence = -1;
            text_index = 0;
        } else {
            file += rest_of_record(at) + '\n';
        }
    }
    for (const std::string& file : out.files) note_blocks_read(out, file);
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

// Every line tagged as a header that reads as written, anywhere in a part as it stands or in the
// content of a message it may hold: the index of part headers finds them wherever they stand, so the
// header the decoder takes is one of them, whatever else it refuses.
inline std::vector<WrittenHeader> written_headers(const std::string& content) {
    std::vector<WrittenHeader> found;
    const auto texts = texts_as_read(content, true);
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const auto lines = readings_per_line(texts[t]);
        for (std::size_t physical = 0; physical < lines.size(); ++physical)
            for (const std::string& line : lines[physical]) {
                WrittenHeader h;
                if (text_tag(line) == header_sequence && read_written_header(line.substr(4, line_payload), h))
                    found.push_back(h);
            }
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

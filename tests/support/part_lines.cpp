/*
 * Builds single lines of a part file and reads or alters existing ones. The `make_` functions
 * format a 72-character text where needed and pass it through `finish`, which checks its size and
 * has `encode_line` complete the line. The reading helpers decode a private copy, because
 * `decode_line` works in place. `edit_header` joins both directions: it finds the header, parses
 * it, and writes a new one in its place.
 */
#include "tests/support/part_lines.hpp"

#include <cstring>
#include <stdexcept>

#include "tests/support/run_binary.hpp"

namespace vx::test {

std::string sample_block(std::int32_t block, int variant) {
    std::string bytes(line_payload, '\0');
    // The odd multiplier gives different block numbers different seeds within a variant. The 1
    // keeps block 0 of variant 0 from starting at zero, where the shifts and XORs below would
    // stay; its first byte is 0x84.
    std::uint32_t x = static_cast<std::uint32_t>(block) * 2654435761U + static_cast<std::uint32_t>(variant) * 40503U + 1;
    for (int i = 0; i < line_payload; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x >> 11);
    }
    return bytes;
}

PartHeader sample_header(int number, int count, std::uint32_t base) {
    // The values fill `PartHeader` by position, so they must follow its field order. At 72 bytes a
    // block, 20000 bytes make 278 blocks, or two parts.
    return PartHeader{"DATA.ZIP", 0x2A432083, 20000, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(count),
                      200, base, 0x5D965410};
}

namespace {

std::string finish(LineMode mode, const std::string& payload, std::uint16_t sequence) {
    if (payload.size() != static_cast<std::size_t>(line_payload)) throw std::invalid_argument("payload of 72");
    char line[line_buffer_size] = {};
    std::memcpy(line + 4, payload.data(), line_payload);
    encode_line(mode, line, sequence);
    return std::string(line, line_length);
}

}  // namespace

std::string make_data_line(const std::string& bytes72, std::uint16_t sequence) {
    return finish(LINE_DATA, bytes72, sequence);
}

std::string make_text_line(const std::string& text72, std::uint16_t sequence) {
    return finish(LINE_TEXT, text72, sequence);
}

std::string make_header_line(const PartHeader& header, const char* kind) {
    char text[line_payload];
    format_header_text(text, header, kind);
    return make_text_line(std::string(text, line_payload), header_sequence);
}

std::string make_trailer_line(const char* name, std::uint32_t encode_time, std::uint16_t sequence) {
    char text[line_payload];
    format_trailer_text(text, name, encode_time);
    return make_text_line(std::string(text, line_payload), sequence);
}

std::uint16_t line_value(const std::string& line, LineMode mode) {
    char copy[line_buffer_size] = {};
    // A short line is filled up with zeros and a long one cut, so damaged lines can be passed in.
    std::memcpy(copy, line.data(), std::min<std::size_t>(line.size(), line_length));
    return decode_line(mode, copy);
}

std::string line_payload_bytes(const std::string& line, LineMode mode) {
    char copy[line_buffer_size] = {};
    std::memcpy(copy, line.data(), std::min<std::size_t>(line.size(), line_length));
    decode_line(mode, copy);
    return std::string(copy + 4, line_payload);
}

PartHeader parse_header(const std::string& line) {
    PartHeader h;
    parse_header_text(line.data() + 4, line_payload, h);
    return h;
}

int header_index(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() == static_cast<std::size_t>(line_length) && line_value(lines[i], LINE_TEXT) == header_sequence)
            return static_cast<int>(i);
    return -1;
}

std::string edit_header(const std::string& part, const std::function<void(PartHeader&)>& edit) {
    std::vector<std::string> lines = lines_of(part);
    int at = header_index(lines);
    if (at < 0) throw std::invalid_argument("no header line");
    PartHeader h = parse_header(lines[at]);
    edit(h);
    // Offset 73 is where the kind ends the header text. The new line gets a tag that fits the
    // edited fields; the other lines stay as they were.
    lines[at] = make_header_line(h, lines[at].substr(73, 3).c_str());
    return join_lines(lines);
}

std::string damage_line_to(const std::string& line, const std::function<bool(std::uint16_t)>& wanted) {
    for (int position = 4; position < 76; ++position) {
        for (unsigned d = 1; d < 216; ++d) {
            std::string copy = line;
            // Adding 1 to 215 modulo 216 tries every digit but the present one: digit 210 with `d`
            // = 10 becomes 4. A full search decodes 72 * 215 = 15480 copies.
            copy[position] = static_cast<char>(digit_alphabet[(digit_value[static_cast<unsigned char>(line[position])] + d) % 216]);
            if (wanted(line_value(copy, LINE_DATA))) return copy;
        }
    }
    throw std::invalid_argument("no damage of one character gives the wanted value");
}

}  // namespace vx::test

#include "decode/correction_identity.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "format/check_line.hpp"
#include "format/layout.hpp"
#include "format/line_codec.hpp"
#include "input/line_source.hpp"
#include "input/part_header.hpp"
#include "platform/file_names.hpp"

namespace vx {
namespace {

// Lines looked at from the part's start: its data lines and the few after its trailer.
constexpr int scan_lines = max_check_blocks + 64;

// What the lines of a part without its header say of it.
struct PartTail {
    bool trailer = false;
    char trailer_text[line_payload] = {};
    std::uint16_t trailer_tag = 0;  // the trailer's tag as a text line's: its sequence number when sound
    bool check = false;
    PartCheck check_line;
    bool copy = false;
    PartHeader copy_header;
    bool clash = false;  // two sound check lines, or two header copies, that differ
    std::vector<std::uint16_t> confirmed;  // sequence numbers of data lines the next data line continues
};

bool same_check(const PartCheck& a, const PartCheck& b) {
    return a.encode_time == b.encode_time && a.first_block == b.first_block && a.block_count == b.block_count &&
           a.part_check == b.part_check && a.file_check == b.file_check;
}

bool same_header(const PartHeader& a, const PartHeader& b) {
    return std::strcmp(a.name, b.name) == 0 && a.file_time == b.file_time && a.file_size == b.file_size &&
           a.part_number == b.part_number && a.part_count == b.part_count && a.lines_per_part == b.lines_per_part &&
           a.base_block == b.base_block && a.encode_time == b.encode_time;
}

// Reads the part from its start, as the file stands, up to the first header line.
bool scan_part(DecodeSession& session, const char* path, PartTail& tail) {
    Stream file;
    if (!file.open_read(session.fs, path, Stream::Mode::text)) return false;
    const auto s = std::make_unique<PartReader>();
    end_mail(*s);
    s->reading_part = true;
    char line[line_buffer_size];
    auto any = [](char*) { return true; };
    int previous = -1;
    for (int read = 0; read < scan_lines; ++read) {
        const int length = read_part_line(*s, file, line, any);
        if (length < 0) break;
        if (length != line_length) {
            previous = -1;
            continue;
        }
        char text[line_buffer_size];
        std::memcpy(text, line, sizeof text);
        const std::uint16_t tag = decode_line(LINE_TEXT, text);
        PartHeader h;
        if (tag == header_sequence && parse_header_text(line + 4, line_payload, h) == 8) break;
        if (tag == header_copy_sequence && parse_header_text(line + 4, line_payload, h) == 8 &&
            std::memcmp(line + 4 + line_payload - 3, "COR", 3) == 0) {
            if (tail.copy && !same_header(tail.copy_header, h)) tail.clash = true;
            tail.copy = true;
            tail.copy_header = h;
            continue;
        }
        if (is_check_line_text(line)) {
            PartCheck check;
            std::memcpy(text, line, sizeof text);
            if (read_check_line(text, length, check)) {
                if (tail.check && !same_check(tail.check_line, check)) tail.clash = true;
                tail.check = true;
                tail.check_line = check;
            }
            continue;
        }
        if (is_trailer_line(line)) {
            if (!tail.trailer) {
                tail.trailer = true;
                std::memcpy(tail.trailer_text, line + 4, line_payload);
                tail.trailer_tag = tag;
            }
            continue;
        }
        std::memcpy(text, line, sizeof text);
        const int sequence = decode_line(LINE_DATA, text);
        if (previous >= 0 && sequence == ((previous + 1) & 0x1FFF)) {
            tail.confirmed.push_back(static_cast<std::uint16_t>(previous));
            tail.confirmed.push_back(static_cast<std::uint16_t>(sequence));
        }
        previous = sequence;
    }
    return true;
}

// The receiver's request as it was written, every line of it whole in one copy at least and the
// copies agreeing where both came: its header and its ranges, rising and within the file.
struct Request {
    PartHeader header;
    std::vector<BlockRange> ranges;
};

std::optional<Request> read_own_request(DecodeSession& session) {
    char name[name_capacity + 4];
    std::snprintf(name, sizeof name, "%s.ERR", session.names.base_name);
    Stream file;
    if (!file.open_read(session.fs, name, Stream::Mode::text)) return std::nullopt;
    const auto s = std::make_unique<PartReader>();
    const std::optional<RequestCopies> copies = read_request_copies_quietly(*s, file);
    if (!copies) return std::nullopt;
    auto sound = [](bool first, const char* first_text, bool second, const char* second_text) -> const char* {
        if (first && second && std::memcmp(first_text, second_text, line_payload) != 0) return nullptr;
        return first ? first_text : second ? second_text : nullptr;
    };
    const char* header_text = sound(copies->have_header[0], copies->header_text[0], copies->have_header[1], copies->header_text[1]);
    if (!header_text || std::memcmp(header_text + line_payload - 3, "ERQ", 3) != 0) return std::nullopt;
    Request request;
    request.header = copies->have_header[0] ? copies->header[0] : copies->header[1];
    const std::uint32_t count = request.header.range_count();
    if (count < 1 || count > static_cast<std::uint32_t>(max_ranges)) return std::nullopt;
    request.ranges.resize(count);
    for (int line = 0; line < range_line_count(static_cast<int>(count)); ++line) {
        const char* text = sound(copies->have_range[0][line], copies->range_text[0][line], copies->have_range[1][line],
                                 copies->range_text[1][line]);
        const int wanted = std::min(ranges_per_line, static_cast<int>(count) - line * ranges_per_line);
        if (!text || parse_range_text(text, line_payload, request.ranges.data() + line * ranges_per_line, wanted) != wanted)
            return std::nullopt;
    }
    const std::uint64_t blocks = (std::uint64_t{request.header.file_size} + line_payload - 1) / line_payload;
    for (std::size_t i = 0; i < request.ranges.size(); ++i) {
        const BlockRange& r = request.ranges[i];
        if (r.first > r.last || r.last >= blocks || (i > 0 && r.first <= request.ranges[i - 1].last)) return std::nullopt;
    }
    return request;
}

// One field of the identity as the sources give it: known once one gives it, clashing once two differ.
struct Field {
    bool known = false;
    bool clash = false;
    std::uint32_t value = 0;
    void give(std::uint32_t v) {
        if (known && value != v) clash = true;
        known = true;
        value = v;
    }
};

// The encoding time a trailer's text carries: eight upper-case hex digits after its name.
bool trailer_time(const char* text, std::uint32_t& time) {
    constexpr int at = 24;
    time = 0;
    for (int i = at; i < at + 8; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        time = time << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
}

}  // namespace

std::optional<PartHeader> correction_part_identity(DecodeSession& session, unsigned number, const char* path,
                                                   const PartHeader* sibling) {
    if (number < 1 || number > max_check_parts) return std::nullopt;
    PartTail tail;
    if (!scan_part(session, path, tail) || tail.clash) return std::nullopt;
    const std::optional<Request> request = read_own_request(session);

    PartHeader h;
    const char* name = nullptr;
    bool names_clash = false;
    Field file_time, file_size, lines_per_part, part_count, base_block, encode_time, block_count;
    auto give_file = [&](const PartHeader& from) {
        if (name && std::strcmp(name, from.name) != 0) names_clash = true;
        name = from.name;
        file_time.give(from.file_time);
        file_size.give(from.file_size);
        lines_per_part.give(from.lines_per_part);
    };
    if (sibling) {
        give_file(*sibling);
        part_count.give(sibling->part_count);
        encode_time.give(sibling->encode_time);
    }
    if (tail.copy) {
        if (tail.copy_header.part_number != number) return std::nullopt;
        give_file(tail.copy_header);
        part_count.give(tail.copy_header.part_count);
        encode_time.give(tail.copy_header.encode_time);
        base_block.give(tail.copy_header.base_block);
    }
    if (tail.check) {
        encode_time.give(tail.check_line.encode_time);
        base_block.give(tail.check_line.first_block);
        block_count.give(tail.check_line.block_count);
    }
    // The request gives the layout of the whole correction: each part's blocks, and so the
    // sequence numbers its data lines and its trailer carry.
    std::vector<char> expected;
    Field trailer_sequence;
    if (request) {
        give_file(request->header);
        std::vector<CorrectionPartLayout> parts(max_check_parts);
        const std::uint32_t count = lay_out_correction(request->ranges.data(), static_cast<int>(request->ranges.size()),
                                                       request->header.lines_per_part, parts.data(), max_check_parts);
        part_count.give(count);
        if (number <= count && count <= max_check_parts) {
            const CorrectionPartLayout& part = parts[number - 1];
            base_block.give(part.base_block);
            block_count.give(part.blocks);
            trailer_sequence.give((part.last_block - part.base_block + 1) & 0x1FFF);
            expected.assign(max_part_span, 0);
            for (const BlockRange& r : request->ranges)
                for (std::uint64_t b = std::max(r.first, part.base_block); b <= std::min(r.last, part.last_block); ++b)
                    expected[static_cast<std::size_t>(b - part.base_block)] = 1;
        }
    }
    if (!name || names_clash) return std::nullopt;
    SplitName recorded = split_path(name);
    char part_name[name_capacity];
    format_part_name(part_name, recorded.name, 'C', number);
    // The trailer vouches for itself only by the sequence number the request gives it; otherwise
    // it counts only when nothing else gives the encoding time, and must agree with what does.
    if (tail.trailer) {
        std::uint32_t time = 0;
        const bool verified = trailer_sequence.known && tail.trailer_tag == trailer_sequence.value;
        if (trailer_time(tail.trailer_text, time) && (verified || !encode_time.known)) {
            char text[line_payload + 1];
            format_trailer_text(text, part_name, time);
            if (std::memcmp(text, tail.trailer_text, line_payload) != 0) return std::nullopt;
            encode_time.give(time);
        }
    }
    for (const Field* f : {&file_time, &file_size, &lines_per_part, &part_count, &base_block, &encode_time})
        if (!f->known || f->clash) return std::nullopt;
    if (block_count.clash || number > part_count.value) return std::nullopt;
    // A data line that the line after it continues is where its sequence number puts it: one the
    // request gives the part no block for means the identity is not this part's.
    if (!expected.empty())
        for (std::uint16_t sequence : tail.confirmed)
            if (!expected[sequence]) return std::nullopt;

    std::snprintf(h.name, sizeof h.name, "%s", name);
    h.file_time = file_time.value;
    h.file_size = file_size.value;
    h.part_number = static_cast<std::uint16_t>(number);
    h.part_count = static_cast<std::uint16_t>(part_count.value);
    h.lines_per_part = static_cast<std::uint16_t>(lines_per_part.value);
    h.base_block = base_block.value;
    h.encode_time = encode_time.value;
    // Every field as a header line would carry it, or it is no identity.
    char text[line_payload + 1];
    format_header_text(text, h, "COR");
    PartHeader reread;
    if (parse_header_text(text, line_payload, reread) != 8 || !same_header(reread, h)) return std::nullopt;
    return h;
}

}  // namespace vx

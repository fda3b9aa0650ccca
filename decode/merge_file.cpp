#include "decode/merge_file.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "decode/check_lines.hpp"
#include "format/crc64.hpp"
#include "run/file_safety.hpp"

namespace vx {
namespace {

bool is_single(const MergeFile& m) { return m.part_count == 1; }

void write_text_line(DecodeSession& session, char* line, std::uint16_t sequence) {
    encode_line(LINE_TEXT, line, sequence);
    write_output_line(session, SLOT_MERGE, line);
}

// The part now open ends: its trailer, then its check line over the blocks it holds and the
// sequence's file check, when a check line told that, with the copies after it, and the name lines.
void close_part(DecodeSession& session) {
    MergeFile& m = session.merge;
    const PartHeader& primary = session.readers[0].header;
    char line[line_buffer_size];
    format_trailer_text(line + 4, primary.name, primary.encode_time);
    // One part keeps the trailer it always had: the block after the last one written, or the first
    // of a final gap that reaches the end of the file. A part of many ends as a primary part does,
    // one past its last data line.
    const std::uint32_t after = is_single(m) ? static_cast<std::uint32_t>(session.next_block) : m.last_written + 1;
    write_text_line(session, line, static_cast<std::uint16_t>((after - m.base_block) & 0xFFFF));
    std::uint64_t file_check = 0;
    if (m.blocks > 0 && (sequence_file_check(session, 0, file_check) || sequence_file_check(session, 1, file_check))) {
        PartCheck check;
        check.encode_time = primary.encode_time;
        check.first_block = m.base_block;
        check.block_count = static_cast<std::uint16_t>(m.blocks);
        check.part_check = m.check;
        check.file_check = file_check;
        format_check_text(line + 4, check);
        write_text_line(session, line, check_sequence);
        // As in every part: the check line again and the header's copy after the part's last line.
        // Only with a check line, since a reader takes the header's copy for a sign of one.
        format_check_text(line + 4, check);
        write_text_line(session, line, check_sequence);
        if (m.has_header) {
            std::memcpy(line + 4, m.header_text, line_payload);
            write_text_line(session, line, header_copy_sequence);
        }
    }
    // Last, the name the file was sent with, as every part of the sequences carries it.
    const auto* name = reinterpret_cast<const unsigned char*>(m.sent_name.data());
    for (int i = 1; !m.sent_name.empty() && i <= name_line_count(m.sent_name.size()); ++i) {
        format_name_text(line + 4, name, m.sent_name.size(), i);
        write_text_line(session, line, name_sequence);
    }
    m.part = 0;
}

// Part `number` of a merge of many opens with its own header.
void open_part(DecodeSession& session, std::uint32_t number) {
    MergeFile& m = session.merge;
    PartHeader h = session.readers[0].header;
    h.file_size = session.file_size;
    h.part_number = static_cast<std::uint16_t>(number);
    h.part_count = static_cast<std::uint16_t>(m.part_count);
    h.lines_per_part = merge_part_blocks;
    h.base_block = (number - 1) * merge_part_blocks;
    char line[line_buffer_size];
    format_header_text(line + 4, h, "MER");
    std::memcpy(m.header_text, line + 4, line_payload);
    m.has_header = true;
    write_text_line(session, line, header_sequence);
    m.part = number;
    m.base_block = h.base_block;
    m.blocks = 0;
    m.check = 0;
}

}  // namespace

std::uint32_t merge_part_count(std::int32_t last_block) {
    if (last_block < max_single_merge_blocks) return 1;
    return static_cast<std::uint32_t>(last_block) / merge_part_blocks + 1;
}

void start_merge_file(DecodeSession& session) {
    MergeFile& m = session.merge;
    std::string sent = std::move(m.sent_name);
    m = MergeFile{};
    m.sent_name = std::move(sent);
    m.part_count = merge_part_count(session.last_block);
    if (!is_single(m)) return;
    // Without a part 01 in the primary no merge header was built; the merge file then starts with data.
    if (session.merge_header_ready) {
        write_output_line(session, SLOT_MERGE, session.header_line);
        std::memcpy(m.header_text, session.header_line + 4, line_payload);
        m.has_header = true;
    }
    m.part = 1;
}

void write_merge_block(DecodeSession& session, std::uint32_t block, const char* bytes) {
    MergeFile& m = session.merge;
    if (!is_single(m)) {
        const std::uint32_t part = block / merge_part_blocks + 1;
        if (part != m.part) {
            if (m.part != 0) close_part(session);
            open_part(session, part);
        }
    }
    char line[line_buffer_size];
    std::memcpy(line + 4, bytes, line_payload);
    const std::size_t length = block == static_cast<std::uint32_t>(session.last_block) ? session.last_length : line_payload;
    m.check = crc64(reinterpret_cast<const unsigned char*>(line + 4), length, m.check);
    ++m.blocks;
    m.last_written = block;
    encode_line(LINE_DATA, line, static_cast<std::uint16_t>((block - m.base_block) & 0xFFFF));
    write_output_line(session, SLOT_MERGE, line);
}

void finish_merge_file(DecodeSession& session) {
    MergeFile& m = session.merge;
    // A merge of many that got no block at all is still a part: its first, empty.
    if (m.part == 0) open_part(session, 1);
    close_part(session);
    if (!session.slots[SLOT_MERGE].file.close()) write_failed(session.console, session.slots[SLOT_MERGE]);
}

}  // namespace vx

#include "decode/stream_reader.hpp"

#include <cstdio>
#include <cstring>

#include "decode/held_part.hpp"
#include "decode/line_source.hpp"
#include "decode/status_panel.hpp"

namespace vx {
namespace {

void build_merge_header(RunContext& run) {
    const InputStream& s = run.streams[0];
    PartHeader h;
    std::memcpy(h.name, s.name, sizeof h.name);
    h.file_time = s.file_time;
    h.file_size = run.file_size;
    h.part_number = 1;
    h.part_count = 1;
    h.lines_per_part = 8160;
    h.base_block = s.base_block;
    h.encode_time = s.encode_time;
    format_header_text(run.header_line + 4, h, "MER");
    encode_line(LINE_TEXT, run.header_line, header_sequence);
    run.merge_header_ready = true;
}

}  // namespace

int read_header(RunContext& run, int k) {
    InputStream& s = run.streams[k];
    FileSlotEntry& part = run.file_slots[k];
    char* line = s.header_buffer;
    PartHeader h;
    bool found = false;
    LineLook look = LineLook::ordinary;
    auto is_header = [](char* candidate) { return decode_line(LINE_TEXT, candidate) == header_sequence; };
    for (int i = 0; i < header_search_lines && !found; ++i) {
        int length = read_part_line(s, part.file, line, is_header);
        if (length < 0) break;
        if (look == LineLook::ordinary) look = line_look(line, static_cast<std::size_t>(length));
        found = length == line_length && is_header(line) && parse_header_text(line + 4, line_payload, h) == 8;
    }
    if (!found) {
        run.console.errf("\aNo valid header found within first 20 lines of file  '%12s'\n", part.file_name);
        if (!s.header_seen && look == LineLook::lost_eighth_bit)
            run.console.errf("Its lines look as if they lost their eighth bit on the way: the parts need an 8-bit channel.\n");
        if (!s.header_seen && look == LineLook::reencoded_otherwise)
            run.console.errf("Its lines look re-encoded on the way in a form that cannot be read back.\n");
        return -1;
    }
    // Only the stream's first header can start it in sequence: a part 01 met later (a copy saved
    // under the next part's name) must not make a pending line pass for confirmed.
    const bool first_header = !s.header_seen;
    s.header_seen = true;
    std::memcpy(s.name, h.name, sizeof s.name);
    s.file_time = h.file_time;
    run.file_size = h.file_size;
    s.part_number = h.part_number;
    s.part_count = h.part_count;
    run.lines_per_part = h.lines_per_part;
    s.base_block = h.base_block;
    s.encode_time = h.encode_time;

    if (first_header && s.part_number == 1) {
        s.in_sequence = true;
        if (k == 0 && run.flags.merge_mode) build_merge_header(run);
    }
    return 0;
}

bool open_next_part(RunContext& run, int k) {
    InputStream& s = run.streams[k];
    FileSlotEntry& part = run.file_slots[k];
    part.file.discard();
    forget_pieces(s);
    run.held_parts[k].held = false;

    SplitName split = split_path(part.file_name);
    unsigned number = 0;
    std::sscanf(split.ext[0] ? split.ext + 2 : "", "%x", &number);
    bool opened = false;
    while (number < s.part_count && !opened) {
        ++number;
        std::snprintf(part.file_name, sizeof part.file_name, "%s.%c%02X", split.name,
                      split.ext[0] ? split.ext[1] : 'L', number & 0xFFU);
        opened = part.file.open_read(run.fs, part.file_name, Stream::Mode::text);
        if (!opened) {
            run.console.errf("File  '%s'  missing\n", part.file_name);
            continue;
        }
        show_part_name(run, k, part.file_name);
        part.file.set_buffer_size(run.io_buffer_size);
        // A part's lines are numbered from its own base block, so a part without a header cannot be
        // placed, and a part of another encoding of the same name (another file time or encoding
        // time) carries other bytes under the same block numbers: either is passed over like a
        // missing part, with the sequence's fields as they were.
        const InputStream before = s;
        const std::uint32_t file_size = run.file_size;
        const std::uint16_t lines_per_part = run.lines_per_part;
        const bool found = read_header(run, k) == 0;
        const bool same = std::strcmp(s.name, before.name) == 0 && s.file_time == before.file_time &&
                          s.encode_time == before.encode_time;
        if (found && same) break;
        if (!same) run.console.errf("File  '%s'  belongs to another encoding\n", part.file_name);
        s = before;
        run.file_size = file_size;
        run.lines_per_part = lines_per_part;
        part.file.discard();
        forget_pieces(s);
        opened = false;
    }
    if (opened) {
        prepare_held_part(run, k);
        return true;
    }
    if (k == 0) run.flags.primary_active = false;
    if (k == 1) run.flags.correction_active = false;
    return false;
}

}  // namespace vx

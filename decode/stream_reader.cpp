#include "decode/stream_reader.hpp"

#include <cstdio>
#include <cstring>

#include "decode/held_part.hpp"
#include "decode/indexed_reading.hpp"
#include "decode/part_checks.hpp"
#include "input/line_source.hpp"
#include "input/part_header.hpp"

namespace vx {

void build_merge_header(RunContext& run) {
    PartHeader h = run.streams[0].header;
    h.file_size = run.file_size;
    h.part_number = 1;
    h.part_count = 1;
    h.lines_per_part = 8160;
    h.base_block = 0;
    format_header_text(run.header_line + 4, h, "MER");
    encode_line(LINE_TEXT, run.header_line, header_sequence);
    run.merge_header_ready = true;
}

namespace {

// A primary part starts where its number puts it: a later part whose base block says otherwise is a
// shifted copy or a lie, and its lines would land on other blocks than they carry. Correction parts
// start wherever the request's ranges do.
bool placed_by_number(int k, const PartHeader& h) {
    return k != 0 || std::int64_t{h.base_block} == (std::int64_t{h.part_number} - 1) * h.lines_per_part;
}

// Every part of one encoding gives the same name, file time and layout, and starts where its number
// puts it: a part that says otherwise is not one of them, whatever its times say. The layout is the
// sequence's own: a correction's parts have their lines per part beside a merge file's 8160. The
// size, which is the run's, is compared by the callers.
bool same_file_and_layout(int k, const PartHeader& earlier, const PartHeader& later) {
    return std::strcmp(later.name, earlier.name) == 0 && later.file_time == earlier.file_time &&
           later.lines_per_part == earlier.lines_per_part && placed_by_number(k, later);
}

// After a trailer: the next part of the same encoding further on in the same file (parts saved one
// after another, or a mailbox), passing over parts of another encoding and parts already read.
bool next_part_in_file(RunContext& run, int k) {
    InputStream& s = run.streams[k];
    PartHeader h;
    for (bool passing_over = false; find_header_after_trailer(run, k, h, passing_over); passing_over = true) {
        const bool same = same_file_and_layout(k, s.header, h) && h.encode_time == s.header.encode_time &&
                          h.file_size == run.file_size;
        if (same && h.part_number > s.header.part_number) {
            keep_header(run, k, h);
            s.parts_in_file = true;
            return true;
        }
    }
    return false;
}

}  // namespace

int read_first_header(RunContext& run, int k) {
    const bool first_header = !run.streams[k].header_seen;
    if (reads_by_index(run, k)) {
        if (!open_first_indexed_part(run, k)) return -1;
    } else if (read_header(run, k) != 0) {
        return -1;
    }
    if (first_header && k == 0 && run.flags.merge_mode && run.streams[0].header.part_number == 1)
        build_merge_header(run);
    return 0;
}

void pass_over_part(RunContext& run, int k) {
    if (reads_by_index(run, k)) return;  // the next part is found by the index, wherever it stands
    InputStream& s = run.streams[k];
    Stream& file = run.file_slots[k].file;
    char line[line_buffer_size];
    auto any_reading = [](char*) { return true; };
    for (int length; (length = read_part_line(s, file, line, any_reading)) >= 0;)
        if (length == line_length && (is_trailer_line(line) || is_check_line_text(line))) return;
}

std::string rewrites_text(const RunContext& run) {
    LineRewrites all;
    for (int k = 0; k < 2; ++k) {
        all.lines_joined += run.streams[k].rewrites.lines_joined;
        all.bodies_unflowed += run.streams[k].rewrites.bodies_unflowed;
        all.bare_bodies += run.streams[k].rewrites.bare_bodies;
    }
    if (all.total() == 0) return "";
    char text[128];
    std::snprintf(text, sizeof text, "   Rewritten on the way: %u lines joined, %u bodies unflowed, %u bare bodies",
                  all.lines_joined, all.bodies_unflowed, all.bare_bodies);
    return text;
}

void show_rewrites(RunContext& run) { run.progress->rewrites(rewrites_text(run)); }

bool open_next_part(RunContext& run, int k) {
    show_rewrites(run);
    if (reads_by_index(run, k)) return open_next_indexed_part(run, k);
    InputStream& s = run.streams[k];
    FileSlotEntry& part = run.file_slots[k];
    if (part.file.is_open() && next_part_in_file(run, k)) {
        prepare_held_part(run, k);
        return true;
    }
    part.file.discard();
    forget_pieces(s);
    run.held_parts[k].held = false;
    end_mail(s);

    SplitName split = split_path(part.file_name);
    unsigned number = 0;
    std::sscanf(split.ext[0] ? split.ext + 2 : "", "%x", &number);
    // Parts read from the same file count as read: the search on disk goes on after the last.
    if (s.parts_in_file && s.header.part_number > number) number = s.header.part_number;
    s.parts_in_file = false;
    bool opened = false;
    while (number < s.header.part_count && !opened) {
        ++number;
        format_part_name(part.file_name, split.name, split.ext[0] ? split.ext[1] : 'L', number);
        opened = part.file.open_read(run.fs, part.file_name, Stream::Mode::text);
        if (!opened) {
            run.console.errf("File  '%s'  missing\n", part.file_name);
            continue;
        }
        run.progress->part_name(k, part.file_name);
        part.file.set_buffer_size(run.io_buffer_size);
        s.fresh_file = true;
        // A part's lines are numbered from its own base block, so a part without a header cannot be
        // placed, and a part of another encoding of the same name (another file time or encoding
        // time) carries other bytes under the same block numbers: either is passed over like a
        // missing part, with the sequence's fields as they were.
        const InputStream before = s;
        const std::uint32_t file_size = run.file_size;
        const std::uint16_t lines_per_part = run.lines_per_part;
        const bool found = read_header(run, k) == 0;
        // A part that gives another size must not move the end of the file mid-run.
        const bool same_file = same_file_and_layout(k, before.header, s.header) && run.file_size == file_size;
        bool same = same_file && s.header.encode_time == before.header.encode_time;
        // A new encoding of the same file, told apart only by its encoding time, carries the same
        // bytes when its whole-file check is the sequence's.
        if (found && !same && same_file && s.header.part_count == before.header.part_count) {
            std::uint64_t file_check = 0;
            same = sequence_file_check(run, k, file_check) &&
                   part_carries_file_check(run, part.file_name, s.header.encode_time, s.header.base_block, file_check);
        }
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

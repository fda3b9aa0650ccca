#include "decode/stream_reader.hpp"

#include <cstdio>
#include <cstring>

#include "decode/held_part.hpp"
#include "decode/line_source.hpp"
#include "decode/part_checks.hpp"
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

namespace {

bool is_header(char* candidate) { return decode_line(LINE_TEXT, candidate) == header_sequence; }

// Looks for a header line in stream k's file from where it stands, into the header search buffer,
// and reads its fields into `h`: among the next 20 lines, and in a mail message among the first 20
// of each of its content parts. Behind a part's trailer (`after_trailer`) an mbox "From " line
// opens a message in a file read as it stands.
bool search_header_line(RunContext& run, int k, PartHeader& h, LineLook& look, bool after_trailer = false) {
    InputStream& s = run.streams[k];
    Stream& file = run.file_slots[k].file;
    char* line = s.header_buffer;
    std::uint32_t content_part = s.mail.content_parts;
    s.reading_part = false;
    for (int counted = 0;; ++counted) {
        if (!s.mail_mode && counted == header_search_lines) return false;
        const int length = read_part_line(s, file, line, is_header);
        if (length < 0) return false;
        if (s.mail_mode && s.mail.content_parts != content_part) {
            content_part = s.mail.content_parts;
            counted = 0;
        }
        // A file that only began like a message is read as it stands.
        if (s.mail_mode && s.mail.not_a_message && !s.mailbox) return false;
        // A content part without a header in its first 20 lines is passed over, up to the next one.
        if (counted >= header_search_lines) continue;
        if (look == LineLook::ordinary) look = line_look(line, static_cast<std::size_t>(length));
        if (length == line_length && is_header(line) && parse_header_text(line + 4, line_payload, h) == 8) {
            s.reading_part = true;
            return true;
        }
        if (after_trailer && !s.mail_mode && start_message_here(s, line, length)) content_part = s.mail.content_parts;
    }
}

// The header line of stream k's part now open. A file that begins with a mail header block is read
// as a message first, its header blocks skipped whatever their length; when no part is found in it,
// or it is none, its first 20 lines are searched as they stand.
bool find_header_line(RunContext& run, int k, PartHeader& h, LineLook& look) {
    InputStream& s = run.streams[k];
    Stream& file = run.file_slots[k].file;
    if (s.fresh_file) {
        s.fresh_file = false;
        char first[line_buffer_size];
        const int length = file.read_line(first, line_buffer_size);
        const bool rewound = file.seek(0);
        if (length > 0 && rewound && mail_starts_message(first, static_cast<std::size_t>(length))) {
            begin_mail(s, first, length);
            if (search_header_line(run, k, h, look)) return true;
            end_mail(s);
            forget_pieces(s);
            look = LineLook::ordinary;
            if (!file.seek(0)) return false;
        }
    }
    return search_header_line(run, k, h, look);
}

void keep_fields(RunContext& run, int k, const PartHeader& h) {
    InputStream& s = run.streams[k];
    // Only the stream's first header can start it in sequence: a part 01 met later (a copy saved
    // under the next part's name) must not make a pending line pass for confirmed.
    const bool first_header = !s.header_seen;
    s.header_seen = true;
    if (first_header) s.utf8_form = s.line_mapped;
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
}

// After a trailer: the next part of the same encoding further on in the same file (parts saved one
// after another, or a mailbox), passing over parts of another encoding and parts already read.
bool next_part_in_file(RunContext& run, int k) {
    InputStream& s = run.streams[k];
    LineLook look = LineLook::ordinary;
    PartHeader h;
    while (search_header_line(run, k, h, look, true)) {
        const bool same = std::strcmp(h.name, s.name) == 0 && h.file_time == s.file_time &&
                          h.encode_time == s.encode_time && h.file_size == run.file_size &&
                          h.lines_per_part == run.lines_per_part;
        if (same && h.part_number > s.part_number) {
            keep_fields(run, k, h);
            s.parts_in_file = true;
            return true;
        }
    }
    return false;
}

}  // namespace

int read_header(RunContext& run, int k) {
    InputStream& s = run.streams[k];
    FileSlotEntry& part = run.file_slots[k];
    PartHeader h;
    LineLook look = LineLook::ordinary;
    if (!find_header_line(run, k, h, look)) {
        run.console.errf("\aNo valid header found within first 20 lines of file  '%12s'\n", part.file_name);
        if (!s.header_seen && look == LineLook::lost_eighth_bit)
            run.console.errf("Its lines look as if they lost their eighth bit on the way: the parts need an 8-bit channel.\n");
        if (!s.header_seen && look == LineLook::reencoded_otherwise)
            run.console.errf("Its lines look re-encoded on the way in a form that cannot be read back.\n");
        return -1;
    }
    keep_fields(run, k, h);
    return 0;
}

void pass_over_part(RunContext& run, int k) {
    InputStream& s = run.streams[k];
    Stream& file = run.file_slots[k].file;
    char line[line_buffer_size];
    auto any_reading = [](char*) { return true; };
    for (int length; (length = read_part_line(s, file, line, any_reading)) >= 0;)
        if (length == line_length && is_trailer_line(line)) return;
}

bool open_next_part(RunContext& run, int k) {
    InputStream& s = run.streams[k];
    FileSlotEntry& part = run.file_slots[k];
    if (part.file.is_open() && next_part_in_file(run, k)) return true;
    part.file.discard();
    forget_pieces(s);
    run.held_parts[k].held = false;
    end_mail(s);

    SplitName split = split_path(part.file_name);
    unsigned number = 0;
    std::sscanf(split.ext[0] ? split.ext + 2 : "", "%x", &number);
    // Parts read from the same file count as read: the search on disk goes on after the last.
    if (s.parts_in_file && s.part_number > number) number = s.part_number;
    s.parts_in_file = false;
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
        s.fresh_file = true;
        // A part's lines are numbered from its own base block, so a part without a header cannot be
        // placed, and a part of another encoding of the same name (another file time or encoding
        // time) carries other bytes under the same block numbers: either is passed over like a
        // missing part, with the sequence's fields as they were.
        const InputStream before = s;
        const std::uint32_t file_size = run.file_size;
        const std::uint16_t lines_per_part = run.lines_per_part;
        const bool found = read_header(run, k) == 0;
        // Every part of one encoding gives the same size and layout: a part that says otherwise is
        // not one of them, whatever its times say, and must not move the end of the file mid-run.
        const bool same_file = std::strcmp(s.name, before.name) == 0 && s.file_time == before.file_time &&
                               run.file_size == file_size && run.lines_per_part == lines_per_part;
        bool same = same_file && s.encode_time == before.encode_time;
        // A new encoding of the same file, told apart only by its encoding time, carries the same
        // bytes when its whole-file check is the sequence's.
        if (found && !same && same_file && s.part_count == before.part_count) {
            std::uint64_t file_check = 0;
            same = sequence_file_check(run, k, file_check) &&
                   part_carries_file_check(run, part.file_name, s.encode_time, s.base_block, file_check);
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

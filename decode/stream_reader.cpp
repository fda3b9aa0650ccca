#include "decode/stream_reader.hpp"

#include <cstdio>
#include <cstring>

#include "decode/correction_identity.hpp"
#include "decode/held_part.hpp"
#include "decode/indexed_reading.hpp"
#include "decode/parity_parts.hpp"
#include "decode/check_lines.hpp"
#include "input/line_source.hpp"
#include "input/part_header.hpp"

namespace vx {

void build_merge_header(DecodeSession& session) {
    PartHeader h = session.readers[0].header;
    h.file_size = session.file_size;
    h.part_number = 1;
    h.part_count = 1;
    h.lines_per_part = 8160;
    h.base_block = 0;
    format_header_text(session.header_line + 4, h, "MER");
    encode_line(LINE_TEXT, session.header_line, header_sequence);
    session.merge_header_ready = true;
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
bool next_part_in_file(DecodeSession& session, int k) {
    PartReader& s = session.readers[k];
    for (bool passing_over = false;; passing_over = true) {
        const std::optional<PartHeader> found = find_header_after_trailer(s, session.slots[k].file, passing_over);
        if (!found) return false;
        const PartHeader& h = *found;
        const bool same = same_file_and_layout(k, s.header, h) && h.encode_time == s.header.encode_time &&
                          h.file_size == session.file_size;
        if (same && h.part_number > s.header.part_number) {
            take_header(session, k, h);
            session.cursors[k].parts_in_file = true;
            return true;
        }
    }
}

}  // namespace

int read_first_header(DecodeSession& session, int k) {
    const bool first_header = !session.readers[k].header_seen;
    if (reads_by_index(session, k)) {
        // The index found headers that cannot be read again where it noted them: none is the part's.
        if (!open_first_indexed_part(session, k)) {
            session.console.errf("\aNo valid header found within first 20 lines of file  '%12s'\n", session.slots[k].file_name);
            return -1;
        }
    } else if (read_header(session, k) != 0) {
        return -1;
    }
    // The merge header takes the primary's fields, which every part of it gives: read by the index,
    // the first part that came stands in for a part 01 that did not.
    if (first_header && k == 0 && session.settings.merge_mode &&
        (session.readers[0].header.part_number == 1 || reads_by_index(session, 0)))
        build_merge_header(session);
    return 0;
}

void take_header(DecodeSession& session, int k, const PartHeader& h) {
    PartReader& s = session.readers[k];
    const bool first_header = !s.header_seen;
    keep_header(s, h);
    session.file_size = h.file_size;
    session.lines_per_part = h.lines_per_part;
    if (first_header && h.part_number == 1) session.cursors[k].in_sequence = true;
}

namespace {

// A correction part whose header is lost, read with the identity its other lines, the other parts
// of its sequence and the receiver's request give it: from its start, since it has no header line.
bool correction_header_from_elsewhere(DecodeSession& session, PartHeader& h) {
    PartReader& s = session.readers[1];
    FileSlotEntry& part = session.slots[1];
    const SplitName split = split_path(part.file_name);
    unsigned number = 0;
    if (!split.ext[0] || std::sscanf(split.ext + 2, "%x", &number) != 1) return false;
    const PartHeader* sibling = s.header_seen ? &s.header : indexed_correction_header(session);
    const std::optional<PartHeader> identity = correction_part_identity(session, number, part.file_name, sibling);
    if (!identity) return false;
    end_mail(s);
    forget_pieces(s);
    s.bare_body = MailEncoding::identity;
    if (!part.file.seek(0)) return false;
    s.reading_part = true;
    h = *identity;
    return true;
}

}  // namespace

int read_header(DecodeSession& session, int k) {
    auto otherwise = [&session, k](PartHeader& h) {
        return k == 1 && !session.names.from_path && correction_header_from_elsewhere(session, h);
    };
    const std::optional<PartHeader> h =
        find_header(session.readers[k], session.slots[k].file, session.slots[k].file_name, session.console, otherwise);
    if (!h) return -1;
    // A part not placed where its number puts it lies: its lines would land on other blocks. A
    // correction part read on its own starts wherever the request's ranges do.
    const bool correction = std::memcmp(session.readers[k].header_buffer + 4 + line_payload - 3, "COR", 3) == 0;
    if (!correction && !placed_by_number(k, *h)) {
        session.console.errf("\aNo valid header found within first 20 lines of file  '%12s'\n", session.slots[k].file_name);
        return -1;
    }
    take_header(session, k, *h);
    return 0;
}

int start_stream(DecodeSession& session, int k) {
    (k == 0 ? session.primary_active : session.correction_active) = true;
    session.slots[k].file.set_buffer_size(session.settings.io_buffer_size);
    session.cursors[k].refill_slot = true;
    // No part of the primary came: the parity parts tell what it was, and rebuild what they can.
    if (k == 0 && !session.slots[SLOT_PRIMARY].file.is_open()) {
        if (!header_from_parity_parts(session)) return -1;
        if (session.settings.merge_mode) build_merge_header(session);
        session.primary_active = false;
        find_parity_parts(session);
        return 0;
    }
    if (read_first_header(session, k) != 0) return -1;
    if (k == 0) find_parity_parts(session);
    // A first part lost beside parity parts: the merge file's header comes from the part read first.
    if (k == 0 && session.settings.merge_mode && !session.merge_header_ready &&
        parity_parts_beside(session.fs, session.names.base_name))
        build_merge_header(session);
    prepare_held_part(session, k);
    return 0;
}

void pass_over_part(DecodeSession& session, int k) {
    if (reads_by_index(session, k)) return;  // the next part is found by the index, wherever it stands
    PartReader& s = session.readers[k];
    Stream& file = session.slots[k].file;
    char line[line_buffer_size];
    auto any_reading = [](char*) { return true; };
    // A fold's pieces are joined only into the lines passing over looks for, which stand by their kind.
    auto by_kind_only = [](char*) { return false; };
    for (int length; (length = read_part_line(s, file, line, any_reading, by_kind_only)) >= 0;)
        if (length == line_length && (is_trailer_line(line) || is_check_line_text(line))) return;
}

std::string rewrites_text(const DecodeSession& session) {
    LineRewrites all;
    for (int k = 0; k < 2; ++k) {
        all.lines_joined += session.readers[k].rewrites.lines_joined;
        all.bodies_unflowed += session.readers[k].rewrites.bodies_unflowed;
        all.bare_bodies += session.readers[k].rewrites.bare_bodies;
    }
    if (all.total() == 0) return "";
    char text[128];
    std::snprintf(text, sizeof text, "   Rewritten on the way: %u lines joined, %u bodies unflowed, %u bare bodies",
                  all.lines_joined, all.bodies_unflowed, all.bare_bodies);
    return text;
}

void show_rewrites(DecodeSession& session) { session.progress.rewrites(rewrites_text(session)); }

namespace {

// Stream k's part is done with: its file closed, and what the reader kept of its lines forgotten.
void close_part(DecodeSession& session, int k) {
    PartReader& s = session.readers[k];
    session.slots[k].file.discard();
    forget_pieces(s);
    session.held_parts[k].held = false;
    end_mail(s);
}

// Whether header `h`, of the file `name` just opened as stream k's next part, is one of the
// sequence's. A part of another encoding of the same name (another file time or encoding time)
// carries other bytes under the same block numbers, and a part that gives another size must not move
// the end of the file mid-run; a new encoding of the same file, told apart only by its encoding time,
// carries the same bytes when its whole-file check is the sequence's.
bool of_the_sequence(DecodeSession& session, int k, const PartHeader& h, const char* name) {
    const PartHeader& now = session.readers[k].header;
    const bool same_file = same_file_and_layout(k, now, h) && h.file_size == session.file_size;
    if (same_file && h.encode_time == now.encode_time) return true;
    std::uint64_t file_check = 0;
    return same_file && h.part_count == now.part_count && sequence_file_check(session, k, file_check) &&
           part_carries_file_check(session.fs, name, h.encode_time, h.base_block, file_check);
}

// Opens part `number` of stream k, named after `split`, and takes its header when the part is one
// of the sequence's. A part that is missing, has no header or is not one of them is passed over,
// the stream's reader and the file's layout left as they were. True when the part was taken.
bool open_part(DecodeSession& session, int k, const SplitName& split, unsigned number) {
    PartReader& s = session.readers[k];
    FileSlotEntry& part = session.slots[k];
    format_part_name(part.file_name, split.name, split.ext[0] ? split.ext[1] : 'L', number);
    if (!part.file.open_read(session.fs, part.file_name, Stream::Mode::text)) {
        session.console.errf("File  '%s'  missing\n", part.file_name);
        return false;
    }
    session.progress.part_name(k, part.file_name);
    part.file.set_buffer_size(session.settings.io_buffer_size);
    begin_file(s);
    // A part's lines are numbered from its own base block, so a part without a header cannot be
    // placed. Nothing is taken from a part until it is known to be the sequence's: only the reader
    // moves while its header is looked for, and it is put back whole.
    const PartReader before = s;
    const std::optional<PartHeader> h = find_header(s, part.file, part.file_name, session.console);
    if (h && of_the_sequence(session, k, *h, part.file_name)) {
        take_header(session, k, *h);
        return true;
    }
    // With no header the part is judged by the header the stream has: one out of the place its number
    // gives is of another encoding than any part after it.
    if (h || !placed_by_number(k, s.header)) session.console.errf("File  '%s'  belongs to another encoding\n", part.file_name);
    s = before;
    part.file.discard();
    forget_pieces(s);
    return false;
}

// After the part now open, stream k's next part on disk: its number one past the number in the name
// of the file now open, or past the last part read from that one file.
bool open_next_part_file(DecodeSession& session, int k) {
    PartReader& s = session.readers[k];
    close_part(session, k);
    const SplitName split = split_path(session.slots[k].file_name);
    unsigned number = 0;
    std::sscanf(split.ext[0] ? split.ext + 2 : "", "%x", &number);
    // Parts read from the same file count as read: the search on disk goes on after the last.
    if (session.cursors[k].parts_in_file && s.header.part_number > number) number = s.header.part_number;
    session.cursors[k].parts_in_file = false;
    while (number < s.header.part_count)
        if (open_part(session, k, split, ++number)) return true;
    return false;
}

}  // namespace

bool open_next_part(DecodeSession& session, int k) {
    show_rewrites(session);
    if (reads_by_index(session, k)) return open_next_indexed_part(session, k);
    const bool more = (session.slots[k].file.is_open() && next_part_in_file(session, k)) ||
                      open_next_part_file(session, k);
    if (more) {
        prepare_held_part(session, k);
        return true;
    }
    (k == 0 ? session.primary_active : session.correction_active) = false;
    return false;
}

}  // namespace vx

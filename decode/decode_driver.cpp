#include "decode/decode_driver.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "decode/check_lines.hpp"
#include "decode/gap_list.hpp"
#include "decode/held_part.hpp"
#include "decode/indexed_reading.hpp"
#include "decode/line_sequencer.hpp"
#include "decode/merge_file.hpp"
#include "decode/parity_parts.hpp"
#include "decode/range_checks.hpp"
#include "decode/request_file.hpp"
#include "decode/stream_reader.hpp"
#include "input/name_lines.hpp"
#include "run/file_safety.hpp"

namespace vx {
namespace {

// The recorded name, a plain name in the current directory as the header parse ensures, becomes the
// name of a file written here: it must not be one of the parts this run reads nor its request file.
void check_restored_name(Console& console, const char* base_name, const char* name) {
    char upper[name_capacity];
    std::snprintf(upper, sizeof upper, "%s", name);
    upper_case(upper);
    std::size_t base = std::strlen(base_name);
    bool is_part = std::strlen(upper) == base + 4 && std::strncmp(upper, base_name, base) == 0 &&
                   upper[base] == '.' && (upper[base + 1] == 'L' || upper[base + 1] == 'C') &&
                   std::strchr("0123456789ABCDEF", upper[base + 2]) && std::strchr("0123456789ABCDEF", upper[base + 3]) &&
                   !(upper[base + 2] == '0' && upper[base + 3] == '0');
    if (is_part) {
        console.errf("\aRecorded file name  '%s'  would overwrite the parts being read\n", name);
        throw Stop{EXIT_NO_HEADER};
    }
    // NAME.ERR is written over a partly restored file of that name, which is then deleted as incomplete.
    char request[name_capacity];
    std::snprintf(request, sizeof request, "%s.ERR", base_name);
    if (std::strcmp(upper, request) == 0) {
        console.errf("\aRecorded file name  '%s'  would overwrite the request file of this run\n", name);
        throw Stop{EXIT_NO_HEADER};
    }
}

// Whether `name` is, ignoring case, one of the names this run reads or writes: NAME.L00 to NAME.LFF,
// NAME.C00 to NAME.CFF, NAME.ERR.
bool is_own_name(const char* base_name, const std::string& name) {
    const std::size_t base = std::strlen(base_name);
    if (name.size() != base + 4 || name[base] != '.') return false;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < base; ++i)
        if (upper(name[i]) != base_name[i]) return false;
    const std::string ext{upper(name[base + 1]), upper(name[base + 2]), upper(name[base + 3])};
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return ext == "ERR" || ((ext[0] == 'L' || ext[0] == 'C') && hex(ext[1]) && hex(ext[2]));
}

// The name the file was sent with, as the name lines of the first part (or, failing them, of the
// second part or the correction's first) give it; empty when none is given or it is the recorded name.
std::string find_sent_name(DecodeSession& session, bool two) {
    const PartHeader& primary = session.readers[0].header;
    auto sent_in = [&](const char* path) {
        return index_saw_no_name_lines(session, path) ? std::string() : sent_name_in(session.fs, path, primary);
    };
    std::string sent = sent_in(session.slots[SLOT_PRIMARY].file_name);
    char second[name_capacity];
    format_part_name(second, session.names.base_name, 'L', 2);
    if (sent.empty() && primary.part_count > 1) sent = sent_in(second);
    if (sent.empty() && two) sent = sent_in(session.slots[SLOT_CORRECTION].file_name);
    return sent == primary.name ? "" : sent;
}

// The restored file gets the name sent when it is a safe name here; else the recorded 8.3 name, with
// a line that says why.
void choose_restored_name(DecodeSession& session, const std::string& sent) {
    const PartHeader& primary = session.readers[0].header;
    if (sent.empty()) return;
    const NameFault fault = name_fault(reinterpret_cast<const unsigned char*>(sent.data()), sent.size());
    const char* why = fault != NameFault::none ? name_fault_text(fault)
                      : is_own_name(session.names.base_name, sent)  ? "it is the name of a part or request of this run"
                                                : nullptr;
    if (why) {
        session.console.errf("The name the file was sent with,  '%s' , is not taken: %s. Restored as  '%s' .\n",
                             printable_name(sent.c_str()).text, why, primary.name);
        return;
    }
    std::snprintf(session.slots[SLOT_OUTPUT].file_name, sizeof session.slots[SLOT_OUTPUT].file_name, "%s",
                  sent.c_str());
}

int active_streams(const DecodeSession& session) {
    return (session.primary_active ? 1 : 0) + (session.correction_active ? 1 : 0);
}

bool stream_active(const DecodeSession& session, int k) {
    return k == 0 ? session.primary_active : session.correction_active;
}

// The block goes into its part range, which is written once its check holds.
void deliver(DecodeSession& session) {
    const int k = session.current_stream;
    session.progress.line(k, session.next_block);
    keep_block(session, session.next_block++, current_block(session, k));
}

void gap(DecodeSession& session, std::int32_t first, std::int32_t last) {
    record_gap(session, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
    pass_gap(session, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
}

// A run of sound lines in order, read from the current stream's buffer straight into the part range
// and delivered as deliver would deliver each; false when there is none, and the next line is
// fetch_block's. A run ends with its range, so that the range is checked where deliver would check
// it. The merge file is written line by line from the slots.
bool deliver_run(DecodeSession& session) {
    if (!session.settings.batch_paths || session.settings.merge_mode) return false;
    const int k = session.current_stream;
    const std::int32_t first = session.next_block;
    std::size_t room = 0;
    unsigned char* blocks = range_room(session, first, room);
    const std::size_t wanted = static_cast<std::size_t>(session.last_block - first + 1);
    const std::size_t max = std::min({wanted, room, RunContext::batch_capacity});
    const std::size_t taken = fetch_run(session, k, first, max, blocks);
    if (taken == 0) return false;
    session.next_block = first + static_cast<std::int32_t>(taken);
    // Off a terminal the panel only keeps the last line's number.
    if (session.progress.shows_every_line())
        for (std::int32_t n = first; n < session.next_block; ++n) session.progress.line(k, n);
    else
        session.progress.line(k, session.next_block - 1);
    keep_blocks(session, first, taken);
    return true;
}

void open_output(DecodeSession& session) {
    FileSlotEntry& out = session.slots[session.settings.merge_mode ? SLOT_MERGE : SLOT_OUTPUT];
    if (session.settings.merge_mode) format_part_name(out.file_name, session.names.base_name, 'L', 0);
    confirm_overwrite(session.console, session.fs, out.file_name);
    Stream::Mode mode = session.settings.merge_mode ? Stream::Mode::text : Stream::Mode::binary;
    if (!out.file.open_write(session.fs, out.file_name, mode)) {
        session.console.errf("File  '%s'  cannot be opened: %s\n", printable_name(out.file_name).text,
                             session.fs.last_error());
        throw Stop{EXIT_CANNOT_CREATE};
    }
    out.file.set_buffer_size(session.settings.io_buffer_size);
    if (session.settings.merge_mode) start_merge_file(session);
}

// One pass over the blocks, each taken from whichever stream can deliver it.
void block_loop(DecodeSession& session) {
    while (session.next_block <= session.last_block && active_streams(session) > 0) {
        if (deliver_run(session)) continue;
        const int here = session.current_stream, other = 1 - here;
        std::int32_t r = fetch_block(session, here, session.next_block);
        if (r == session.next_block) {
            deliver(session);
            continue;
        }
        std::int32_t r_other = -1;
        if (stream_active(session, other)) {
            r_other = fetch_block(session, other, session.next_block);
            if (r_other == session.next_block) {
                session.current_stream = other;
                deliver(session);
                continue;
            }
        }
        session.gap_seen = true;
        std::int32_t resume;
        switch (active_streams(session)) {
            case 2:
                if (r > r_other) session.current_stream = other;
                resume = r > r_other ? r_other : r;
                break;
            case 1:
                session.current_stream = session.primary_active ? 0 : 1;
                resume = session.current_stream == here ? r : r_other;
                break;
            default:
                gap(session, session.next_block, session.last_block);
                return;
        }
        // A stream may resume beyond the last block (lines of a longer encoding, or damage that
        // happened to decode as a pair): the gap still ends with the file, and the loop with it.
        const std::int32_t gap_last = resume - 1 < session.last_block ? resume - 1 : session.last_block;
        gap(session, session.next_block, gap_last);
        session.next_block = resume;
    }
    // Both streams ran dry before the last block.
    if (session.next_block <= session.last_block) {
        session.gap_seen = true;
        gap(session, session.next_block, session.last_block);
    }
}

// Both sequences read from the start, the panel drawn, and each stream's first header read.
void start_streams(DecodeSession& session, bool two) {
    session.primary_active = true;
    session.correction_active = two;
    session.progress.start(session.slots[SLOT_PRIMARY].file_name,
                           two ? session.slots[SLOT_CORRECTION].file_name : nullptr);
    for (int k = two ? 1 : 0; k >= 0; --k)
        if (start_stream(session, k) != 0) throw Stop{EXIT_NO_HEADER};
}

// The two sequences must be of one file of one date; the name they record becomes the output's.
void check_headers(DecodeSession& session, bool two) {
    const PartHeader& primary = session.readers[0].header;
    if (two) {
        const PartHeader& correction = session.readers[1].header;
        const char* name0 = session.slots[SLOT_PRIMARY].file_name;
        const char* name1 = session.slots[SLOT_CORRECTION].file_name;
        if (std::strcmp(primary.name, correction.name) != 0) {
            session.console.errf("Files  '%12s'  and  '%12s'  refer to files  '%12s'  and  '%12s'  resp.\n", name0, name1,
                             primary.name, correction.name);
            throw Stop{EXIT_NAMES_DIFFER};
        }
        if (primary.file_time != correction.file_time) {
            session.console.errf("File creation date conflict between files  '%12s'  and  '%12s'  (%s)\n", name0, name1,
                             primary.name);
            throw Stop{EXIT_DATES_DIFFER};
        }
    }
    std::memcpy(session.slots[SLOT_OUTPUT].file_name, primary.name, name_capacity);
    check_restored_name(session.console, session.names.base_name, primary.name);
}

// The last block of the file and its length, from the size its headers give.
void take_last_block(DecodeSession& session) {
    const std::int32_t size = static_cast<std::int32_t>(session.file_size);
    if (size % line_payload == 0) {
        session.last_block = size / line_payload - 1;
        session.last_length = line_payload;
    } else {
        session.last_block = size / line_payload;
        session.last_length = static_cast<std::uint16_t>(size % line_payload);
    }
}

// The errors counted in all, on the panel.
void total_errors(DecodeSession& session) {
    Counters& counters = session.counters;
    counters.gaps = session.gaps.gap_count;
    counters.errors_total = counters.corruptions + counters.repetitions + counters.gaps + counters.skipped;
    session.progress.tally(Tally::errors_total, counters.errors_total);
}

// The merge file completed and closed, and what it was made from.
void finish_merge(DecodeSession& session) {
    finish_merge_file(session);
    format_part_name(session.slots[SLOT_PRIMARY].file_name, session.names.base_name, 'L', 1);
    format_part_name(session.slots[SLOT_CORRECTION].file_name, session.names.base_name, 'C', 1);
    session.console.outf("\n'%s'  reconstituted from files/file sequences\n'%s'  and  '%s' . ",
                     session.slots[SLOT_MERGE].file_name, session.slots[SLOT_PRIMARY].file_name,
                     session.slots[SLOT_CORRECTION].file_name);
}

// The restored file, whole: written out, given the recorded date, and closed under its name.
void finish_restore(DecodeSession& session) {
    FileSlotEntry& restored = session.slots[SLOT_OUTPUT];
    if (!restored.file.flush()) write_failed(session.console, session.slots[SLOT_OUTPUT]);
    restored.file.set_file_time(session.readers[0].header.file_time);  // left unstamped when that fails
    if (!restored.file.close()) write_failed(session.console, session.slots[SLOT_OUTPUT]);
}

// The one line after the result when parity lines stood in for lost ones.
void report_rebuilt(DecodeSession& session) {
    const std::uint32_t lines = session.blocks_rebuilt + blocks_rebuilt_from_parity_lines(session);
    if (lines == 1) session.console.out("1 block rebuilt from parity lines.\n");
    if (lines > 1) session.console.outf("%u blocks rebuilt from parity lines.\n", lines);
    report_parity_parts(session);
    if (const std::string rewrites = rewrites_text(session); !rewrites.empty()) session.console.outf("%s.\n", rewrites.c_str());
}

// The decode proper, on the session made for it.
int decode(DecodeSession& session) {
    Console& console = session.console;
    const bool indexed = index_inputs(session);
    const bool two = reads_by_index(session, 1) || session.slots[SLOT_CORRECTION].file.is_open();
    if (indexed) {
        name_indexed_inputs(session);
        report_other_files(session);
    }
    const bool merge = session.settings.merge_mode;

    start_streams(session, two);
    check_headers(session, two);
    const std::string sent = find_sent_name(session, two);
    if (merge) session.merge.sent_name = sent;
    else choose_restored_name(session, sent);
    take_last_block(session);
    // From here on a run that ends early (a declined overwrite, too many gaps, an output that cannot
    // be created or written) still shows its panel when the output is not a terminal.
    session.progress.last_block(session.last_block);
    start_range_checks(session);
    open_output(session);

    session.current_stream = 0;
    session.next_block = 0;
    block_loop(session);
    bool verified = finish_range_checks(session);
    // What the parity parts rebuild is checked by the file check, or by the part checks without one.
    if (session.gap_seen && rebuild_from_parity_parts(session)) {
        std::uint64_t file_check = 0;
        verified = sequence_file_check(session, 0, file_check) || sequence_file_check(session, 1, file_check) ||
                   session.part_store.file_check_known;
    }
    total_errors(session);
    show_rewrites(session);
    session.progress.finish();

    if (merge) finish_merge(session);
    if (session.gap_seen) {
        const int result = write_request_file(session);
        report_rebuilt(session);
        return result;
    }
    if (!merge) finish_restore(session);
    for (FileSlotEntry& entry : session.slots) entry.file.discard();
    const char* restored = session.slots[SLOT_OUTPUT].file_name;
    const char* recorded = session.readers[0].header.name;
    if (!merge && std::strcmp(restored, recorded) == 0) console.outf("   File '%s' restored. ", restored);
    if (!merge && std::strcmp(restored, recorded) != 0)
        console.outf("   File '%s' restored (recorded as '%s'). ", printable_name(restored).text, recorded);
    console.out("No unrecoverable errors found.\n\n");
    if (verified) console.out("   Whole file verified by its 64-bit check.\n\n");
    report_rebuilt(session);
    console.flush();
    return EXIT_DONE;
}

}  // namespace

int decode_sequences(RunContext& run) {
    const auto owned = std::make_unique<DecodeSession>(run);
    DecodeSession& session = *owned;
    try {
        return decode(session);
    } catch (const Stop&) {
        // The panel is told before the session goes; the stop itself is the program's to handle.
        session.progress.stopped(rewrites_text(session));
        throw;
    }
}

}  // namespace vx

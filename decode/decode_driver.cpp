#include "decode/decode_driver.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decode/gap_list.hpp"
#include "decode/held_part.hpp"
#include "decode/indexed_reading.hpp"
#include "decode/line_sequencer.hpp"
#include "decode/merge_file.hpp"
#include "decode/parity_parts.hpp"
#include "decode/part_checks.hpp"
#include "decode/request_file.hpp"
#include "decode/stream_reader.hpp"
#include "run/file_safety.hpp"

namespace vx {
namespace {

// The recorded name, a plain name in the current directory as the header parse ensures, becomes the
// name of a file written here: it must not be one of the parts this run reads nor its request file.
void check_restored_name(RunContext& run, const char* name) {
    char upper[name_capacity];
    std::snprintf(upper, sizeof upper, "%s", name);
    upper_case(upper);
    std::size_t base = std::strlen(run.base_name);
    bool is_part = std::strlen(upper) == base + 4 && std::strncmp(upper, run.base_name, base) == 0 &&
                   upper[base] == '.' && (upper[base + 1] == 'L' || upper[base + 1] == 'C') &&
                   std::strchr("0123456789ABCDEF", upper[base + 2]) && std::strchr("0123456789ABCDEF", upper[base + 3]) &&
                   !(upper[base + 2] == '0' && upper[base + 3] == '0');
    if (is_part) {
        run.console.errf("\aRecorded file name  '%s'  would overwrite the parts being read\n", name);
        throw Stop{EXIT_NO_HEADER};
    }
    // NAME.ERR is written over a partly restored file of that name, which is then deleted as incomplete.
    char request[name_capacity];
    std::snprintf(request, sizeof request, "%s.ERR", run.base_name);
    if (std::strcmp(upper, request) == 0) {
        run.console.errf("\aRecorded file name  '%s'  would overwrite the request file of this run\n", name);
        throw Stop{EXIT_NO_HEADER};
    }
}

int active_streams(const RunContext& run) {
    return (run.flags.primary_active ? 1 : 0) + (run.flags.correction_active ? 1 : 0);
}

bool stream_active(const RunContext& run, int k) {
    return k == 0 ? run.flags.primary_active : run.flags.correction_active;
}

// The block goes into its part range, which is written once its check holds.
void deliver(RunContext& run) {
    const int k = run.current_stream;
    run.progress->line(k, run.next_block);
    hold_block(run, run.next_block++, current_block(run, k));
}

void gap(RunContext& run, std::int32_t first, std::int32_t last) {
    record_gap(run, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
    pass_gap(run, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
}

// A run of sound lines in order, read from the current stream's buffer straight into the part range
// and delivered as deliver would deliver each; false when there is none, and the next line is
// fetch_block's. A run ends with its range, so that the range is checked where deliver would check
// it. The merge file is written line by line from the slots.
bool deliver_run(RunContext& run) {
    if (!run.batch_paths || run.flags.merge_mode) return false;
    const int k = run.current_stream;
    const std::int32_t first = run.next_block;
    std::size_t room = 0;
    unsigned char* blocks = range_room(run, first, room);
    const std::size_t wanted = static_cast<std::size_t>(run.last_block - first + 1);
    const std::size_t max = std::min({wanted, room, RunContext::batch_capacity});
    const std::size_t taken = fetch_run(run, k, first, max, blocks);
    if (taken == 0) return false;
    run.next_block = first + static_cast<std::int32_t>(taken);
    // Off a terminal the panel only keeps the last line's number.
    if (run.progress->shows_every_line())
        for (std::int32_t n = first; n < run.next_block; ++n) run.progress->line(k, n);
    else
        run.progress->line(k, run.next_block - 1);
    hold_blocks(run, first, taken);
    return true;
}

void open_output(RunContext& run) {
    FileSlotEntry& out = run.file_slots[run.flags.merge_mode ? SLOT_MERGE : SLOT_OUTPUT];
    if (run.flags.merge_mode) format_part_name(out.file_name, run.base_name, 'L', 0);
    confirm_overwrite(run, out.file_name);
    Stream::Mode mode = run.flags.merge_mode ? Stream::Mode::text : Stream::Mode::binary;
    if (!out.file.open_write(run.fs, out.file_name, mode)) {
        run.console.errf("File  '%s'  cannot be opened.\n", out.file_name);
        throw Stop{EXIT_CANNOT_CREATE};
    }
    out.file.set_buffer_size(run.io_buffer_size);
    if (run.flags.merge_mode) start_merge_file(run);
}

// One pass over the blocks, each taken from whichever stream can deliver it.
void block_loop(RunContext& run) {
    while (run.next_block <= run.last_block && active_streams(run) > 0) {
        if (deliver_run(run)) continue;
        const int here = run.current_stream, other = 1 - here;
        std::int32_t r = fetch_block(run, here, run.next_block);
        if (r == run.next_block) {
            deliver(run);
            continue;
        }
        std::int32_t r_other = -1;
        if (stream_active(run, other)) {
            r_other = fetch_block(run, other, run.next_block);
            if (r_other == run.next_block) {
                run.current_stream = other;
                deliver(run);
                continue;
            }
        }
        run.flags.gap_seen = true;
        std::int32_t resume;
        switch (active_streams(run)) {
            case 2:
                if (r > r_other) run.current_stream = other;
                resume = r > r_other ? r_other : r;
                break;
            case 1:
                run.current_stream = run.flags.primary_active ? 0 : 1;
                resume = run.current_stream == here ? r : r_other;
                break;
            default:
                gap(run, run.next_block, run.last_block);
                return;
        }
        // A stream may resume beyond the last block (lines of a longer encoding, or damage that
        // happened to decode as a pair): the gap still ends with the file, and the loop with it.
        const std::int32_t gap_last = resume - 1 < run.last_block ? resume - 1 : run.last_block;
        gap(run, run.next_block, gap_last);
        run.next_block = resume;
    }
    // Both streams ran dry before the last block.
    if (run.next_block <= run.last_block) {
        run.flags.gap_seen = true;
        gap(run, run.next_block, run.last_block);
    }
}

// Both sequences read from the start, the panel drawn, and each stream's first header read.
void start_streams(RunContext& run, bool two) {
    run.flags.primary_active = true;
    run.file_slots[SLOT_PRIMARY].file.set_buffer_size(run.io_buffer_size);
    if (two) {
        run.file_slots[SLOT_CORRECTION].file.set_buffer_size(run.io_buffer_size);
        run.flags.correction_active = true;
    }
    run.progress->start(run.file_slots[SLOT_PRIMARY].file_name, two ? run.file_slots[SLOT_CORRECTION].file_name : nullptr);

    for (int k = two ? 1 : 0; k >= 0; --k) {
        run.streams[k].refill_slot = true;
        // No part of the primary came: the parity parts tell what it was, and rebuild what they can.
        if (k == 0 && !run.file_slots[SLOT_PRIMARY].file.is_open()) {
            if (!header_from_parity_parts(run)) throw Stop{EXIT_NO_HEADER};
            if (run.flags.merge_mode) build_merge_header(run);
            run.flags.primary_active = false;
            find_parity_parts(run);
            continue;
        }
        if (read_first_header(run, k) != 0) throw Stop{EXIT_NO_HEADER};
        if (k == 0) find_parity_parts(run);
        // A first part lost beside parity parts: the merge file's header comes from the part read first.
        if (k == 0 && run.flags.merge_mode && !run.merge_header_ready && parity_parts_beside(run, run.base_name))
            build_merge_header(run);
        prepare_held_part(run, k);
    }
}

// The two sequences must be of one file of one date; the name they record becomes the output's.
void check_headers(RunContext& run, bool two) {
    const PartHeader& primary = run.streams[0].header;
    if (two) {
        const PartHeader& correction = run.streams[1].header;
        const char* name0 = run.file_slots[SLOT_PRIMARY].file_name;
        const char* name1 = run.file_slots[SLOT_CORRECTION].file_name;
        if (std::strcmp(primary.name, correction.name) != 0) {
            run.console.errf("Files  '%12s'  and  '%12s'  refer to files  '%12s'  and  '%12s'  resp.\n", name0, name1,
                             primary.name, correction.name);
            throw Stop{EXIT_NAMES_DIFFER};
        }
        if (primary.file_time != correction.file_time) {
            run.console.errf("File creation date conflict between files  '%12s'  and  '%12s'  (%s)\n", name0, name1,
                             primary.name);
            throw Stop{EXIT_DATES_DIFFER};
        }
    }
    std::memcpy(run.file_slots[SLOT_OUTPUT].file_name, primary.name, name_capacity);
    check_restored_name(run, primary.name);
}

// The last block of the file and its length, from the size its headers give.
void take_last_block(RunContext& run) {
    const std::int32_t size = static_cast<std::int32_t>(run.file_size);
    if (size % line_payload == 0) {
        run.last_block = size / line_payload - 1;
        run.last_length = line_payload;
    } else {
        run.last_block = size / line_payload;
        run.last_length = static_cast<std::uint16_t>(size % line_payload);
    }
}

// The errors counted in all, on the panel.
void total_errors(RunContext& run) {
    Counters& counters = run.counters;
    counters.gaps = run.gaps.gap_count;
    counters.errors_total = counters.corruptions + counters.repetitions + counters.gaps + counters.skipped;
    run.progress->tally(Tally::errors_total, counters.errors_total);
}

// The merge file completed and closed, and what it was made from.
void finish_merge(RunContext& run) {
    finish_merge_file(run);
    format_part_name(run.file_slots[SLOT_PRIMARY].file_name, run.base_name, 'L', 1);
    format_part_name(run.file_slots[SLOT_CORRECTION].file_name, run.base_name, 'C', 1);
    run.console.outf("\n'%s'  reconstituted from files/file sequences\n'%s'  and  '%s' . ",
                     run.file_slots[SLOT_MERGE].file_name, run.file_slots[SLOT_PRIMARY].file_name,
                     run.file_slots[SLOT_CORRECTION].file_name);
}

// The restored file, whole: written out, given the recorded date, and closed under its name.
void finish_restore(RunContext& run) {
    FileSlotEntry& restored = run.file_slots[SLOT_OUTPUT];
    if (!restored.file.flush()) write_failed(run, SLOT_OUTPUT);
    restored.file.set_file_time(run.streams[0].header.file_time);  // left unstamped when that fails
    if (!restored.file.close()) write_failed(run, SLOT_OUTPUT);
}

// The one line after the result when parity lines stood in for lost ones.
void report_rebuilt(RunContext& run) {
    const std::uint32_t lines = run.blocks_rebuilt + blocks_rebuilt_from_parity_lines(run);
    if (lines == 1) run.console.out("1 block rebuilt from parity lines.\n");
    if (lines > 1) run.console.outf("%u blocks rebuilt from parity lines.\n", lines);
    report_parity_parts(run);
    if (const std::string rewrites = rewrites_text(run); !rewrites.empty()) run.console.outf("%s.\n", rewrites.c_str());
}

}  // namespace

int decode_sequences(RunContext& run) {
    Console& console = run.console;
    const bool indexed = index_inputs(run);
    const bool two = reads_by_index(run, 1) || run.file_slots[SLOT_CORRECTION].file.is_open();
    if (indexed) {
        name_indexed_inputs(run);
        report_other_files(run);
    }
    const bool merge = run.flags.merge_mode;

    start_streams(run, two);
    check_headers(run, two);
    take_last_block(run);
    // From here on a run that ends early (a declined overwrite, too many gaps, an output that cannot
    // be created or written) still shows its panel when the output is not a terminal.
    run.progress->last_block(run.last_block);
    start_range_checks(run);
    open_output(run);

    run.current_stream = 0;
    run.next_block = 0;
    block_loop(run);
    bool verified = finish_range_checks(run);
    // What the parity parts rebuild is checked by the file check, or by the part checks without one.
    if (run.flags.gap_seen && rebuild_from_parity_parts(run)) {
        std::uint64_t file_check = 0;
        verified = sequence_file_check(run, 0, file_check) || sequence_file_check(run, 1, file_check) ||
                   run.part_store.file_check_known;
    }
    total_errors(run);
    show_rewrites(run);
    run.progress->finish();

    if (merge) finish_merge(run);
    if (run.flags.gap_seen) {
        const int result = write_request_file(run);
        report_rebuilt(run);
        return result;
    }
    if (!merge) finish_restore(run);
    for (FileSlotEntry& entry : run.file_slots) entry.file.discard();
    if (!merge) console.outf("   File '%s' restored. ", run.file_slots[SLOT_OUTPUT].file_name);
    console.out("No unrecoverable errors found.\n\n");
    if (verified) console.out("   Whole file verified by its 64-bit check.\n\n");
    report_rebuilt(run);
    console.flush();
    return EXIT_DONE;
}

}  // namespace vx

#include "decode/line_sequencer.hpp"

#include <cstring>

#include "decode/held_part.hpp"
#include "decode/part_checks.hpp"
#include "decode/status_panel.hpp"
#include "decode/stream_reader.hpp"
#include "input/line_source.hpp"

namespace vx {
namespace {

// Whether block `next` directly follows block `prev`. A header's base block has seven hex digits, so
// block numbers stay far below the largest signed value.
bool follows(std::int32_t prev, std::int32_t next) { return next == prev + 1; }

void count(RunContext& run, std::uint32_t& counter, PanelPosition at) {
    ++counter;
    show_counter(run, at.column, at.row, counter);
}

}  // namespace

std::int32_t fetch_block(RunContext& run, int k, std::int32_t n) {
    InputStream& s = run.streams[k];
    Stream& file = run.file_slots[k].file;
    Counters& counters = run.counters;

    // A part held whole is served from memory; past its end the stream goes on with its next part,
    // its last block taken as the last one accepted.
    while (run.held_parts[k].held) {
        const std::int32_t block = serve_held_block(run, k, n);
        if (block >= 0) return block;
        s.refill_slot = true;
        pass_over_part(run, k);
        if (!open_next_part(run, k)) return -1;
    }

    std::int32_t a = s.slot_block[s.current_slot];
    if (s.lookahead_held) {
        if (a >= n) return a;
        s.lookahead_held = false;
        s.current_slot = !s.current_slot;
        if (a == n - 1) return s.slot_block[s.current_slot];
        // Both held lines are below n: the run goes on from the confirmed successor.
        a = s.slot_block[s.current_slot];
    } else if (a > n) {
        return file.is_open() ? a : -1;
    }

    std::int32_t b = a;
    char scratch[line_buffer_size];
    while (!s.in_sequence || b < n) {
        if (s.refill_slot) {
            if (!file.is_open()) break;
            s.refill_slot = false;
        } else if (s.in_sequence) {
            a = b;
            s.current_slot = !s.current_slot;
        }
        char* line = s.in_sequence ? s.slot[s.current_slot] : scratch;
        // Of the readings of a re-encoded line, the one whose block goes on from a line before it.
        auto continues = [&](char* candidate) {
            if (is_trailer_line(candidate) || is_check_line_text(candidate)) return true;
            std::int32_t block = static_cast<std::int32_t>(s.header.base_block + decode_line(LINE_DATA, candidate));
            return follows(a, block) || follows(b, block);
        };
        int length = read_part_line(s, file, line, continues);
        if (length < 0) {
            s.refill_slot = true;
            s.in_sequence = false;
            open_next_part(run, k);
            if (run.held_parts[k].held) return fetch_block(run, k, n);
            continue;
        }
        if (length != line_length) {
            count(run, counters.corruptions, pos_corruptions);
            s.in_sequence = false;
            continue;
        }
        // The end of a part: its trailer and the check line after it, or the check line alone when
        // the trailer was lost.
        if (is_trailer_line(line) || is_check_line_text(line)) {
            take_check_line(run, k, line);
            s.refill_slot = true;
            open_next_part(run, k);
            if (run.held_parts[k].held) return fetch_block(run, k, n);
            continue;
        }
        std::int32_t block = static_cast<std::int32_t>(s.header.base_block + decode_line(LINE_DATA, line));
        std::int32_t& current = s.slot_block[s.current_slot];
        if (s.in_sequence) {
            b = block;
            if (follows(a, b)) {
                current = b;
                if (k == 1) keep_correction_block(run, b, line + 4);
            } else if (b <= a) {
                s.refill_slot = true;
                count(run, counters.repetitions, pos_repetitions);
            } else {
                s.in_sequence = false;  // a candidate, waiting for its successor
                current = b;
            }
            continue;
        }
        std::int32_t c = block;
        if (follows(a, c)) {  // continues the last accepted block: taken at once, any candidate given up
            b = c;
            current = c;
            s.in_sequence = true;
            count(run, counters.skipped, pos_skipped);
            std::memcpy(s.slot[s.current_slot], scratch, sizeof scratch);
            if (k == 1) keep_correction_block(run, c, scratch + 4);
        } else if (follows(b, c)) {  // confirms the candidate: a new run
            a = b;
            b = c;
            s.current_slot = !s.current_slot;
            s.slot_block[s.current_slot] = c;
            s.in_sequence = true;
            std::memcpy(s.slot[s.current_slot], scratch, sizeof scratch);
            if (k == 1) {
                keep_correction_block(run, a, s.slot[!s.current_slot] + 4);
                keep_correction_block(run, c, scratch + 4);
            }
        } else if (c <= a) {
            count(run, counters.repetitions, pos_repetitions);
        } else {  // a new candidate; the earlier one is given up
            b = c;
            s.current_slot = !s.current_slot;
            s.slot_block[s.current_slot] = c;
            count(run, counters.skipped, pos_skipped);
            std::memcpy(s.slot[s.current_slot], scratch, sizeof scratch);
        }
    }

    if (!file.is_open()) return -1;
    if (b > n) {  // just after a confirmed pair: its first line is current, its successor waits
        s.lookahead_held = true;
        s.current_slot = !s.current_slot;
        return a;
    }
    s.lookahead_held = false;
    return b;
}

std::size_t fetch_run(RunContext& run, int k, std::int32_t n, std::size_t max, unsigned char* blocks) {
    InputStream& s = run.streams[k];
    Stream& file = run.file_slots[k].file;
    // Lines come straight from the file only when the file is the part as it stands: a part held in
    // memory, or text that a mail message yields, is read through fetch_block.
    if (!s.in_sequence || s.lookahead_held || s.refill_slot || s.long_offset < s.long_length || !file.is_open() ||
        run.held_parts[k].held || s.mail_mode || s.mail_switched || !follows(s.slot_block[s.current_slot], n))
        return 0;
    const char* text = nullptr;
    const std::size_t size = file.peek(text);
    // A line of 77 characters reads as it stands (no re-encoded reading applies) and a trailer line
    // has spaces, so the lines a sound run takes are those fetch_block would accept one by one.
    const std::size_t taken =
        run.kernels->take_sound_run(text, size, max, static_cast<std::uint32_t>(n) - s.header.base_block, blocks);
    if (taken == 0) return 0;
    // Each accepted line makes the other slot current and is decoded there; the last two stand in the
    // slots as fetch_block leaves them.
    const std::size_t kept_from = taken >= 2 ? taken - 2 : 0;
    if (kept_from % 2 != 0) s.current_slot = !s.current_slot;
    for (std::size_t i = kept_from; i < taken; ++i) {
        s.current_slot = !s.current_slot;
        char* line = s.slot[s.current_slot];
        std::memcpy(line, text + i * packed_line, packed_line);
        line[packed_line] = 0;
        decode_line(LINE_DATA, line);
        s.slot_block[s.current_slot] = n + static_cast<std::int32_t>(i);
    }
    file.skip(taken * packed_line);
    return taken;
}

}  // namespace vx

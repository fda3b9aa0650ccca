#include "decode/line_sequencer.hpp"

#include <algorithm>
#include <cstring>

#include "decode/check_lines.hpp"
#include "decode/held_part.hpp"
#include "decode/range_checks.hpp"
#include "decode/stream_reader.hpp"
#include "input/line_source.hpp"

namespace vx {
namespace {

// Whether block `next` directly follows block `prev`. A header's base block has seven hex digits, so
// block numbers stay far below the largest signed value.
bool follows(std::int32_t prev, std::int32_t next) { return next == prev + 1; }

// How far past the last accepted block a joined line may stand: a few lines lost before it.
constexpr std::int32_t joined_line_reach = 16;

void count(DecodeSession& session, std::uint32_t& counter, Tally which) {
    ++counter;
    session.progress.tally(which, counter);
}

// A part held whole in stream k answers from memory; past its end the stream goes on with its next
// part, its last block taken as the last one accepted. True when the held part answered, or the
// stream ran out, with the answer in `block`.
bool fetch_from_held_part(DecodeSession& session, int k, std::int32_t n, std::int32_t& block) {
    SequenceCursor& c = session.cursors[k];
    while (session.held_parts[k].held) {
        block = serve_held_block(session, k, n);
        if (block >= 0) return true;
        c.refill_slot = true;
        pass_over_part(session, k);
        if (!open_next_part(session, k)) {
            block = -1;
            return true;
        }
    }
    return false;
}

// Where the blocks that stream k reads go: of the cursor's two slots, the current one holds the
// latest block and the other the one accepted before it. A line read out of sequence waits aside
// until it is placed.
class SlotPlacement {
public:
    SlotPlacement(DecodeSession& session, int k) : session_(session), k_(k), c_(session.cursors[k]), counters_(session.counters) {}

    std::int32_t accepted() const { return accepted_; }
    std::int32_t latest() const { return latest_; }

    // What the slots already answer: a held pair's first block or its successor, or a block beyond n
    // (none when the stream's file is closed). Otherwise leaves the last accepted block for the walk.
    // True when they answered.
    bool answer(std::int32_t n, bool file_open, std::int32_t& block) {
        accepted_ = c_.slot_block[c_.current_slot];
        if (c_.lookahead_pending) {
            if (accepted_ >= n) {
                block = accepted_;
                return true;
            }
            c_.lookahead_pending = false;
            c_.current_slot = !c_.current_slot;
            if (accepted_ == n - 1) {
                block = c_.slot_block[c_.current_slot];
                return true;
            }
            // Both held lines are below n: the run goes on from the confirmed successor.
            accepted_ = c_.slot_block[c_.current_slot];
        } else if (accepted_ > n) {
            block = file_open ? accepted_ : -1;
            return true;
        }
        latest_ = accepted_;
        return false;
    }

    // Whether the walk has reached block n in sequence.
    bool reached(std::int32_t n) const { return c_.in_sequence && latest_ >= n; }

    // Where the next line is read into: the slot after the current one in sequence, the current one
    // when it is to be filled again, or aside after a break. None when it is to be filled again from
    // a file that is closed.
    char* next_line(bool file_open) {
        if (c_.refill_slot) {
            if (!file_open) return nullptr;
            c_.refill_slot = false;
        } else if (c_.in_sequence) {
            accepted_ = latest_;
            c_.current_slot = !c_.current_slot;
        }
        return c_.in_sequence ? c_.slot[c_.current_slot] : scratch_;
    }

    // The line just read into next_line()'s place carries block `block`.
    void take(std::int32_t block) {
        if (c_.in_sequence) take_in_sequence(block);
        else take_out_of_sequence(block);
    }

    // The answer once the walk has reached n or the stream has run out.
    std::int32_t settle(std::int32_t n, bool file_open) {
        if (!file_open) return -1;
        if (latest_ > n) {  // just after a confirmed pair: its first line is current, its successor waits
            c_.lookahead_pending = true;
            c_.current_slot = !c_.current_slot;
            return accepted_;
        }
        c_.lookahead_pending = false;
        return latest_;
    }

private:
    // In sequence: the line read into the current slot goes on from the accepted block, repeats an
    // earlier one (read over), or jumps ahead and waits there as a candidate for its successor.
    void take_in_sequence(std::int32_t block) {
        std::int32_t& current = c_.slot_block[c_.current_slot];
        latest_ = block;
        if (follows(accepted_, latest_)) {
            current = latest_;
            if (k_ == 1) keep_correction_block(session_, latest_, c_.slot[c_.current_slot] + 4);
        } else if (latest_ <= accepted_) {
            c_.refill_slot = true;
            count(session_, counters_.repetitions, Tally::repetitions);
        } else {
            c_.in_sequence = false;  // a candidate, waiting for its successor
            current = latest_;
        }
    }

    // Out of sequence, after a break: the line read aside either continues the accepted block,
    // confirms the candidate, repeats, or becomes the new candidate.
    void take_out_of_sequence(std::int32_t incoming) {
        std::int32_t& current = c_.slot_block[c_.current_slot];
        if (follows(accepted_, incoming)) {  // taken at once, any candidate given up
            latest_ = incoming;
            current = incoming;
            c_.in_sequence = true;
            count(session_, counters_.skipped, Tally::skipped);
            std::memcpy(c_.slot[c_.current_slot], scratch_, sizeof scratch_);
            if (k_ == 1) keep_correction_block(session_, incoming, scratch_ + 4);
        } else if (follows(latest_, incoming)) {  // confirms the candidate: a new run
            accepted_ = latest_;
            latest_ = incoming;
            c_.current_slot = !c_.current_slot;
            c_.slot_block[c_.current_slot] = incoming;
            c_.in_sequence = true;
            std::memcpy(c_.slot[c_.current_slot], scratch_, sizeof scratch_);
            if (k_ == 1) {
                keep_correction_block(session_, accepted_, c_.slot[!c_.current_slot] + 4);
                keep_correction_block(session_, incoming, scratch_ + 4);
            }
        } else if (incoming <= accepted_) {
            count(session_, counters_.repetitions, Tally::repetitions);
        } else {  // a new candidate; the earlier one is given up
            latest_ = incoming;
            c_.current_slot = !c_.current_slot;
            c_.slot_block[c_.current_slot] = incoming;
            count(session_, counters_.skipped, Tally::skipped);
            std::memcpy(c_.slot[c_.current_slot], scratch_, sizeof scratch_);
        }
    }

    DecodeSession& session_;
    const int k_;
    SequenceCursor& c_;
    Counters& counters_;
    std::int32_t accepted_ = -1;  // the last block accepted in sequence before the latest
    std::int32_t latest_ = -1;    // the latest block placed: the current one, or the candidate after a break
    char scratch_[line_buffer_size];  // a line read out of sequence, until it is placed
};

// One fetch over stream k's lines: the next sound line, read and told apart from the part's end
// here, and placed in the slots by its block.
class LineWalk {
public:
    LineWalk(DecodeSession& session, int k)
        : session_(session), k_(k), s_(session.readers[k]), c_(session.cursors[k]), file_(session.slots[k].file),
          place_(session, k) {}

    std::int32_t fetch(std::int32_t n) {
        std::int32_t block;
        if (place_.answer(n, file_.is_open(), block)) return block;
        while (!place_.reached(n)) {
            char* line = place_.next_line(file_.is_open());
            if (!line) break;
            switch (next_data_line(line, block)) {
                case Next::read_on: continue;
                case Next::held_part: return fetch_block(session_, k_, n);
                case Next::data_line: break;
            }
            place_.take(block);
        }
        return place_.settle(n, file_.is_open());
    }

private:
    enum class Next { data_line, read_on, held_part };

    // Of the readings of a re-encoded line, the one whose block goes on from a line before it.
    bool continues(char* candidate) const {
        if (is_trailer_line(candidate) || is_check_line_text(candidate)) return true;
        const std::int32_t read = block_of(candidate);
        return follows(place_.accepted(), read) || follows(place_.latest(), read);
    }

    // A line joined from the pieces of a fold may also stand a little past a break, or anywhere
    // further on when its first piece has the width of the folds joined before it (a correction's
    // ranges leave gaps between its lines).
    int near(char* candidate) const {
        char copy[line_buffer_size];  // each test decodes its line in place
        std::memcpy(copy, candidate, sizeof copy);
        if (continues(copy)) return join_holds;
        // From the last accepted block, or from the part's first when none of it was accepted yet.
        const std::int32_t read = block_of(candidate);
        const std::int32_t from = std::max(place_.accepted(), static_cast<std::int32_t>(s_.header.base_block) - 1);
        if (read <= from) return 0;
        if (read <= from + joined_line_reach) return join_holds;
        // Further ahead only for the pieces of a fold as wide as the last, and the nearer the better.
        const bool same_fold = s_.fold_width != 0 && s_.join_width == s_.fold_width;
        return same_fold ? 1 + (8192 - std::min<std::int32_t>(read - from, 8191)) : 0;  // 13-bit sequence numbers
    }

    // Reads the next line into `line`: a data line, its block in `block`; or none to place (a
    // damaged line, or the end of a part, after which the next part is open); or the next part is
    // held whole, and the fetch starts again from it.
    Next next_data_line(char* line, std::int32_t& block) {
        auto continues_here = [this](char* candidate) { return continues(candidate); };
        auto near_here = [this](char* candidate) { return near(candidate); };
        const int length = read_part_line(s_, file_, line, continues_here, near_here);
        if (length < 0) {
            c_.refill_slot = true;
            c_.in_sequence = false;
            return on_to_next_part();
        }
        if (length != line_length) {
            count(session_, session_.counters.corruptions, Tally::corruptions);
            c_.in_sequence = false;
            return Next::read_on;
        }
        // The end of a part: its trailer and the check line after it, or the check line alone when
        // the trailer was lost.
        if (is_trailer_line(line) || is_check_line_text(line)) {
            take_check_line(session_, k_, line);
            c_.refill_slot = true;
            return on_to_next_part();
        }
        block = block_of(line);
        return Next::data_line;
    }

    Next on_to_next_part() {
        open_next_part(session_, k_);
        return session_.held_parts[k_].held ? Next::held_part : Next::read_on;
    }

    std::int32_t block_of(char* line) const {
        return static_cast<std::int32_t>(s_.header.base_block + decode_line(LINE_DATA, line));
    }

    DecodeSession& session_;
    const int k_;
    PartReader& s_;
    SequenceCursor& c_;
    Stream& file_;
    SlotPlacement place_;
};

}  // namespace

std::int32_t fetch_block(DecodeSession& session, int k, std::int32_t n) {
    std::int32_t block = -1;
    if (fetch_from_held_part(session, k, n, block)) return block;
    return LineWalk(session, k).fetch(n);
}

std::size_t fetch_run(DecodeSession& session, int k, std::int32_t n, std::size_t max, unsigned char* blocks) {
    const PartReader& s = session.readers[k];
    SequenceCursor& c = session.cursors[k];
    Stream& file = session.slots[k].file;
    // Lines come straight from the file only when the file is the part as it stands: a part held in
    // memory, or text that a mail message yields, is read through fetch_block.
    if (!c.in_sequence || c.lookahead_pending || c.refill_slot || s.long_offset < s.long_length || lines_pushed_back(s) ||
        !file.is_open() ||
        session.held_parts[k].held || reads_mail(s.source) || !follows(c.slot_block[c.current_slot], n))
        return 0;
    const char* text = nullptr;
    const std::size_t size = file.peek(text);
    // A line of 77 characters reads as it stands (no re-encoded reading applies) and a trailer line
    // has spaces, so the lines a sound run takes are those fetch_block would accept one by one.
    const std::size_t taken =
        session.settings.kernels->take_sound_run(text, size, max, static_cast<std::uint32_t>(n) - s.header.base_block, blocks);
    if (taken == 0) return 0;
    // Each accepted line makes the other slot current and is decoded there; the last two stand in the
    // slots as fetch_block leaves them.
    const std::size_t kept_from = taken >= 2 ? taken - 2 : 0;
    if (kept_from % 2 != 0) c.current_slot = !c.current_slot;
    for (std::size_t i = kept_from; i < taken; ++i) {
        c.current_slot = !c.current_slot;
        char* line = c.slot[c.current_slot];
        std::memcpy(line, text + i * packed_line, packed_line);
        line[packed_line] = 0;
        decode_line(LINE_DATA, line);
        c.slot_block[c.current_slot] = n + static_cast<std::int32_t>(i);
    }
    // The correction's blocks are kept for mending its range as fetch_block keeps each it takes.
    if (k == 1)
        for (std::size_t i = 0; i < taken; ++i)
            keep_correction_block(session, n + static_cast<std::int32_t>(i), reinterpret_cast<const char*>(blocks + i * line_payload));
    file.skip(taken * packed_line);
    return taken;
}

}  // namespace vx

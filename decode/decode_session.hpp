// The decoder's own state for one run: what it reads (a PartReader and a cursor per sequence), what
// it holds (parts served from memory, the part range until its check is known), what it found (gaps,
// counts) and the file's layout as the headers give it. Made once per run by the decode driver.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "format/check_line.hpp"
#include "format/layout.hpp"
#include "format/parity.hpp"
#include "format/part_parity.hpp"
#include "input/part_reader.hpp"
#include "platform/large_buffer.hpp"
#include "run/file_safety.hpp"
#include "run/run_context.hpp"

namespace vx {

struct IndexedReading;

// Where the line sequencer stands in one sequence. Of the two slots, the current one holds the
// latest block and the other the one accepted before it.
struct SequenceCursor {
    char slot[2][line_buffer_size] = {};
    std::int32_t slot_block[2] = {-1, -1};
    bool current_slot = false;  // which slot holds the current line
    bool in_sequence = false;
    bool refill_slot = false;
    bool lookahead_pending = false;
    bool parts_in_file = false;  // a part after the first was read from the file now open
};

// A part with parity lines whose blocks all came through, lost ones rebuilt from its parity, and
// whose check line holds for them: its blocks are served from here rather than from its lines. The
// tables are allocated at the first part that has parity lines, and kept for the run.
struct HeldPart {
    bool held = false;
    std::uint32_t base_block = 0;
    std::int32_t block_count = 0;
    std::vector<std::uint8_t> blocks;         // 8192 blocks, by sequence number
    std::vector<std::uint8_t> after_trailer;  // data lines met after the trailer, by sequence number
    std::vector<std::uint8_t> parity;         // the parity lines found there, in order
    std::vector<char> have_block, have_after, have_parity;
};

// Wide enough that no count of a run's lines wraps on the panel.
struct Counters {
    std::uint32_t corruptions = 0;
    std::uint32_t repetitions = 0;
    std::uint32_t skipped = 0;
    std::uint32_t gaps = 0;
    std::uint32_t errors_total = 0;
};

struct GapList {
    BlockRange ranges[max_ranges];
    std::uint16_t gap_count = 0;
};

// What the check lines of the two sequences tell, and the part range of blocks held until its check
// is known: one range of at most 8192 blocks, allocated once when the decode starts.
constexpr unsigned max_check_parts = 255;
struct RangeChecks {
    PartCheck received[2][max_check_parts + 1];  // by stream and part number
    bool have[2][max_check_parts + 1] = {};
    // The part's writer wrote a check line that could not be read: a line with its mark, damaged.
    bool lost[2][max_check_parts + 1] = {};
    bool file_check_known[2] = {};
    std::uint64_t file_check[2] = {};
    std::string first_check_file[2];  // the file each sequence's first check line came in
    std::uint32_t span = 1;          // blocks per range: the primary's lines per part
    std::uint32_t first = 0, last = 0;  // the range now held
    bool broken = false;             // a gap touches it
    std::vector<char> blocks;        // its blocks, 72 bytes each
    std::vector<unsigned char> delivered;  // which of them were
    std::vector<char> spare;         // the correction's blocks of the range, as its stream met them
    std::vector<unsigned char> spare_kept;
    std::uint64_t whole = 0;         // the check of the file as far as written
    bool whole_sound = true;         // no range given up or cut by a gap so far
    std::vector<unsigned char> unvouched;  // by range: written with no part check to hold it
    std::uint32_t unvouched_count = 0;
};

// The merge file as far as it is written: the part now open and the blocks written into it.
struct MergeFile {
    std::uint32_t part_count = 1;    // 1: one part of all the file's blocks, at most 8192
    std::uint32_t part = 0;          // the part now open, by number; 0 before the first
    std::uint32_t base_block = 0;    // its first block
    std::uint32_t blocks = 0;        // the data lines written into it
    std::uint32_t last_written = 0;  // the block of the last of them
    std::uint64_t check = 0;         // crc64 of those blocks
    std::string sent_name;           // the name the parts were sent with, for the name lines of each part
    char header_text[line_payload] = {};  // the open part's header text, for its copy at its end
    bool has_header = false;              // the open part began with a header
};

// The blocks of a decode kept for a rebuild across parts, once parity parts of the sequence are
// found: the parts' blocks by part and line offset, then the parity parts' blocks, `lines` each.
struct PartParityStore {
    bool active = false;
    PartParityLayout layout;
    LargeBuffer blocks;
    std::vector<char> have;
    std::vector<char> received;         // by data block: delivered by a sequence, not rebuilt
    std::vector<char> vouched;          // by data part: its part check held
    std::vector<char> parity_found;     // by parity part: its file is one of the sequence's
    std::vector<std::int64_t> parity_at;  // by parity part: its place in the index, -1 for a file on disk
    struct RowParity {                  // by part, then parity part: the parity lines of -r
        StripeLayout layout;
        std::vector<std::uint8_t> parity;
        std::vector<char> have;
    };
    std::vector<RowParity> rows;
    bool file_check_known = false;      // a parity part's check line told the file check
    std::uint64_t file_check = 0;
    std::uint32_t written_blocks = 0;   // of the restored file, from block 0
    std::vector<char> rebuilt_how;      // by data block: 0, or what rebuilt it (parity lines 1, parts 2)
};

// The names from the command line that a decode reads by, pointing into the run's record, which
// keeps them as they are while the decode runs.
struct DecodeNames {
    const char* base_name;       // upper case: the parts are NAME.L01, NAME.C01, ...
    const char* typed_dir;       // the file argument's directory as typed, empty when it has none
    const char* typed_argument;  // the file argument as typed
    const char* from_path;       // --from FILE, or nullptr
    const char* from_name;       // --from's NAME, upper case, empty when none was given
};

struct DecodeSession {
    // The session takes from the run what the decode uses: the settings, the names, the file slots
    // (the run's, so that a stop puts their outputs in order) and the handles.
    explicit DecodeSession(RunContext& run)
        : settings(run.settings),
          names{run.base_name, run.typed_dir, run.typed_argument, run.from_path, run.from_name},
          slots(run.file_slots), console(run.console), fs(run.fs), progress(*run.progress),
          lines_per_part(run.settings.lines_per_part) {}
    DecodeSession(const DecodeSession&) = delete;
    DecodeSession& operator=(const DecodeSession&) = delete;

    const Settings& settings;
    const DecodeNames names;
    // By FileSlot: the parts read (SLOT_PRIMARY, SLOT_CORRECTION), the request, the restored file
    // and the merge file written.
    const std::span<FileSlotEntry, slot_count> slots;
    Console& console;
    FileSystem& fs;
    DecodeProgress& progress;

    // By sequence: 0 primary, 1 correction. Each reads the file of the file slot of its index.
    PartReader readers[2];
    SequenceCursor cursors[2];
    bool primary_active = false;  // each sequence while it still has lines to give
    bool correction_active = false;
    bool gap_seen = false;

    // The layout of the file, from the headers: the last header read wins.
    std::uint32_t file_size = 0;
    std::uint16_t lines_per_part;
    std::int32_t last_block = -1;
    std::uint16_t last_length = 72;

    std::shared_ptr<IndexedReading> indexed;  // the index of part headers the decode reads by
    HeldPart held_parts[2];
    PartParityStore part_store;
    std::uint32_t blocks_rebuilt = 0;  // from parity lines, in parts that were then served whole
    Counters counters;
    GapList gaps;
    int current_stream = 0;
    std::int32_t next_block = 0;
    RangeChecks range_checks;
    MergeFile merge;
    char header_line[line_buffer_size] = {};  // the merge file's and the request's text lines
    bool merge_header_ready = false;  // header_line holds the merge header line
};

// A finished line into the output of `slot`, as UTF-8 text when the settings or the slot ask it, or
// the run ends through write_failed.
inline void write_output_line(DecodeSession& session, FileSlot slot, const char* line) {
    write_line_or_fail(session.console, session.slots[slot], line, writes_utf8(session.settings, session.slots[slot]));
}

}  // namespace vx

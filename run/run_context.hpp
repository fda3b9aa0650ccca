// The one record of run state, made in main and passed by reference to every engine. Every buffer
// has a fixed size; nothing is allocated per line or per part.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "format/check_line.hpp"
#include "format/layout.hpp"
#include "format/line_batch.hpp"
#include "format/line_codec.hpp"
#include "format/mail_message.hpp"
#include "format/parity.hpp"
#include "format/part_parity.hpp"
#include "platform/console.hpp"
#include "platform/file_names.hpp"
#include "platform/file_system.hpp"
#include "platform/large_buffer.hpp"
#include "platform/stream.hpp"
#include "run/decode_progress.hpp"

namespace vx {

// A physical line longer than a line is read whole up to this size, so that a line re-encoded as UTF-8
// (76 characters of up to three bytes, a byte-order mark, the newline) can be mapped back.
constexpr int long_line_capacity = 3 * (line_buffer_size - 1) + 1;

enum FileSlot : int { SLOT_PRIMARY = 0, SLOT_CORRECTION = 1, SLOT_REQUEST = 2, SLOT_OUTPUT = 3, SLOT_MERGE = 4 };
constexpr int slot_count = 5;

struct FileSlotEntry {
    // NAME.EXT as derived from the base name, or the path of an input given on the command line.
    char file_name[PATH_MAX] = {};
    Stream file;
};

// What a mail path rewrote and the reading undid, over the files of one sequence.
struct LineRewrites {
    std::uint32_t lines_joined = 0;     // lines folded on the way, joined again
    std::uint32_t bodies_unflowed = 0;  // format=flowed bodies
    std::uint32_t bare_bodies = 0;      // files that were a base64 or quoted-printable body alone
    std::uint32_t total() const { return lines_joined + bodies_unflowed + bare_bodies; }
};
struct MailTrack;
struct IndexedReading;

// The reading state of one sequence: 0 primary, 1 correction, 2 the request file (header only).
// Its part file and name are the file slot of the same index.
struct InputStream {
    char slot[2][line_buffer_size] = {};
    std::int32_t slot_block[2] = {-1, -1};
    bool current_slot = false;  // which slot holds the current line
    bool in_sequence = false;
    bool refill_slot = false;
    bool lookahead_held = false;
    char header_buffer[line_buffer_size] = {};
    // The pieces of a long physical line still to be read: long_line[long_offset, long_length).
    char long_line[long_line_capacity] = {};
    int long_length = 0;
    int long_offset = 0;
    bool header_seen = false;  // a header was found in this stream: the first part is past
    bool line_mapped = false;  // the last line read arrived re-encoded as UTF-8
    bool utf8_form = false;    // so did the stream's first header: what answers it is written so too
    bool fresh_file = true;    // the file now open has not been read: it may be a mail message
    bool parts_in_file = false;  // a part after the first was read from the file now open
    // A file read as mail: the content its messages yield, mail_out[mail_out_begin, mail_out_end).
    bool mail_mode = false;
    bool mailbox = false;        // it begins with an mbox "From " line
    bool mail_switched = false;  // a message began after a part's trailer in a file read as it stands
    bool mail_revert = false;    // ... and was none: what is queued is the file's own text
    bool mail_finished = false;
    bool reading_part = false;   // past a header: the end of the message's content part ends the part
    bool content_ended = false;  // ... and the content part read from has ended
    MailState mail;
    char mail_out[mail_output_capacity] = {};
    std::size_t mail_out_begin = 0;
    std::size_t mail_out_end = 0;
    // The file now open was read as a body alone in this encoding, when no header stood in it as it is.
    MailEncoding bare_body = MailEncoding::identity;
    LineRewrites rewrites;
    std::uint64_t feed_offset = 0;  // the file offset of the line of the file that mail_out came from
    // Where reading the part now open stops: the next part's header or message in the same file, by
    // file offset and, inside mail content, the content bytes that line yields before it.
    std::uint64_t stop_offset = UINT64_MAX;
    std::uint32_t stop_skip = 0;
    MailTrack* track = nullptr;  // set while a file is indexed: where each line begins
    // The last header read. Its file_size and lines_per_part are also the run's, where the last
    // header read by any stream wins: those are read there, not here.
    PartHeader header;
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

struct DecodeFlags {
    bool primary_active = false;
    bool correction_active = false;
    bool gap_seen = false;
    bool merge_mode = false;
    bool utf8_lines = false;  // -u: lines written as UTF-8, each byte as its code page 437 character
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
    std::uint32_t span = 1;          // blocks per range: the primary's lines per part
    std::uint32_t first = 0, last = 0;  // the range now held
    bool broken = false;             // a gap touches it
    std::vector<char> blocks;        // its blocks, 72 bytes each
    std::vector<unsigned char> held; // which of them were delivered
    std::vector<char> spare;         // the correction's blocks of the range, as its stream met them
    std::vector<unsigned char> spare_held;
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
};

struct RunContext {
    RunContext(Console& console_, FileSystem& fs_) : console(console_), fs(fs_) {
        data_line_buffer = streams[0].slot[0];
        request_line_buffer = streams[2].slot[0];
    }
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    Console& console;
    FileSystem& fs;

    // Settings.
    std::uint16_t lines_per_part = 200;  // also overwritten by every header the stream reader reads
    std::uint32_t bytes_per_part = 14400;
    std::uint32_t io_buffer_size = max_io_buffer;
    std::uint8_t parity_percent = 0;  // parity lines per part, as a share of its data lines (-r)
    std::uint8_t parity_parts = 0;    // parity parts NAME.P01... beside the parts (-p)
    DecodeFlags flags;

    // The pieces of the file argument, upper case.
    char base_drive[drive_capacity + 1] = {};
    char base_dir[dir_capacity + 1] = {};
    char base_name[base_name_capacity + 1] = {};
    char base_ext[ext_capacity + 1] = {};
    // The path of the file to encode or to serve from. A name beyond the 8.3 limits is opened by the
    // path as typed, so this holds a whole Linux path rather than 79 characters.
    char input_path[PATH_MAX] = {};
    // The directory of the file argument as typed, uncut and in its own case: where the source of a
    // request is looked for.
    char typed_dir[PATH_MAX] = {};
    const char* typed_argument = "";  // the file argument as typed
    // --from FILE [NAME]: the parts are read from FILE, those of the file whose recorded name has
    // the base NAME (upper case), or of every file in it when none is given.
    const char* from_path = nullptr;
    char from_name[PATH_MAX] = {};

    FileSlotEntry file_slots[slot_count];
    InputStream streams[3];
    char* data_line_buffer;     // stream 0's first slot: where the encoder builds each data line
    char* request_line_buffer;  // stream 2's first slot: where the range lines of a request are read
    char header_line[line_buffer_size] = {};
    bool merge_header_ready = false;  // the header-line buffer holds the merge header line

    std::uint32_t file_size = 0;  // run-wide: the last header read wins

    // Decoder state.
    std::shared_ptr<IndexedReading> indexed;  // the index of part headers the decode reads by
    HeldPart held_parts[2];
    PartParityStore part_store;
    std::uint32_t blocks_rebuilt = 0;  // from parity lines, in parts that were then served whole
    Counters counters;
    GapList gaps;
    std::int32_t last_block = -1;
    std::uint16_t last_length = 72;
    int current_stream = 0;
    std::int32_t next_block = 0;
    DecodeProgress* progress = &silent_progress();  // the panel, in a run of the program
    RangeChecks range_checks;
    MergeFile merge;

    // The line kernels, and whether the sequence writer and the decoder work a buffer's worth of
    // lines at a time. The reference builds of the program take the scalar kernels and the line by
    // line paths, so that both can be compared with these on one machine.
    const LineKernels* kernels = &fastest_line_kernels();
    bool batch_paths = true;
    // One batch: the blocks and lines of one call of the kernels, 8 KiB of lines, small enough to
    // stay in the first-level cache and in the run record.
    static constexpr std::size_t batch_capacity = 8192 / line_length;
    unsigned char batch_blocks[batch_capacity * line_payload] = {};
    char batch_lines[batch_capacity * packed_line] = {};
};

}  // namespace vx

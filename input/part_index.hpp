// The index of part headers: a first pass over every input file that finds each part header in it
// (parts saved one after another, mailbox messages, MIME bodies and attachments in any transfer
// encoding) and notes what it says and where reading restarts at it. The decoder then reads each
// part of the sequence it chose from where it stands, in part order, whatever order the files hold
// them in.
//
// Memory stays bounded whatever the input: the parts of the files the index was asked to keep (at
// most max_kept_copies copies of each part of each encoding), and a one-line summary of every other
// file seen. Time is linear in the input: each line is read once and each header costs a look-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/check_line.hpp"
#include "format/layout.hpp"
#include "format/mail_message.hpp"
#include "platform/file_system.hpp"

namespace vx {

enum class PartKind : std::uint8_t { primary, correction, parity, request };

// The kind a header's last field gives: ORG and MER (and any other word) primary, COR a correction,
// PAR a parity part, ERQ a request.
PartKind kind_of_header_text(const char* text);

constexpr int max_kept_copies = 3;   // copies of one part kept in the index; later ones are counted
constexpr int max_kept_files = 16;   // source files whose parts are kept
constexpr int max_part_number = 255;

// A place in an input file where a line begins: its file offset, or in mail content the offset of
// the line of the file whose content holds its first byte, the content bytes before it there and
// the mail reader's state before that line.
struct ReadPoint {
    std::uint64_t offset = UINT64_MAX;  // UINT64_MAX: no such place (the end of the file)
    std::uint32_t skip = 0;
    std::int32_t mail = -1;  // the state's place in the index's store; -1 for a file read as it stands
    bool operator<(const ReadPoint& o) const { return offset < o.offset || (offset == o.offset && skip < o.skip); }
};

// One header found.
struct IndexedPart {
    PartHeader header;
    PartKind kind = PartKind::primary;
    std::uint16_t file = 0;     // which input file
    ReadPoint at;               // the header line
    ReadPoint end;              // the next header or message in the same file: the part ends there
    bool reencoded = false;     // the header arrived re-encoded as UTF-8
    bool switched = false;      // it stands in a message met in a file read as it stands so far
    bool trailer_seen = false;  // a trailer line stands between it and its end
    bool layout_seen = false;   // ... and a layout line: the part has parity lines
    std::uint32_t sound_lines = 0;  // lines of 77 characters up to its end: the better copy has more
    std::uint32_t order = 0;        // in the order the headers were found
    bool check_seen = false;        // a sound check line of its own (encoding time, first block) came
    PartCheck check;                // ... and what it says
    bool merge = false;             // of kind MER: its check line counts the blocks it holds
    bool by_copy = false;           // its header was lost: found by the header's copy at its tail, `at`
                                    // is where its lines begin and `end` the copy
    bool copy_differs = false;      // its header's copy at its tail gives another layout: a vote of its own
    PartHeader copy;                // ... the copy's fields
};

// The parts of one encoding run of one source file: one name, file time and size, one kind, one
// encoding time and one number of lines per part.
struct IndexedEncoding {
    PartHeader first;  // the first header found of it
    PartKind kind = PartKind::primary;
    std::uint32_t order = 0;  // when its first header was found
    std::uint32_t headers = 0;
    // By part number, the places in parts() of its copies, first found first.
    std::vector<std::uint32_t> copies[max_part_number + 1];
    std::uint32_t copies_passed_over = 0;  // copies beyond max_kept_copies
};

// One source file seen, kept or not.
struct SeenFile {
    PartHeader first;
    std::uint16_t first_input = 0;  // the input file its first header was found in
    std::uint32_t headers = 0;
    std::uint32_t order = 0;
    bool kept = false;
};

struct InputFileEntry {
    std::string path;
    std::uint32_t headers = 0;
    bool bare_body = false;  // read as a base64 or quoted-printable body alone, no header as it stood
    std::uint32_t misplaced = 0;  // headers of the files kept that lie about their place
    // Whether the file was read line for line as the search for name lines reads it (as mail exactly
    // when its first line opens a message, no line re-encoded as UTF-8 read back, no message met after
    // a part), and then the lines of 77 characters it held that open as name lines do: where there
    // were none, that search finds no name in it.
    bool read_as_names_are = false;
    std::uint32_t name_lines = 0;
};

class PartIndex {
public:
    // Keeps the parts of every file whose recorded name has the base `wanted` (case-insensitive), or
    // of every file when it is empty; when no file matches, those of the first file found.
    explicit PartIndex(std::string wanted = {});
    ~PartIndex();
    PartIndex(const PartIndex&) = delete;
    PartIndex& operator=(const PartIndex&) = delete;

    // Reads the file at `path` through and notes every header in it. False when it cannot be read.
    bool add_file(FileSystem& fs, const char* path);

    const std::vector<InputFileEntry>& files() const { return files_; }
    const std::vector<IndexedPart>& parts() const { return parts_; }
    const std::vector<IndexedEncoding>& encodings() const { return encodings_; }
    const std::vector<SeenFile>& seen_files() const { return seen_; }
    const MailState& mail_state(std::int32_t at) const { return *states_[static_cast<std::size_t>(at)]; }
    // Headers that lie about their place: a primary part whose base block its number does not give.
    std::uint32_t misplaced() const { return misplaced_; }
    std::uint32_t headers() const { return headers_; }

private:
    struct Pass;
    void note_header(const PartHeader& h, PartKind kind, std::uint16_t file, const ReadPoint& at, bool reencoded,
                     bool switched, const MailState* state, std::int32_t& last_kept);
    void note_boundary(std::int32_t last_kept, const ReadPoint& at);
    bool keeps(const PartHeader& h, std::uint32_t seen_order);
    int seen_file(const PartHeader& h, std::uint16_t input);

    std::string wanted_;
    std::vector<InputFileEntry> files_;
    std::vector<IndexedPart> parts_;
    std::vector<IndexedEncoding> encodings_;
    std::vector<SeenFile> seen_;
    std::unordered_map<std::string, std::uint32_t> seen_by_key_;
    std::vector<std::unique_ptr<MailState>> states_;
    std::uint32_t misplaced_ = 0;
    std::uint32_t headers_ = 0;
    std::uint32_t kept_files_ = 0;
    bool fallback_kept_ = false;
};

// The file a sequence is read from: the primary encoding and the correction encoding of one source
// file, each part by number its copy to read (nullptr where none was found).
struct IndexedSequence {
    const IndexedEncoding* encoding = nullptr;
    const IndexedPart* parts[max_part_number + 1] = {};
    // Parts of the same file and layout under another encoding time: taken when their file check is
    // the sequence's.
    const IndexedPart* others[max_part_number + 1] = {};
    int highest = 0;  // the highest part number present
};

// The layout of the primary sequence as most of its lines give it: every header of its name, file
// time and encoding time that holds together (a part count that its size and lines per part give)
// has a vote, and so has every check line whose first block and block count that layout gives.
struct VotedLayout {
    bool voted = false;  // the primary's parts are read with these fields, whatever their headers say
    std::uint32_t file_size = 0;
    std::uint16_t lines_per_part = 0;
    std::uint16_t part_count = 0;
    // The blocks that the last part's check line gives against the size voted, when nothing outvotes
    // it: the part's lines tell which of the two is right. 0 when none.
    std::uint32_t rival_blocks = 0;
    std::uint32_t rival_size = 0;  // the size itself, when a header's copy gives the rival: 0 when none
};

struct IndexedChoice {
    const SeenFile* file = nullptr;
    IndexedSequence primary;
    IndexedSequence correction;
    VotedLayout layout;
};

// Whether a primary header's part count is the one its size and lines per part give (one part for a
// file of no bytes; a merge file of at most 8192 blocks is one part of 8160 lines).
bool primary_layout_holds(const PartHeader& h);

// The file the name typed chooses and its sequences. The primary's headers are voted: a header whose
// size, lines per part or part count the others outvote is damage, and its part is read as one of
// the sequence's with the layout voted. `first_file`: the input file whose first header
// decides when no recorded name has the base wanted (NAME.L01, or the mailbox given). Among
// several encodings of the chosen file the one with the most parts is the primary, the earliest
// found on a tie; the correction is the latest correction run.
IndexedChoice choose_sequence(const PartIndex& index, const std::string& wanted, int first_file);

// The copies of the parts of `chosen` other than those it reads: for each part found more than once,
// the best of its other copies. Two copies of one sequence in the same files or mailbox are so read
// side by side, as a copy renamed to NAME.C01 ... is. No part at all when every part was found once.
IndexedSequence second_copies(const PartIndex& index, const IndexedSequence& chosen);

// The best copy of a part among those found: one whose trailer came through, then the one with the
// most lines of 77 characters, then the first found.
const IndexedPart* best_copy(const PartIndex& index, const std::vector<std::uint32_t>& copies);

// Whether the recorded name `name` has the base `base`, ignoring the case of ASCII letters.
bool has_recorded_base(const char* name, const std::string& base);

// Whether the file at `path` holds a part header among its lines as they stand within its first
// `limit` bytes (a saved message of parts, a concatenation), and the first such header.
bool holds_part_header(FileSystem& fs, const char* path, std::uint64_t limit, PartHeader& first);

// The recorded names of the files whose parts (primary or correction) the file at `path` holds, in
// the order they were first found.
std::vector<std::string> recorded_names_in(FileSystem& fs, const char* path);

}  // namespace vx

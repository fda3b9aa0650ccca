#include "decode/indexed_reading.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "decode/correction_identity.hpp"
#include "decode/held_part.hpp"
#include "decode/check_lines.hpp"
#include "decode/stream_reader.hpp"
#include "run/decode_progress.hpp"
#include "run/exit_codes.hpp"
#include "run/stop.hpp"
#include "format/check_line.hpp"
#include "input/line_source.hpp"
#include "input/part_header.hpp"
#include "input/part_index.hpp"

namespace vx {

struct IndexedReading {
    explicit IndexedReading(std::string wanted) : index(std::move(wanted)) {}
    PartIndex index;
    IndexedChoice choice;
    IndexedSequence second;      // the primary's other copies, read as the second stream when no correction is
    const IndexedSequence* sequence[2] = {nullptr, nullptr};
    int open_file[2] = {-1, -1};  // which input file each stream has open
    int part[2] = {0, 0};         // the number of the part each stream read last
    const IndexedPart* reading_now[2] = {nullptr, nullptr};  // the copy each stream reads
    // What the mail path rewrote, told once per body read: flowed bodies by file and content part,
    // bare bodies by file.
    std::set<std::pair<int, std::uint32_t>> flowed_counted;
    std::set<int> bare_counted;
};

namespace {

constexpr int other_files_shown = 10;

IndexedReading* reading(const DecodeSession& session) { return session.indexed.get(); }

// A reading of one copy of a part of its own, from its header line to its end.
struct CopyReading {
    Stream file;
    std::unique_ptr<PartReader> s = std::make_unique<PartReader>();
    bool placed = false;
    CopyReading(DecodeSession& session, const IndexedPart& p) {
        const IndexedReading& r = *reading(session);
        if (!file.open_read(session.fs, r.index.files()[p.file].path.c_str(), Stream::Mode::text)) return;
        placed = p.at.mail >= 0
                     ? resume_mail(*s, file, r.index.mail_state(p.at.mail), p.switched, p.at.offset, p.at.skip)
                     : file.seek(p.at.offset);
        s->stop_offset = p.end.offset;
        s->stop_skip = p.end.skip;
        s->reading_part = true;
    }
};

// How many of the copy's data lines are sound where they stand: a data line whose sequence number
// follows the one before it.
int sound_data_lines(DecodeSession& session, const IndexedPart& p) {
    CopyReading copy(session, p);
    if (!copy.placed) return -1;
    char line[line_buffer_size];
    int sound = 0;
    int previous = -1;
    auto any = [](char*) { return true; };
    for (int length; (length = read_part_line(*copy.s, copy.file, line, any)) >= 0;) {
        if (length != line_length || is_trailer_line(line)) continue;
        const int sequence = decode_line(LINE_DATA, line);
        if (sequence == previous + 1) ++sound;
        previous = sequence;
    }
    return sound;
}

// Of a part found more than once, the copy to read: the one with the most sound data lines, the
// index's choice on a tie. Where the copies are read side by side (no correction), each stream
// keeps its own.
const IndexedPart* soundest_copy(DecodeSession& session, const IndexedSequence& seq, int n) {
    const IndexedReading& r = *reading(session);
    const IndexedPart* best = seq.parts[n];
    const std::vector<std::uint32_t>& copies = seq.encoding->copies[n];
    if (!best || copies.size() < 2 || r.sequence[1] == &r.second) return best;
    int most = sound_data_lines(session, *best);
    for (std::uint32_t at : copies) {
        const IndexedPart& p = r.index.parts()[at];
        if (&p == best) continue;
        const int sound = sound_data_lines(session, p);
        if (sound > most) {
            most = sound;
            best = &p;
        }
    }
    return best;
}

// One past the highest block of the copy's data lines up to its trailer that a line next to it
// continues, as the decoder would take them.
std::uint32_t blocks_in_lines(DecodeSession& session, const IndexedPart& p) {
    CopyReading copy(session, p);
    if (!copy.placed) return 0;
    char line[line_buffer_size];
    std::int64_t previous = -2, highest = -1;
    auto any = [](char*) { return true; };
    for (int length; (length = read_part_line(*copy.s, copy.file, line, any)) >= 0;) {
        if (length != line_length) continue;
        if (is_trailer_line(line)) break;
        const std::int64_t sequence = decode_line(LINE_DATA, line);
        if (sequence == previous + 1) highest = std::max(highest, sequence);
        previous = sequence;
    }
    return static_cast<std::uint32_t>(p.header.base_block + highest + 1);
}

// Reads the part's lines from its header up to its trailer and the line after it, from where it
// stands, and gives the file check of its check line.
bool check_of_part(DecodeSession& session, const IndexedPart& p, std::uint64_t& file_check) {
    CopyReading copy(session, p);
    if (!copy.placed) return false;
    PartReader* s = copy.s.get();
    Stream& file = copy.file;
    char line[line_buffer_size];
    auto any = [](char*) { return true; };
    for (int i = 0; i < max_check_blocks + 2; ++i) {
        const int length = read_part_line(*s, file, line, any);
        if (length < 0) return false;
        if (length != line_length || !is_trailer_line(line)) continue;
        PartCheck check;
        const int next = read_part_line(*s, file, line, any);
        if (next < 0 || !read_check_line(line, next, check)) return false;
        file_check = check.file_check;
        return check.encode_time == p.header.encode_time && check.first_block == p.header.base_block;
    }
    return false;
}

// Makes the part stream k's: its file open, the stream placed at its header line and stopping at
// its end, its header read and kept.
bool read_part_at(DecodeSession& session, int k, const IndexedPart& p) {
    IndexedReading& r = *reading(session);
    PartReader& s = session.readers[k];
    FileSlotEntry& slot = session.slots[k];
    const std::string& path = r.index.files()[p.file].path;
    if (r.open_file[k] != p.file || !slot.file.is_open()) {
        slot.file.discard();
        r.open_file[k] = -1;
        if (!slot.file.open_read(session.fs, path.c_str(), Stream::Mode::text)) return false;
        slot.file.set_buffer_size(session.settings.io_buffer_size);
        r.open_file[k] = p.file;
        std::snprintf(slot.file_name, sizeof slot.file_name, "%s", path.c_str());
    }
    forget_pieces(s);
    end_mail(s);
    session.cursors[k].parts_in_file = false;
    s.reading_part = false;
    s.stop_offset = UINT64_MAX;
    const bool placed = p.at.mail >= 0
                            ? resume_mail(s, slot.file, r.index.mail_state(p.at.mail), p.switched, p.at.offset, p.at.skip)
                            : slot.file.seek(p.at.offset);
    if (!placed) return false;
    s.stop_offset = p.end.offset;
    s.stop_skip = p.end.skip;
    if (p.at.mail >= 0 && s.mail.content_flowed && r.flowed_counted.insert({p.file, s.mail.content_parts}).second)
        ++s.rewrites.bodies_unflowed;
    if (r.index.files()[p.file].bare_body && r.bare_counted.insert(p.file).second) ++s.rewrites.bare_bodies;
    PartHeader h = p.header;
    // A part found by its header's copy has no header line: its lines are read from where they begin.
    if (!p.by_copy) {
        auto is_header = [](char* candidate) { return decode_line(LINE_TEXT, candidate) == header_sequence; };
        const int length = read_part_line(s, slot.file, s.header_buffer, is_header);
        if (length != line_length || parse_header_text(s.header_buffer + 4, line_payload, h) != 8) return false;
    }
    s.reading_part = true;
    // A primary part's header that the others outvoted is damage: its part is read with their layout.
    const VotedLayout& voted = r.choice.layout;
    if (voted.voted && p.kind == PartKind::primary && r.sequence[k] != &r.choice.correction) {
        h.file_size = voted.file_size;
        h.lines_per_part = voted.lines_per_part;
        h.part_count = voted.part_count;
    }
    take_header(session, k, h);
    r.part[k] = h.part_number;
    r.reading_now[k] = &p;
    return true;
}

// A file's name as the panel shows it: its last component, cut to the 12 characters of a part name.
std::string shown_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return std::string(slash ? slash + 1 : path).substr(0, name_capacity - 2);
}

bool equal_ignoring_case(const char* a, const char* b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

// What is said of part `number` when the index found none of it: of the file NAME.Lhh (NAME.Chh)
// that would hold it, that it is missing, holds no header, or holds another encoding's part. A
// file that holds other parts of the sequence (parts saved by arrival) is not reported.
void report_part_not_found(const DecodeSession& session, int k, unsigned number) {
    const IndexedReading& r = *reading(session);
    char name[name_capacity];
    format_part_name(name, session.names.base_name, k == 0 ? 'L' : 'C', number);
    int file = -1;
    for (std::size_t f = 0; f < r.index.files().size(); ++f)
        if (equal_ignoring_case(r.index.files()[f].path.c_str(), name)) file = static_cast<int>(f);
    const IndexedSequence& seq = *r.sequence[k];
    if (file < 0) {
        // Parts kept together in one file (a mailbox, a concatenation) are not looked for by name.
        std::vector<int> held(r.index.files().size(), 0);
        for (int n = 1; n <= seq.highest; ++n)
            if (seq.parts[n] && ++held[seq.parts[n]->file] > 1) return;
        session.console.errf("File  '%s'  missing\n", name);
        return;
    }
    if (r.index.files()[static_cast<std::size_t>(file)].headers == 0) {
        session.console.errf("\aNo valid header found within first 20 lines of file  '%12s'\n", name);
        return;
    }
    for (int n = 1; n <= seq.highest; ++n)
        for (std::uint32_t at : seq.encoding->copies[n])
            if (r.index.parts()[at].file == file) return;
    session.console.errf("File  '%s'  belongs to another encoding\n", name);
}

// Correction part `number`, whose header the index did not find: when its file NAME.Chh holds no
// part of the sequence and the identity of the part can be had from elsewhere, the stream reads it
// from the file's start, up to the first header in it.
bool read_correction_part_without_header(DecodeSession& session, unsigned number) {
    IndexedReading& r = *reading(session);
    const IndexedSequence& seq = *r.sequence[1];
    char name[name_capacity];
    format_part_name(name, session.names.base_name, 'C', number);
    int file = -1;
    for (std::size_t f = 0; f < r.index.files().size(); ++f)
        if (equal_ignoring_case(r.index.files()[f].path.c_str(), name)) file = static_cast<int>(f);
    if (file < 0) return false;
    std::uint64_t stop = UINT64_MAX;
    for (const IndexedPart& p : r.index.parts()) {
        if (p.file != file) continue;
        if (p.at.mail >= 0) return false;  // parts inside mail: no file offset to end this one at
        if (p.kind == PartKind::correction && seq.encoding && p.header.encode_time == seq.encoding->first.encode_time)
            return false;  // a part of the sequence stands in it: the lost header is another part's
        stop = std::min(stop, p.at.offset);
    }
    const std::string path = r.index.files()[static_cast<std::size_t>(file)].path;
    const std::optional<PartHeader> h = correction_part_identity(session, number, path.c_str(), indexed_correction_header(session));
    if (!h) return false;
    PartReader& s = session.readers[1];
    FileSlotEntry& slot = session.slots[1];
    slot.file.discard();
    r.open_file[1] = -1;
    if (!slot.file.open_read(session.fs, path.c_str(), Stream::Mode::text)) return false;
    slot.file.set_buffer_size(session.settings.io_buffer_size);
    r.open_file[1] = file;
    std::snprintf(slot.file_name, sizeof slot.file_name, "%s", path.c_str());
    forget_pieces(s);
    end_mail(s);
    session.cursors[1].parts_in_file = false;
    s.stop_offset = stop;
    s.stop_skip = 0;
    s.reading_part = true;
    take_header(session, 1, *h);
    r.part[1] = static_cast<int>(number);
    r.reading_now[1] = nullptr;
    return true;
}

}  // namespace

bool reads_by_index(const DecodeSession& session, int k) {
    const IndexedReading* r = reading(session);
    return r && k < 2 && r->sequence[k] != nullptr;
}

bool index_inputs(DecodeSession& session) {
    const DecodeNames& names = session.names;
    const std::string wanted = names.from_path ? names.from_name : names.base_name;
    auto r = std::make_shared<IndexedReading>(wanted);
    int first_file = -1;
    if (names.from_path) {
        if (!r->index.add_file(session.fs, names.from_path)) return false;
        first_file = 0;
    }
    {
        char name[name_capacity];
        // The names in the directory, listed once, by their upper-case spelling: a name that stands
        // once in any case is that part, as opening it would find it. Where the directory cannot be
        // listed, each name is asked for.
        std::vector<std::string> listing;
        const bool listed = session.fs.list_directory(".", listing);
        std::set<std::string> exact(listing.begin(), listing.end());
        std::map<std::string, int> spellings;  // upper case -> index in listing, or -1 when several
        for (std::size_t i = 0; listed && i < listing.size(); ++i) {
            std::string upper = listing[i];
            for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            auto [it, added] = spellings.try_emplace(upper, static_cast<int>(i));
            if (!added) it->second = -1;
        }
        auto add = [&](char letter, unsigned n) {
            format_part_name(name, names.base_name, letter, n);
            // A part typed in this directory in another case is read by the spelling typed.
            const char* path = name;
            if (!names.typed_dir[0] && equal_ignoring_case(names.typed_argument, name)) path = names.typed_argument;
            if (listed && path == name && !exact.count(name)) {
                const auto it = spellings.find(name);
                if (it == spellings.end() || it->second < 0) return;
                path = listing[static_cast<std::size_t>(it->second)].c_str();
            }
            std::uint64_t size = 0;
            if (!session.fs.file_size(path, size)) return;
            // NAME.L01, or when it is lost the first later part that came, whose header names the
            // sequence as well.
            if (letter == 'L' && n > 0 && (n == 1 || first_file < 0)) first_file = static_cast<int>(r->index.files().size());
            r->index.add_file(session.fs, path);
        };
        // From a mailbox, its parts are the sequence; a correction that came later and was saved
        // beside it as NAME.C01 ... completes it, as it would the parts on disk.
        if (!names.from_path) {
            for (unsigned n = 1; n <= max_part_number; ++n) add('L', n);
            if (!session.settings.merge_mode) add('L', 0);  // the merge file is this run's output in merge mode
        }
        for (unsigned n = 1; n <= max_part_number; ++n) add('C', n);
        if (!names.from_path)
            for (unsigned n = 1; n <= max_part_number; ++n) add('P', n);
    }
    // A first part that holds no header at all is reported as it always was.
    if (first_file < 0 || r->index.files()[static_cast<std::size_t>(first_file)].headers == 0) return false;
    r->choice = choose_sequence(r->index, wanted, first_file);
    if (names.from_path && names.from_name[0] && r->choice.file && !has_recorded_base(r->choice.file->first.name, names.from_name)) {
        session.console.errf("\aNo part of  '%s'  found in  '%s'\n", names.from_name, printable_name(names.from_path).text);
        throw Stop{EXIT_NO_HEADER};
    }
    if (!r->choice.primary.encoding) return false;
    r->sequence[0] = &r->choice.primary;
    if (r->choice.correction.encoding) r->sequence[1] = &r->choice.correction;
    // NAME.C01 of another file, or of another date, is read as the correction all the same, so that
    // the conflict is reported rather than passed over.
    if (!session.names.from_path && session.slots[SLOT_CORRECTION].file.is_open()) {
        bool from_c01 = false;
        for (int n = 1; r->sequence[1] && n <= max_part_number; ++n)
            if (const IndexedPart* p = r->sequence[1]->parts[n]; p && equal_ignoring_case(r->index.files()[p->file].path.c_str(), session.slots[SLOT_CORRECTION].file_name))
                from_c01 = true;
        if (!from_c01) r->sequence[1] = nullptr;
    }
    // Without a correction, a second copy of the primary's parts (two copies in one mailbox, or each
    // part's file holding both) is read beside the first, block by block, as a renamed copy would be.
    if (!r->sequence[1] && !session.slots[SLOT_CORRECTION].file.is_open()) {
        r->second = second_copies(r->index, r->choice.primary);
        if (r->second.highest > 0) r->sequence[1] = &r->second;
    }
    session.indexed = r;
    // The last part's check line gives another count of blocks than the size voted, with nothing to
    // outvote either: the part's lines decide. Lines that go on past the end the size gives, or that
    // end where the check line says, make the size the damaged field; the last block's length is
    // then the one at which the part check holds.
    VotedLayout& layout = r->choice.layout;
    const IndexedPart* last = layout.part_count <= max_part_number ? r->choice.primary.parts[layout.part_count] : nullptr;
    if (layout.rival_blocks != 0 && last) {
        const std::uint64_t size_blocks = (std::uint64_t{layout.file_size} + line_payload - 1) / line_payload;
        const std::uint32_t in_lines = blocks_in_lines(session, *last);
        if (layout.rival_blocks > size_blocks ? in_lines > size_blocks : in_lines <= layout.rival_blocks)
            layout.file_size = layout.rival_size != 0 ? layout.rival_size : layout.rival_blocks * line_payload;
    }
    return true;
}

void name_indexed_inputs(DecodeSession& session) {
    IndexedReading& r = *reading(session);
    for (int k = 0; k < 2; ++k) {
        if (!r.sequence[k]) continue;
        for (int n = 1; n <= r.sequence[k]->highest; ++n) {
            if (!r.sequence[k]->parts[n]) continue;
            const std::string& path = r.index.files()[r.sequence[k]->parts[n]->file].path;
            std::snprintf(session.slots[k].file_name, sizeof session.slots[k].file_name, "%s", path.c_str());
            break;
        }
    }
}

bool open_first_indexed_part(DecodeSession& session, int k) {
    IndexedReading& r = *reading(session);
    const IndexedSequence& seq = *r.sequence[k];
    for (int n = 1; n <= seq.highest; ++n) {
        if (seq.parts[n] && read_part_at(session, k, *soundest_copy(session, seq, n))) return true;
        // The primary's parts before the first that came are lost like any other (the first is
        // reported when the run begins).
        if (k == 0 && n > 1 && !session.names.from_path) report_part_not_found(session, k, static_cast<unsigned>(n));
    }
    return false;
}

bool open_next_indexed_part(DecodeSession& session, int k) {
    IndexedReading& r = *reading(session);
    PartReader& s = session.readers[k];
    FileSlotEntry& slot = session.slots[k];
    const IndexedSequence& seq = *r.sequence[k];
    session.held_parts[k].held = false;
    // A header read later may give another part count; the sequence ends at the one in force.
    const unsigned count = s.header.part_count;
    for (unsigned n = static_cast<unsigned>(r.part[k]) + 1; n <= count && n <= max_part_number; ++n) {
        r.part[k] = static_cast<int>(n);
        const IndexedPart* p = soundest_copy(session, seq, static_cast<int>(n));
        if (!p && seq.others[n]) {
            // A new encoding of the same file, told apart only by its encoding time, carries the same
            // bytes when its whole-file check is the sequence's.
            std::uint64_t known = 0, carried = 0;
            if (sequence_file_check(session, k, known) && check_of_part(session, *seq.others[n], carried) && carried == known)
                p = seq.others[n];
        }
        const PartReader before = s;
        const std::uint32_t file_size = session.file_size;
        const std::uint16_t lines_per_part = session.lines_per_part;
        if (p && read_part_at(session, k, *p)) {
            session.progress.part_name(k, shown_name(slot.file_name).c_str());
            prepare_held_part(session, k);
            return true;
        }
        if (p) {  // the part could not be read where the index found it
            s = before;
            session.file_size = file_size;
            session.lines_per_part = lines_per_part;
        }
        if (!p && k == 1 && !session.names.from_path && read_correction_part_without_header(session, n)) {
            session.progress.part_name(k, shown_name(slot.file_name).c_str());
            prepare_held_part(session, k);
            return true;
        }
        // The second copies are only those that came: a part that came once is none of them.
        if (!session.names.from_path && r.sequence[k] != &r.second) report_part_not_found(session, k, n);
    }
    slot.file.discard();
    r.open_file[k] = -1;
    forget_pieces(s);
    end_mail(s);
    s.stop_offset = UINT64_MAX;
    if (k == 0) session.primary_active = false;
    if (k == 1) session.correction_active = false;
    return false;
}

int indexed_part_has_layout(const DecodeSession& session, int k) {
    const IndexedReading* r = reading(session);
    if (!r || k > 1 || !r->sequence[k] || !r->reading_now[k]) return -1;
    // Only for the part the stream was placed at: one placed otherwise is looked at as it stands.
    const PartHeader& now = session.readers[k].header;
    const PartHeader& placed = r->reading_now[k]->header;
    if (now.part_number != placed.part_number || now.base_block != placed.base_block ||
        now.encode_time != placed.encode_time)
        return -1;
    return r->reading_now[k]->layout_seen ? 1 : 0;
}

void report_other_files(DecodeSession& session) {
    const IndexedReading* r = reading(session);
    if (!r || !r->choice.file) return;
    int shown = 0, more = 0;
    // Files of other names met in the inputs that hold the chosen parts: a mailbox of several.
    std::vector<char> holds(r->index.files().size(), 0);
    for (const IndexedSequence* seq : r->sequence)
        for (int n = 1; seq && n <= seq->highest; ++n)
            if (seq->parts[n]) holds[seq->parts[n]->file] = 1;
    for (const SeenFile& f : r->index.seen_files()) {
        if (&f == r->choice.file || !holds[f.first_input]) continue;
        // A header of the file damaged in its size reads as another file's: it is told below.
        if (std::strcmp(f.first.name, r->choice.file->first.name) == 0 && f.first.file_time == r->choice.file->first.file_time)
            continue;
        if (shown == other_files_shown) {
            ++more;
            continue;
        }
        session.console.errf("Also seen: parts of  '%s'  (%u bytes, %u part headers)\n", f.first.name, f.first.file_size,
                         f.headers);
        ++shown;
    }
    if (more > 0) session.console.errf("... and of %d other files\n", more);
    // Headers outvoted by the other lines of their sequence are damage: their parts are read with the
    // layout voted.
    std::vector<unsigned> outvoted(r->index.files().size(), 0);
    const VotedLayout& layout = r->choice.layout;
    for (const IndexedSequence* seq : {r->sequence[0], r->sequence[1] == &r->second ? &r->second : nullptr})
        for (int n = 1; seq && layout.voted && n <= seq->highest; ++n)
            if (const IndexedPart* p = seq->parts[n]; p && (p->header.file_size != layout.file_size ||
                                                        p->header.lines_per_part != layout.lines_per_part ||
                                                        p->header.part_count != layout.part_count))
                ++outvoted[p->file];
    for (std::size_t f = 0; f < outvoted.size(); ++f)
        if (outvoted[f] > 0)
            session.console.errf("File  '%s'  holds %u part headers that the other lines of the sequence outvote: read with their layout\n",
                                 printable_name(r->index.files()[f].path.c_str()).text, outvoted[f]);
    // Headers that lie about their place, among the parts read, are damage: told, never taken.
    for (std::size_t f = 0; f < r->index.files().size(); ++f)
        if (holds[f] && r->index.files()[f].misplaced > 0)
            session.console.errf("File  '%s'  holds %u part headers whose base block their number does not give: passed over\n",
                             printable_name(r->index.files()[f].path.c_str()).text, r->index.files()[f].misplaced);
}

void release_index(DecodeSession& session) { session.indexed.reset(); }

const PartHeader* indexed_correction_header(const DecodeSession& session) {
    const IndexedReading* r = reading(session);
    return r && r->choice.correction.encoding ? &r->choice.correction.encoding->first : nullptr;
}

std::vector<std::uint32_t> indexed_parity_parts(const DecodeSession& session) {
    std::vector<std::uint32_t> found;
    const IndexedReading* r = reading(session);
    if (!r) return found;
    const std::vector<IndexedPart>& parts = r->index.parts();
    for (std::uint32_t i = 0; i < parts.size(); ++i)
        if (parts[i].kind == PartKind::parity) found.push_back(i);
    return found;
}

const PartHeader& indexed_part_header(const DecodeSession& session, std::uint32_t at) {
    return reading(session)->index.parts()[at].header;
}

bool index_saw_no_name_lines(const DecodeSession& session, const char* path) {
    const IndexedReading* r = reading(session);
    if (!r) return false;
    for (const InputFileEntry& f : r->index.files())
        if (f.path == path) return f.read_as_names_are && f.name_lines == 0;
    return false;
}

const char* indexed_part_path(const DecodeSession& session, std::uint32_t at) {
    const IndexedReading& r = *reading(session);
    return r.index.files()[r.index.parts()[at].file].path.c_str();
}

bool place_at_indexed_part(DecodeSession& session, std::uint32_t at, Stream& file, PartReader& s) {
    const IndexedReading& r = *reading(session);
    const IndexedPart& p = r.index.parts()[at];
    if (!file.open_read(session.fs, r.index.files()[p.file].path.c_str(), Stream::Mode::text)) return false;
    const bool placed = p.at.mail >= 0
                            ? resume_mail(s, file, r.index.mail_state(p.at.mail), p.switched, p.at.offset, p.at.skip)
                            : file.seek(p.at.offset);
    if (!placed) return false;
    s.stop_offset = p.end.offset;
    s.stop_skip = p.end.skip;
    s.reading_part = true;
    return true;
}

}  // namespace vx

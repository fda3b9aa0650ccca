// The lines of a part file as they were sent: a line that arrived re-encoded as UTF-8 reads as the
// 77 characters it was written as. A plain line reads exactly as it stands.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "format/fold_join.hpp"

#include "format/reencoding.hpp"
#include "input/part_reader.hpp"
#include "platform/stream.hpp"

namespace vx {

// Where a line of mail content begins, kept while a file is indexed: the reader's state before the
// line of the file whose content holds the line's first byte, that line's offset, and the content
// bytes it yields before it. Two states are kept so that the one a line began in survives the lines
// of the file that the rest of it needs.
struct MailTrack {
    MailState before[2];
    int feed = 0;     // which of them the line of the file now in mail_out was fed from
    int pinned = -1;  // which of them the line being read began in; -1 before its first byte
    bool want_start = false;  // the next read begins a line: note where
    bool started = false;     // ... and it was noted here:
    std::uint64_t start_offset = 0;
    std::uint32_t start_skip = 0;
    std::uint32_t contents_ended = 0;  // content parts ended so far, the last one ...
    std::uint64_t content_end = 0;     // ... at the line of the file at this offset
};

// A file just opened: the header search looks at it first, and may read it as a message.
void begin_file(PartReader& s);
// Reads the file from its start as a mail message, whose first line `first` (`length` bytes) opens
// it, or from `first` on as a message in a file read as it stands so far (`switched`).
void begin_mail(PartReader& s, const char* first, int length, bool switched = false);
// Reads the file from where it stands as a body alone, in `encoding`, with no header block.
void begin_bare_body(PartReader& s, MailEncoding encoding);
// Reads the file as it stands again, from where it is.
void end_mail(PartReader& s);
// After a part's trailer in a file read as it stands: an mbox "From " line there opens a message,
// read from the line after it on. True when it did.
bool start_message_here(PartReader& s, Stream& file, const char* line, int length);

// Reads a part from inside mail content: the reader's state `state` as it was before the line of
// the file at `offset`, whose content's first `skip` bytes are not the part's. False when the file
// cannot be read there.
bool resume_mail(PartReader& s, Stream& file, const MailState& state, bool switched, std::uint64_t offset,
                 std::uint32_t skip);

// Checks that the reader's fields agree with its source, as every move of it does: in debug builds
// only, where a disagreement aborts.
void check_reader_state(const PartReader& s);

// One line of the file as read at the level of its text: a line of the file itself, or of the
// content of the mail messages it holds. As Stream::read_line.
int read_text_line(PartReader& s, Stream& file, char* line, int capacity);

// What a test of a joined line says: true or false, or a rank, 0 for none and join_holds for a line
// that holds outright; a lower rank holds weakly, and the highest of them is taken when none holds.
constexpr int join_holds = 1 << 30;
constexpr int join_rank(bool holds) { return holds ? join_holds : 0; }
constexpr int join_rank(int rank) { return rank; }

namespace detail {
// Reads the next piece of stream `s` into `line`, as a plain reading of at most 79 characters
// would. When the whole physical line may be a re-encoded one, points `whole` at it (newline
// included); the pieces after the first then wait in the stream for the next reads.
int read_piece(PartReader& s, Stream& file, char* line, const char*& whole, std::size_t& whole_length);

// The lines after a piece, read ahead for a join: each a whole line of at most fold_max_line bytes
// and its newline, up to the first that is none or the end of the text.
struct AheadLines {
    PushedLine lines[fold_max_pieces];
    std::vector<MailState> states;  // while a file is indexed: the mail state each line began in
    std::size_t count = 0;
    bool end_of_text = false;
};
// Reads no further than a join can use after a first piece of `first` bytes: fold_max_line bytes
// in all, or 76 while no byte outside ASCII has come.
void read_ahead(PartReader& s, Stream& file, AheadLines& ahead, std::size_t most, std::size_t first, bool high);
// Puts ahead's lines from `from` on back, to be read again before anything the text layer gives next.
void put_back(PartReader& s, const AheadLines& ahead, std::size_t from);
// Whether a line (77 characters) may stand in a part or request by its kind, whatever its place: a
// text line whose tag is one that parts and requests carry (header, check, layout and the lines
// after them), or a trailer. A data line stands only where its caller's test puts it.
bool line_may_stand(const PartReader& s, const char* line);
// Whether a line of 76 bytes may be a piece of a longer UTF-8 line cut by bytes: strict UTF-8 with a
// character of two bytes or more, the last one perhaps cut.
bool may_be_utf8_piece(const char* text, std::size_t length);
// Whether a line opens as a text line of a part does: "VORNIX" just past a tag of four characters,
// in UTF-8 up to three bytes each. Until a stream has met a line re-encoded as UTF-8, only such a
// line of 76 bytes is taken for the first piece of a longer one: a header folded by bytes.
bool opens_text_line(const char* line);
// Whether a 'V' stands anywhere in columns 5 to 13, eight of them tested at once as a word: most
// lines hold none, and are then not asked opens_text_line at all.
inline bool may_open_text_line(const char* line) {
    std::uint64_t word;
    std::memcpy(&word, line + 5, sizeof word);
    const std::uint64_t x = word ^ 0x5656565656565656U;  // a zero byte where a 'V' stands
    return ((x - 0x0101010101010101U) & ~x & 0x8080808080808080U) != 0 || line[13] == 'V';
}

// Joins `first` (`first_length` bytes, its newline included) with the lines after it where a fold
// cut a line into them, the joined line in `line` when its tag holds where it stands (by `holds`, or
// as a line that may stand there by its kind). The lines read ahead and not taken go back. Returns
// the line's length, or 0 when no join was taken.
template <class Holds>
int join_fold(PartReader& s, Stream& file, const char* first, std::size_t first_length, char* line, Holds& holds) {
    std::size_t end = first_length;
    if (end > 0 && first[end - 1] == '\n') --end;
    if (end > 0 && first[end - 1] == '\r') --end;
    const std::size_t most = fold_pieces_for(end, fold_max_pieces);
    if (most < 2) return 0;
    s.join_width = static_cast<std::uint16_t>(end);
    AheadLines ahead;
    bool high = false;
    for (std::size_t i = 0; i < end && !high; ++i) high = static_cast<unsigned char>(first[i]) >= 0x80;
    read_ahead(s, file, ahead, most - 1, end, high);
    FoldPiece pieces[fold_max_pieces];
    pieces[0] = {first, end};
    std::size_t count = 1;
    for (std::size_t i = 0; i < ahead.count; ++i) {
        std::size_t n = ahead.lines[i].length;
        if (n > 0 && ahead.lines[i].text[n - 1] == '\n') --n;
        if (n > 0 && ahead.lines[i].text[n - 1] == '\r') --n;
        pieces[count++] = {ahead.lines[i].text, n};
    }
    char taken[line_buffer_size];
    bool mapped = false;
    // A line that holds only weakly (far ahead of where the reading stands) is taken only when no
    // join holds outright: the best of them, kept here.
    int best_rank = 0;
    char best_text[fold_joined_capacity];
    std::size_t best_length = 0;
    char best_line[line_buffer_size];
    bool best_mapped = false;
    auto verdict = [&](const char* text, std::size_t length) {
        char whole[fold_joined_capacity + 1];
        std::memcpy(whole, text, length);
        whole[length] = '\n';
        bool a_line = false;
        bool ascii = true;
        for (std::size_t i = 0; i < length && ascii; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
        // ASCII reads the same under every reading: it is judged once, as it stands.
        for (int r = -1; r < (ascii ? 0 : reading_count); ++r) {
            char candidate[line_buffer_size] = {};
            if (r < 0) {
                if (length != line_length - 1) continue;
                std::memcpy(candidate, whole, line_length);
            } else if (map_back_line(static_cast<Reading>(r), whole, length + 1, candidate) != line_length) {
                continue;
            }
            char probe[line_buffer_size];
            std::memcpy(probe, candidate, sizeof probe);
            const int rank = join_rank(holds(probe));
            const bool fits = rank == join_holds || line_may_stand(s, candidate);
            if (!fits && rank > best_rank) {
                best_rank = rank;
                std::memcpy(best_text, text, length);
                best_length = length;
                std::memcpy(best_line, candidate, sizeof best_line);
                best_mapped = r >= 0;
            }
            if (fits || !a_line) {
                std::memcpy(taken, candidate, sizeof taken);
                mapped = r >= 0;
            }
            if (fits) return FoldVerdict::holds;
            a_line = true;
        }
        return a_line ? FoldVerdict::damaged_line : FoldVerdict::no_line;
    };
    char joined[fold_joined_capacity];
    FoldJoin join = join_folded(pieces, count, joined, verdict);
    bool mixed = false;
    if (join.pieces == 0 || join.damaged) {
        // A line cut in two on the way whose pieces came in two forms, one re-encoded as UTF-8 and one
        // as it was sent: each re-encoded piece is mapped back alone, under each reading in turn.
        FoldPiece plain[fold_max_pieces];
        char room[fold_max_pieces][sizeof ahead.lines[0].text];
        for (int r = 0; r < reading_count && (join.pieces == 0 || join.damaged); ++r) {
            bool some_mapped = false, some_not = false;
            for (std::size_t i = 0; i < count; ++i) {
                const int n = pieces[i].length <= sizeof room[i]
                                  ? map_back_text(static_cast<Reading>(r), pieces[i].text, pieces[i].length, room[i])
                                  : -1;
                plain[i] = n >= 0 ? FoldPiece{room[i], static_cast<std::size_t>(n)} : pieces[i];
                some_mapped = some_mapped || n >= 0;
                some_not = some_not || (n < 0 && fold_has_high_byte(pieces[i]));
            }
            if (!some_mapped || !some_not) continue;
            const FoldJoin again = join_folded(plain, count, joined, verdict);
            if (again.pieces != 0 && !again.damaged) {
                join = again;
                mixed = true;
            }
        }
    }
    if ((join.pieces == 0 || join.damaged) && best_rank > 0) {
        // The pieces the best weak line was joined from: the join that gives its text again.
        join = join_folded(pieces, count, joined, [&](const char* text, std::size_t length) {
            return length == best_length && std::memcmp(text, best_text, length) == 0 ? FoldVerdict::holds
                                                                                       : FoldVerdict::no_line;
        });
        std::memcpy(taken, best_line, sizeof taken);
        mapped = best_mapped;
    }
    // A join that holds nowhere is not taken, though its pieces were cut alike: a line of the right
    // length goes to the sequencer as a candidate block, where the short pieces are only corruptions,
    // and the text around parts (mail headers, notes) is cut alike too.
    if (join.pieces == 0 || join.damaged) {
        put_back(s, ahead, 0);
        return 0;
    }
    put_back(s, ahead, join.pieces - 1);
    std::memcpy(line, taken, sizeof taken);
    s.long_length = s.long_offset = 0;
    mapped = mapped || mixed;
    s.line_mapped = mapped;
    s.utf8_met = s.utf8_met || mapped;
    s.fold_width = s.join_width;
    ++s.rewrites.lines_joined;
    return line_length;
}
}  // namespace detail

// Reads stream `s`'s next line from `file` into `line` (line_buffer_size bytes). A line of 77
// characters, and any other that is not UTF-8 of code page 437, Latin-1 or Windows-1252 characters,
// reads as it stands, a longer one in pieces of 79 characters. A re-encoded line reads as its 77
// characters under the first reading for which `holds` accepts them (it gets a copy that it may
// decode in place), failing that under the first that gives 77 characters. Returns the length, or
// -1 at the end of the file.
//
// A line shorter than a part's (or a UTF-8 piece of 76 bytes that does not hold) may be the first
// piece of a line folded on the way: joined with the pieces after it, the line is taken when
// `joined_holds` accepts it, or when it may stand by its kind; the lines read ahead and not taken are
// read again as they came.
template <class Holds, class JoinedHolds>
int read_part_line(PartReader& s, Stream& file, char* line, Holds&& holds, JoinedHolds&& joined_holds) {
    const char* whole = nullptr;
    std::size_t whole_length = 0;
    const bool continued = s.long_offset < s.long_length;  // the next piece of a long line, not a line
    const int length = detail::read_piece(s, file, line, whole, whole_length);
    s.line_mapped = false;
    if (length < 0 || continued) return length;
    if (!whole) {
        // A line shorter than a part's, or one of 76 bytes that may be the first piece of a longer
        // UTF-8 line cut by bytes and does not hold as it stands, may be a fold's first piece.
        const bool ends = line[length - 1] == '\n';
        bool piece = ends && length < line_length;
        // Once the stream has met re-encoded lines, such a piece may also hold as it stands by its
        // 13-bit tag alone (one in a few thousand): a join of it that holds outright comes first.
        bool holds_by_tag = false;
        if (ends && length == line_length &&
            (s.utf8_met || (detail::may_open_text_line(line) && detail::opens_text_line(line))) &&
            detail::may_be_utf8_piece(line, line_length - 1)) {
            char probe[line_buffer_size];
            std::memcpy(probe, line, sizeof probe);
            const bool holds_here = holds(probe);
            piece = !holds_here && !detail::line_may_stand(s, line);
            holds_by_tag = holds_here && s.utf8_met;
        }
        if (piece || holds_by_tag) {
            char first[line_buffer_size];
            std::memcpy(first, line, static_cast<std::size_t>(length) + 1);
            auto outright = [&](char* candidate) { return join_rank(joined_holds(candidate)) == join_holds; };
            const int joined = holds_by_tag
                                   ? detail::join_fold(s, file, first, static_cast<std::size_t>(length), line, outright)
                                   : detail::join_fold(s, file, first, static_cast<std::size_t>(length), line, joined_holds);
            if (joined > 0) return joined;
            std::memcpy(line, first, static_cast<std::size_t>(length) + 1);
        }
        return length;
    }
    char first[line_buffer_size];
    bool mapped_once = false;
    for (int r = 0; r < reading_count; ++r) {
        char mapped[line_buffer_size] = {};
        if (map_back_line(static_cast<Reading>(r), whole, whole_length, mapped) != line_length) continue;
        char probe[line_buffer_size];
        std::memcpy(probe, mapped, sizeof probe);
        if (holds(probe)) {
            std::memcpy(line, mapped, sizeof mapped);
            s.long_length = s.long_offset = 0;
            s.line_mapped = s.utf8_met = true;
            return line_length;
        }
        if (!mapped_once) std::memcpy(first, mapped, sizeof first);
        mapped_once = true;
    }
    if (!mapped_once) {
        // A long line of fewer than 76 characters: perhaps the first piece of a line folded by characters.
        if (whole_length <= fold_max_line + 2) {
            char whole_copy[fold_max_line + 3];
            std::memcpy(whole_copy, whole, whole_length);
            char piece[line_buffer_size];
            std::memcpy(piece, line, sizeof piece);
            if (const int joined = detail::join_fold(s, file, whole_copy, whole_length, line, joined_holds); joined > 0)
                return joined;
            std::memcpy(line, piece, sizeof piece);
        }
        return length;
    }
    std::memcpy(line, first, sizeof first);
    s.long_length = s.long_offset = 0;
    s.line_mapped = s.utf8_met = true;
    return line_length;
}

template <class Holds>
int read_part_line(PartReader& s, Stream& file, char* line, Holds&& holds) {
    return read_part_line(s, file, line, holds, holds);
}

// A new file for the stream: pieces of the last one's long line are not read on.
inline void forget_pieces(PartReader& s) {
    s.long_length = s.long_offset = 0;
    s.pushed_first = s.pushed_count = 0;
    s.pushed_end_of_text = false;
}
// Whether lines read ahead wait to be read again: the file's own bytes are then not next.
inline bool lines_pushed_back(const PartReader& s) { return s.pushed_count > 0 || s.pushed_end_of_text; }

}  // namespace vx

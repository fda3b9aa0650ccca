// Lines that a mail path folded, joined again. A filter or client that folds long lines cuts a part's
// line into pieces of at most its width (by bytes or by characters, at any byte or at a space, which
// it may move, drop or double, and RFC 5322 folding opens each piece after the first with white
// space). Given a piece and the pieces after it, the joiner tries the joins that such folds undo and
// asks its caller whether each is a line that holds where it stands. Pure: it reads nothing itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vx {

// The lowest tag value of the text lines that stand in parts and requests by their kind, not by a
// place: the header (8191) down to the parity part's header (8186).
constexpr std::uint16_t part_text_sequence_floor = 8186;

// Folds down to this width are undone.
constexpr std::size_t fold_min_width = 20;
// The longest line a join may make: 76 characters of up to three bytes in UTF-8, and a byte-order mark.
constexpr std::size_t fold_max_line = 3 * 76 + 3;
// The most pieces one line can be cut into at the narrowest width, give or take a space moved.
constexpr std::size_t fold_max_pieces = (fold_max_line + fold_min_width - 2) / (fold_min_width - 1);
static_assert(fold_max_pieces == 13);
// A piece before the last is at least this long, in the units of the line it joins into (bytes for
// a line of 76 bytes, characters for a line re-encoded as UTF-8, so that a re-encoded line's pieces
// join as its plain form's do): a fold at a space leaves pieces shorter than its width (a header's
// text has runs of spaces), but not much shorter, and 20 bytes of UTF-8 hold at least 6 characters.
constexpr std::size_t fold_min_piece = 6;
// Room for any join tried: every piece whole, and a space added between each two.
constexpr std::size_t fold_joined_capacity = fold_max_line + fold_max_pieces + 1;

struct FoldPiece {
    const char* text;     // a physical line, without its line end
    std::size_t length;
};

// What the caller makes of a joined text: a line whose tag holds at its place, a line (of the right
// length) that holds nowhere, or no line at all.
enum class FoldVerdict { holds, damaged_line, no_line };

// How a join treats the white space where two pieces meet.
enum class FoldSeam : unsigned char {
    as_is,               // cut anywhere, or at a space kept on either side
    drop_opening_blank,  // a continuation that gained a blank, or a space the folder doubled
    drop_opening_blanks, // ... that gained a run of them
    add_space,           // a space the folder dropped
    drop_closing_blank,  // a blank the folder added at the end of a piece
};
constexpr int fold_seam_count = 5;

// The number of pieces a join may take when the first is `first` bytes: as many as the longest line
// can be cut into at that width, at most fold_max_pieces and `available`.
constexpr std::size_t fold_pieces_for(std::size_t first, std::size_t available) {
    if (first < fold_min_piece || first >= fold_max_line) return 0;
    std::size_t n = (fold_max_line + first - 1) / first;
    if (n > fold_max_pieces) n = fold_max_pieces;
    return n < available ? n : available;
}

// The join of pieces[0, count) with `seam` at every meeting into `out` (fold_joined_capacity bytes);
// returns its length.
std::size_t fold_join_pieces(const FoldPiece* pieces, std::size_t count, FoldSeam seam, char* out);

// Characters in `text` read as UTF-8: every byte that does not continue a character.
std::size_t fold_characters(const char* text, std::size_t length);

// Whether a joined text may be a line: 76 bytes, or 77 to fold_max_line bytes that make 76 characters
// (77 with a byte-order mark) in UTF-8.
bool fold_line_sized(const char* text, std::size_t length);

// Whether pieces[0, count) are cut alike, as one fold leaves them: every piece but the last of one
// width (in bytes or in characters, give or take the one space a seam moves), the last no longer.
bool fold_pieces_alike(const FoldPiece* pieces, std::size_t count);

inline bool fold_has_high_byte(const FoldPiece& piece) {
    for (std::size_t i = 0; i < piece.length; ++i)
        if (static_cast<unsigned char>(piece.text[i]) >= 0x80) return true;
    return false;
}

// Whether `seam` joins pieces[0, count) otherwise than as they stand: a seam that drops a blank
// needs one where the pieces meet.
inline bool fold_seam_applies(const FoldPiece* pieces, std::size_t count, FoldSeam seam) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    for (std::size_t i = 1; i < count; ++i) {
        const FoldPiece& before = pieces[i - 1];
        const FoldPiece& after = pieces[i];
        switch (seam) {
            case FoldSeam::as_is:
            case FoldSeam::add_space: return true;
            case FoldSeam::drop_opening_blank:
            case FoldSeam::drop_opening_blanks:
                if (after.length > 0 && blank(after.text[0])) return true;
                break;
            case FoldSeam::drop_closing_blank:
                if (before.length > 0 && blank(before.text[before.length - 1])) return true;
                break;
        }
    }
    return false;
}

// Whether every piece but the last of pieces[0, count) has fold_min_piece characters in UTF-8:
// the pieces of a re-encoded line, measured as its plain form's bytes were.
inline bool fold_pieces_long_enough(const FoldPiece* pieces, std::size_t count) {
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (fold_characters(pieces[i].text, pieces[i].length) < fold_min_piece) return false;
    return true;
}

struct FoldJoin {
    std::size_t pieces = 0;  // 0: no join; else how many pieces the joined line took (2 or more)
    bool damaged = false;    // a line cut alike as a fold leaves it, but its tag holds nowhere
    std::size_t length = 0;  // of the joined text in `out`
};

// Tries the joins of pieces[0] with the pieces after it (as many as fold_pieces_for allows): every
// seam in turn, and for each fewer pieces first, each sized like a line. `verdict(text, length)` judges
// one. Returns the first join that holds; failing that, the first damaged line of pieces cut alike
// (damaged like any other line then); failing that, none. At most fold_max_pieces × fold_seam_count
// joins are judged, so that a file of short lines costs time linear in its size.
template <class Verdict>
FoldJoin join_folded(const FoldPiece* pieces, std::size_t available, char* out, Verdict&& verdict) {
    FoldJoin damaged;
    char spare[fold_joined_capacity];
    const std::size_t most = fold_pieces_for(pieces[0].length, available);
    // Seams in turn, each over every number of pieces: a join as the pieces stand comes before one
    // that adds or drops a blank, which could make a line of fewer pieces than the fold cut.
    for (int seam = 0; seam < fold_seam_count; ++seam) {
        std::size_t bytes = pieces[0].length;
        bool high = fold_has_high_byte(pieces[0]);
        for (std::size_t count = 2; count <= most; ++count) {
            // A piece before the last is never shorter than a fold's width.
            if (pieces[count - 2].length < fold_min_piece) break;
            bytes += pieces[count - 1].length;
            high = high || fold_has_high_byte(pieces[count - 1]);
            // Pieces of ASCII make a line of 76 bytes; only UTF-8 takes more.
            if (bytes > (high ? fold_max_line : 76) + count) break;
            if (!fold_seam_applies(pieces, count, static_cast<FoldSeam>(seam))) continue;  // as the pieces stand
            const std::size_t length = fold_join_pieces(pieces, count, static_cast<FoldSeam>(seam), spare);
            if (!fold_line_sized(spare, length)) continue;
            if (length > 76 && !fold_pieces_long_enough(pieces, count)) continue;
            const FoldVerdict v = verdict(static_cast<const char*>(spare), length);
            if (v == FoldVerdict::holds) {
                std::memcpy(out, spare, length);
                return {count, false, length};
            }
            if (v == FoldVerdict::damaged_line && seam == 0 && damaged.pieces == 0 && fold_pieces_alike(pieces, count)) {
                std::memcpy(out, spare, length);
                damaged = {count, true, length};
            }
        }
    }
    return damaged;
}

}  // namespace vx

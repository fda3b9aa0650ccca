/*
 * Joins the pieces of a folded line under one seam rule, then judges the result by its size and
 * the pieces by how evenly they were cut. Sizes are taken in bytes or in UTF-8 characters, since
 * re-encoding can lengthen a line without adding characters. No state is kept between calls.
 */
#include "format/fold_join.hpp"

namespace vx {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::size_t fold_join_pieces(const FoldPiece* pieces, std::size_t count, FoldSeam seam, char* out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char* text = pieces[i].text;
        std::size_t length = pieces[i].length;
        if (i > 0) {
            if (seam == FoldSeam::drop_opening_blank && length > 0 && blank(text[0])) ++text, --length;
            if (seam == FoldSeam::drop_opening_blanks)
                while (length > 0 && blank(text[0])) ++text, --length;
            // This bound keeps n within the capacity, so the subtraction below cannot wrap.
            if (seam == FoldSeam::add_space && n < fold_joined_capacity) out[n++] = ' ';
        }
        // The last piece keeps its closing blank, as no seam follows it.
        if (i + 1 < count && seam == FoldSeam::drop_closing_blank && length > 0 && blank(text[length - 1])) --length;
        // Never past the room: a join that long is no line anyway.
        if (length > fold_joined_capacity - n) length = fold_joined_capacity - n;
        std::memcpy(out + n, text, length);
        n += length;
    }
    return n;
}

std::size_t fold_characters(const char* text, std::size_t length) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    return n;
}

bool fold_line_sized(const char* text, std::size_t length) {
    if (length == 76) return true;
    // A byte-order mark and 76 ASCII characters make 79 bytes but 77 characters, and pass.
    if (length < 77 || length > fold_max_line) return false;
    const std::size_t characters = fold_characters(text, length);
    return characters == 76 || characters == 77;
}

// Needs at least one piece, since the first sets the width.
bool fold_pieces_alike(const FoldPiece* pieces, std::size_t count) {
    auto alike_by = [&](auto measure) {
        const std::size_t width = measure(pieces[0]);
        for (std::size_t i = 1; i < count; ++i) {
            const std::size_t m = measure(pieces[i]);
            // After a first piece of 40, middle ones may measure 39 to 41, the last anything up to
            // 41.
            if (i + 1 < count ? (m + 1 < width || m > width + 1) : m > width + 1) return false;
        }
        return true;
    };
    return alike_by([](const FoldPiece& p) { return p.length; }) ||
           alike_by([](const FoldPiece& p) { return fold_characters(p.text, p.length); });
}

}  // namespace vx

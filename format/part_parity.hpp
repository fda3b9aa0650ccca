// Parity parts: the parity code of the parity lines laid across the parts of a sequence, so that a
// part lost whole comes back without a request.
//
// A sequence of k parts gets nn parity parts NAME.P01 ... Line i of parity part t (counting from 0)
// is row t of the Cauchy code over line i of every part: sum over parts j of d_j[i] / ((k + t) xor j)
// in GF(2^8), the blocks as sent (a short last block with its filler). Lines past the end of the
// short last part count as zero blocks. Any nn parts lost whole come back, and any set of lost lines
// in which no line offset is lost in more than nn parts.
#pragma once

#include <algorithm>
#include <cstdint>

#include "format/parity.hpp"

namespace vx {

// A parity part's header: a text line of its own tag, so that no header search of today takes it for
// a part of the sequence, and the kind "PAR".
constexpr std::uint16_t parity_part_header_sequence = 8186;
inline constexpr char parity_part_kind[] = "PAR";
constexpr int max_parity_parts = 255;  // NAME.P01 to NAME.PFF

// Parts and parity parts of one code: one field element each.
constexpr int largest_parity_part_count(int data_parts) {
    return std::max(0, std::min(max_parity_parts, stripe_capacity - data_parts));
}
static_assert(largest_parity_part_count(1) == 255 && largest_parity_part_count(17) == 239 &&
              largest_parity_part_count(255) == 1 && largest_parity_part_count(256) == 0);

struct PartParityLayout {
    int data_parts = 0;    // k, the parts of the sequence
    int parity_parts = 0;  // nn
    int lines = 0;         // lines of every parity part: the data lines of the first, the longest, part
};

// The layout of a sequence of `blocks` blocks at `lines_per_part` with `parity_parts` parity parts.
constexpr PartParityLayout make_part_parity_layout(std::uint32_t blocks, int lines_per_part, int parity_parts) {
    if (blocks == 0 || lines_per_part <= 0) return {0, parity_parts, 0};
    const std::uint32_t per = static_cast<std::uint32_t>(lines_per_part);
    return {static_cast<int>((blocks + per - 1) / per), parity_parts,
            static_cast<int>(std::min<std::uint32_t>(blocks, per))};
}

constexpr bool is_part_parity_layout(const PartParityLayout& l) {
    return l.data_parts >= 1 && l.parity_parts >= 1 && l.parity_parts <= largest_parity_part_count(l.data_parts) &&
           l.lines >= 1 && l.lines <= max_part_blocks;
}
static_assert(make_part_parity_layout(278, 200, 2).data_parts == 2 && make_part_parity_layout(278, 200, 2).lines == 200);
static_assert(make_part_parity_layout(14, 200, 1).data_parts == 1 && make_part_parity_layout(14, 200, 1).lines == 14);
static_assert(is_part_parity_layout({17, 2, 200}) && !is_part_parity_layout({255, 2, 200}) &&
              !is_part_parity_layout({0, 1, 10}));

// Adds line `line` of part `part` (from 0) into the parity parts: `parity` holds parity part t's line
// i at block t * lines + i, all zero before the first part's first line.
void add_to_part_parity(std::uint8_t* parity, const PartParityLayout& layout, int part, int line,
                        const std::uint8_t* block);

// The sequence's blocks by part and line: part j's line i at block j * lines + i, lines past the end
// of the last part zero and present; parity part t's line i at parity[t * lines + i]. Fills in the
// missing blocks at line offset `line` when no more parts lost it than parity parts have it; returns
// how many blocks it rebuilt there, and in `confirmed` whether a spare parity part agreed.
int rebuild_line_offset(const PartParityLayout& layout, int line, std::uint8_t* blocks, bool* have_block,
                        const std::uint8_t* parity, const bool* have_parity, bool* confirmed = nullptr);

// Parity part t's line `line`, computed again from the sequence's blocks there (all present).
void compute_part_parity_line(const PartParityLayout& layout, int t, int line, const std::uint8_t* blocks,
                              std::uint8_t* out);

}  // namespace vx

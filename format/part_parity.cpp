/*
 * Runs the Cauchy code across parts: each line offset is a separate stripe, with parts as
 * positions and parity parts as rows. Adding, rebuilding and recomputing share this block order.
 */
#include "format/part_parity.hpp"

#include <cstring>

namespace vx {

void add_to_part_parity(std::uint8_t* parity, const PartParityLayout& layout, int part, int line,
                        const std::uint8_t* block) {
    // The layout check also holds parity_parts to at most 255, within the arrays below.
    if (!is_part_parity_layout(layout) || part < 0 || part >= layout.data_parts || line < 0 || line >= layout.lines)
        return;
    std::uint8_t* dst[stripe_capacity];
    std::uint8_t coefficient[stripe_capacity];
    for (int t = 0; t < layout.parity_parts; ++t) {
        dst[t] = parity + (static_cast<std::size_t>(t) * layout.lines + line) * block_bytes;
        coefficient[t] = parity_coefficient(layout.data_parts, t, part);
    }
    // Products are XORed in, so adding the same line twice cancels it.
    gf_add_products(dst, coefficient, layout.parity_parts, block);
}

int rebuild_line_offset(const PartParityLayout& layout, int line, std::uint8_t* blocks, bool* have_block,
                        const std::uint8_t* parity, const bool* have_parity, bool* confirmed) {
    // Cleared first, so a rejected call also reports false.
    if (confirmed) *confirmed = false;
    if (!is_part_parity_layout(layout) || line < 0 || line >= layout.lines) return 0;
    return rebuild_interleaved(layout.data_parts, layout.parity_parts, layout.lines, line, blocks, have_block, parity,
                               have_parity, confirmed);
}

void compute_part_parity_line(const PartParityLayout& layout, int t, int line, const std::uint8_t* blocks,
                              std::uint8_t* out) {
    // Zeroed before the check: rejected arguments give a zero block, and the sum needs a zero
    // start.
    std::memset(out, 0, block_bytes);
    if (!is_part_parity_layout(layout) || t < 0 || t >= layout.parity_parts || line < 0 || line >= layout.lines) return;
    for (int j = 0; j < layout.data_parts; ++j)
        gf_add_product(out, blocks + (static_cast<std::size_t>(j) * layout.lines + line) * block_bytes,
                       parity_coefficient(layout.data_parts, t, j));
}

}  // namespace vx

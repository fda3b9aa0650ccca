// The merge file NAME.L00: every block that either sequence delivered, re-encoded in block order.
// A file of up to 8192 blocks merges into one part of kind MER, as it always has. A larger one merges
// into a sequence of MER parts written one after another in that one file: part k holds the blocks
// from merge_part_blocks * (k - 1), carries merge_part_blocks lines per part in its header and its
// blocks' distance from its base block as sequence numbers, so that it reads back as a primary part
// of its number would. A part that would hold no block is left out.
#pragma once

#include <cstdint>

#include "decode/decode_session.hpp"

namespace vx {

// The lines per part of every merge header, and the blocks of each part of a merge of many.
constexpr std::uint16_t merge_part_blocks = 8160;
// The most blocks a merge of one part holds: its sequence numbers are the blocks' 13 bits.
constexpr std::int32_t max_single_merge_blocks = 8192;

// The merge file's parts for a file whose last block is `last_block` (0 for an empty file's).
std::uint32_t merge_part_count(std::int32_t last_block);

// The merge file is open: its layout is chosen, and a merge of one part gets the header that the
// primary's part 01 gave (none without one).
void start_merge_file(DecodeSession& session);

// Block `block`, whose 72 bytes are `bytes`, goes into the merge file as its next data line; a block
// past the part now open closes that part and opens the block's own.
void write_merge_block(DecodeSession& session, std::uint32_t block, const char* bytes);

// After the block loop: the last part's trailer and check line, and the file closed.
void finish_merge_file(DecodeSession& session);

}  // namespace vx

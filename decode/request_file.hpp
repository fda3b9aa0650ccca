// The request file NAME.ERR that asks for the gaps again.
#pragma once

#include <cstdint>

#include "decode/decode_session.hpp"

namespace vx {

// The range as the request carries it: every range covers two blocks at least, so that the served
// correction gives the sequencer the pair it needs after a jump. A single missing block b is asked
// as b..b+1, a missing last block alone as the block before it..last; a file of one block asks 0..0.
BlockRange requested_range(const BlockRange& gap, bool is_last_range, std::int32_t last_block);

// The gaps as requested: each widened by requested_range, then sorted by first block and merged where
// they overlap, into `out` (room for gap_count). Returns how many ranges `out` holds.
int merged_requested_ranges(const BlockRange* gaps, int gap_count, std::int32_t last_block, BlockRange* out);

// Writes NAME.ERR from the gap list, reports it, deletes the incomplete restored file and returns 1.
int write_request_file(DecodeSession& session);

}  // namespace vx

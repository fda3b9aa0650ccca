// The checking of the restored file by part range: each primary part's range of blocks is kept until
// its check is known, then written, taken again from the correction sequence when its check fails,
// or given up as a gap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode_session.hpp"

namespace vx {

// Set-up, once the first headers are read: the part ranges and the buffer that holds one of them.
void start_range_checks(DecodeSession& session);

// Block next_block, just delivered from the current stream's slot: kept in its range, which is
// checked and written when its last block arrives.
void keep_block(DecodeSession& session, std::int32_t block, const char* bytes);

// Where block `block` of the range now kept goes, and in `room` how many blocks fit from there to
// the range's end: a run of blocks read straight into place, then kept by keep_blocks.
unsigned char* range_room(DecodeSession& session, std::int32_t block, std::size_t& room);

// Blocks `first` to first + count - 1, already in place (range_room), are kept as keep_block keeps
// each; the last of them may end the range.
void keep_blocks(DecodeSession& session, std::int32_t first, std::size_t count);

// A block of the correction stream that its sequencer confirmed, delivered or not: kept while it
// belongs to the range now kept, the first one of each number, to mend the range from should its
// check fail after the stream has passed it.
void keep_correction_block(DecodeSession& session, std::int32_t block, const char* bytes);

// A gap from `first` to `last` was recorded: the ranges it touches cannot be checked, and those that
// end within it are done.
void pass_gap(DecodeSession& session, std::uint32_t first, std::uint32_t last);

// After the block loop: the whole-file check. Returns true when the file (or the merge) was checked
// whole and every check held; the file holds its check when any part of either sequence carries it.
// When the file check fails, the ranges that no part check could vouch for become gaps. Ends the run
// when the primary and the correction are two versions of the file (check_one_version).
bool finish_range_checks(DecodeSession& session);

}  // namespace vx

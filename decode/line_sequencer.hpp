// The line sequencer: the lines of one part sequence into blocks in ascending order.
#pragma once

#include <cstdint>

#include "decode/decode_session.hpp"

namespace vx {

// Returns the block now in stream k's current slot: `n` itself, the next block this stream can offer
// when `n` is not in it (a following request for that number delivers it without reading), or -1
// once the stream is exhausted. After a break in the run of block numbers a line is trusted only
// when the line after it continues it, except a line that directly continues the last accepted
// block. Damaged, repeated and out-of-place lines are dropped and counted on the panel.
//
// A request beyond a held pair's successor continues the run through that successor. A request
// below the current block (never made by the driver) answers the current block.
std::int32_t fetch_block(DecodeSession& session, int k, std::int32_t n);

// Takes blocks n, n + 1, ... straight from stream k's buffer while its next lines are sound data
// lines that go on with the run in order, at most `max` of them, into `blocks` (72 bytes each), and
// leaves the stream as fetch_block would after delivering each in turn. Returns how many; 0 when the
// stream is not in sequence just before n with nothing held or pending, or when its next line is not
// such a line, which is then fetch_block's to read.
std::size_t fetch_run(DecodeSession& session, int k, std::int32_t n, std::size_t max, unsigned char* blocks);

// The block that fetch_block last delivered for stream k: its 72 bytes.
inline char* current_block(DecodeSession& session, int k) {
    SequenceCursor& c = session.cursors[k];
    return c.slot[c.current_slot] + 4;
}

}  // namespace vx

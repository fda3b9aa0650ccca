// Parts with parity lines: read whole when they are opened, lost blocks rebuilt from the parity, and
// served from memory once every block is there and the part's check line holds for them.
#pragma once

#include <cstdint>

#include "decode/decode_session.hpp"

namespace vx {

// Called when stream k has opened a part and read its header. A part whose last lines hold a layout
// line is read through once more by sequence number: a data line counts when a line next to it
// continues it, the lines after the trailer give the check line, the layout and the parity lines.
// When every block is then there, rebuilt ones included, and the check line's part check holds for
// them, the part is held and fetch_block serves it from memory; otherwise its lines are read one by
// one as any part's.
void prepare_held_part(DecodeSession& session, int k);

// Block `n`, or the first block after it, of stream k's held part into the stream's current slot.
// Returns its number, or -1 when the part has none at or after `n`; the part is then let go.
std::int32_t serve_held_block(DecodeSession& session, int k, std::int32_t n);

}  // namespace vx

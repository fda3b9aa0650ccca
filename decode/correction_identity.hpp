// A correction part whose header line was lost is read with the identity the lines that still
// carry it give: the header of another part of its sequence, the receiver's own request (which the
// correction answers, so it gives the parts' layout), and the part's own trailer, check line and
// header copy. Each of them is outside input: the identity is taken only when every one of them
// that came agrees with it, and the part's data lines fit it.
#pragma once

#include <optional>

#include "decode/decode_session.hpp"

namespace vx {

// The header of correction part `number`, whose lines stand in the file at `path` from its start
// up to its first header line; `sibling` is a header of another part of its sequence, nullptr when
// none came. None when the sources that came do not give every field, any two of them disagree, or
// a data line that the next one confirms lies outside the blocks the identity gives the part.
std::optional<PartHeader> correction_part_identity(DecodeSession& session, unsigned number, const char* path,
                                                   const PartHeader* sibling);

}  // namespace vx

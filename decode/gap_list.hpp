// The gaps that no sequence can fill.
#pragma once

#include <cstdint>

#include "decode/decode_session.hpp"

namespace vx {

// Records the missing blocks first..last; a 101st gap ends the run with exit code 9.
void record_gap(DecodeSession& session, std::uint32_t first, std::uint32_t last);

}  // namespace vx

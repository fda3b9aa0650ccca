// Where a checked part range goes: the restored file, written from block 0 while no gap has been
// met, or the merge file, block by block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode_session.hpp"

namespace vx {

// The bytes of blocks `first` to `last` in the file, the last block cut where the file ends.
std::size_t range_length(const DecodeSession& session, std::uint32_t first, std::uint32_t last);

// The range now kept, blocks `first` to `last`: into the merge file, every block when it is `whole`
// (checked, or with no check to hold it) and otherwise those delivered; into the restored file only
// when it is whole and no gap came before it.
void write_range(DecodeSession& session, std::uint32_t first, std::uint32_t last, bool whole);

}  // namespace vx

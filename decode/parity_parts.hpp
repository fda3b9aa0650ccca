// Parity parts NAME.P01 ...: after the sequences are read and before a request is written, the blocks
// that neither the parity lines nor the parts brought are rebuilt across the parts, line offset by
// line offset, and within each part again from its parity lines, until nothing more comes back. Every
// rebuilt block is vouched for by its part's check or the file's, or it is asked for.
#pragma once

#include <cstdint>

#include "decode/decode_session.hpp"

namespace vx {

// Looks for the parity parts of the sequence whose first header stream 0 has read, on disk beside
// it: a header of the parity parts' own tag and kind "PAR" that gives the sequence's name, file time,
// size, lines per part, encoding time and part count, and a code that fits. Parity parts of another
// encoding or with another layout are passed over. When any is found, the blocks of the decode are
// kept for the rebuild.
void find_parity_parts(DecodeSession& session);

// When no part of the primary came: the first parity part's header stands for the sequence's first
// header (its name, times, size, lines per part and part count). False when none has one.
bool header_from_parity_parts(DecodeSession& session);

// Whether NAME.Pjj files lie beside the parts named by `base`.
bool parity_parts_beside(FileSystem& fs, const char* base);

// The part range `first`..`last` (one part of the primary) is done: its delivered blocks, marked in
// `delivered`, are kept. A range whose check failed (`failed`) keeps none, since which block is wrong
// is not known; one whose check held (`vouched`) is known sound.
void keep_range(DecodeSession& session, std::uint32_t first, std::uint32_t last, const char* blocks,
                const unsigned char* delivered, bool vouched, bool failed);

// The parity lines of part `part_number` of the primary, as its held scan read them.
void keep_part_parity_lines(DecodeSession& session, unsigned part_number, const StripeLayout& layout,
                            const std::uint8_t* parity, const char* have_parity);

// After the block loop, with gaps: the rebuild. When the file is then whole and its checks hold, the
// rest of it is written to the restored file, the gaps are gone and true is returned; otherwise the
// gap list holds only what is still missing.
bool rebuild_from_parity_parts(DecodeSession& session);

// The blocks that the rebuild took from the parts' parity lines (beside those the decode took).
std::uint32_t blocks_rebuilt_from_parity_lines(const DecodeSession& session);

// The line on the result: how many blocks the parity parts rebuilt.
void report_parity_parts(DecodeSession& session);

}  // namespace vx

// The check lines of the parts a decode reads: each part's check line taken when its part ends and
// kept by sequence and part number, with the whole-file check it carries.
#pragma once

#include <cstdint>

#include "decode/decode_session.hpp"

namespace vx {

// Stream k has just met the end of a part at `line` (its trailer or, with the trailer lost, its check
// line): takes the part's check line, from `line` itself or from the line after it, when it is sound
// and belongs to the part (its encoding time and first block).
void take_check_line(DecodeSession& session, int k, char* line);

// The check line of the part stream k has open, read by other means (a part held whole): kept as
// take_check_line keeps it.
void record_part_check(DecodeSession& session, int k, const PartCheck& check);

// The whole-file check of stream k's sequence, when a check line gave it: the one most of its parts
// carry.
bool sequence_file_check(const DecodeSession& session, int k, std::uint64_t& check);

// Whether the check line of any part of stream k's sequence carries `file_check`.
bool file_check_carried(const DecodeSession& session, int k, std::uint64_t file_check);

// Ends the run when no file check of the primary's parts is carried by any part of the correction:
// two versions of the file. One damaged check line of either is outvoted by its sequence's others.
void check_one_version(DecodeSession& session);

// Whether the part file `name` ends, after its trailer, with a check line whose whole-file check is
// `file_check` and which belongs to the header of encoding time `encode_time` and base block
// `base_block`. Reads the file on its own, apart from the stream.
bool part_carries_file_check(FileSystem& fs, const char* name, std::uint32_t encode_time, std::uint32_t base_block,
                             std::uint64_t file_check);

}  // namespace vx

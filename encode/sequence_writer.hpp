// The sequence writer shared by the encoder and the request service: a list of block ranges into a
// part sequence NAME.L01... (letter L) or NAME.C01... (letter C).
#pragma once

#include <cstdint>
#include <string>

#include "encode/encode_session.hpp"

namespace vx {

// The file a sequence is written of: the source's size, and the lines per part of its parts.
struct SequenceLayout {
    std::uint32_t file_size = 0;
    std::uint16_t lines_per_part = 200;
};

// The parts that write_part_sequence makes of these ranges at `lines_per_part`: a new part after
// every `lines_per_part` data lines, and before any block max_part_span or more past the part's
// first block. Counts only ranges taken before the block after the last one lies beyond `bound`.
std::uint32_t count_parts(const BlockRange* ranges, int range_count, std::int32_t bound,
                          std::uint32_t lines_per_part);

// Writes the blocks of `ranges` from the session's source as a sequence of kind `kind`, every header
// carrying `part_count`, every part ending with the name lines of `sent_name` (none when it is
// empty), and prints the closing message. The temporary NAME.L00 / NAME.C00 stands for the sequence
// until its first part is done. Returns 0; ends the run on a declined overwrite (4), when the
// temporary cannot be created (12) and on a write failure (14).
int write_part_sequence(EncodeSession& session, char letter, const char* kind, const BlockRange* ranges,
                        int range_count, std::int32_t bound, std::uint16_t part_count, const SequenceLayout& layout,
                        const std::string& sent_name);

}  // namespace vx

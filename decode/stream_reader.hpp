// Part headers and the move from part to part of an input sequence.
#pragma once

#include "app/run_context.hpp"

namespace vx {

constexpr int header_search_lines = 20;

// Searches the first 20 lines of stream k's file for a header line (77 characters, text tag 8191)
// and reads its fields: name, file_time, part_number, part_count, base_block and encode_time into
// the stream; file_size and lines_per_part run-wide. Part 01 sets in_sequence; in merge mode the
// primary's part 01 also leaves the merge header line in the header-line buffer. Returns 0, or -1
// after printing "No valid header ...".
int read_header(RunContext& run, int k);

// Closes stream k's part and opens the next existing one up to part_count, reporting each missing
// one, and reads its header. Returns false, with the stream exhausted and its active flag cleared,
// when no part is left.
bool open_next_part(RunContext& run, int k);

// Reads stream k's part now open up to its trailer, unread: a part served from memory, so that the
// file goes on after it when another part follows in the same file.
void pass_over_part(RunContext& run, int k);

}  // namespace vx

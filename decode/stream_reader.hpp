// The start of an input sequence and the move from part to part of it.
#pragma once

#include <string>

#include "input/part_header.hpp"
#include "run/run_context.hpp"

namespace vx {

// Reads the header of stream k's first part, as read_header does; in merge mode the primary's part
// 01 also leaves the merge header line in the header-line buffer. Returns 0, or -1 after printing
// "No valid header ...".
int read_first_header(RunContext& run, int k);

// The merge file's header line, from stream 0's first header: the primary's fields, as one part of
// 8160 lines from block 0.
void build_merge_header(RunContext& run);

// Closes stream k's part and opens the next existing one up to part_count, reporting each missing
// one, and reads its header. Returns false, with the stream exhausted and its active flag cleared,
// when no part is left.
bool open_next_part(RunContext& run, int k);

// What the mail path rewrote in both sequences and the reading undid, as the one line that tells
// it, without a newline; empty when nothing was rewritten.
std::string rewrites_text(const RunContext& run);
// The same, shown on the panel.
void show_rewrites(RunContext& run);

// Reads stream k's part now open up to its trailer (its check line when the trailer was lost), as
// the lines of a part read one by one end, unread: a part served from memory, so that the file goes
// on after it when another part follows in the same file.
void pass_over_part(RunContext& run, int k);

}  // namespace vx

// The start of an input sequence and the move from part to part of it.
#pragma once

#include <string>

#include "input/part_header.hpp"
#include "decode/decode_session.hpp"

namespace vx {

// Starts stream k on the part file open in its file slot: buffered as every stream, active, its
// first header read (read_first_header), the parity parts beside the primary looked for, and its
// part held when parity makes it whole. A primary with no part open takes its header from the parity
// parts and gives no lines. Returns 0, or
// -1 after printing "No valid header ...". The one way a sequence starts.
int start_stream(DecodeSession& session, int k);

// Header `h` kept as stream k's, the one place where a header read reaches the decode: the last one
// read gives the file's layout, and the stream's first one, of part 01, starts it in sequence (a
// part 01 met later, a copy saved under the next part's name, must not make a pending line pass
// for confirmed).
void take_header(DecodeSession& session, int k, const PartHeader& h);

// Finds the header of stream k's part now open and takes it: the reader keeps it, the session's
// layout follows it (the last header read wins), and the stream's first header, of part 01, starts
// it in sequence. Returns 0, or -1 after printing "No valid header ...".
int read_header(DecodeSession& session, int k);

// Reads the header of stream k's first part, as read_header does; in merge mode the primary's part
// 01 also leaves the merge header line in the header-line buffer. Returns 0, or -1 after printing
// "No valid header ...".
int read_first_header(DecodeSession& session, int k);

// The merge file's header line, from stream 0's first header: the primary's fields, as one part of
// 8160 lines from block 0.
void build_merge_header(DecodeSession& session);

// Closes stream k's part and opens the next existing one up to part_count, reporting each missing
// one, and reads its header. Returns false, with the stream exhausted and its active flag cleared,
// when no part is left.
bool open_next_part(DecodeSession& session, int k);

// What the mail path rewrote in both sequences and the reading undid, as the one line that tells
// it, without a newline; empty when nothing was rewritten.
std::string rewrites_text(const DecodeSession& session);
// The same, shown on the panel.
void show_rewrites(DecodeSession& session);

// Reads stream k's part now open up to its trailer (its check line when the trailer was lost), as
// the lines of a part read one by one end, unread: a part served from memory, so that the file goes
// on after it when another part follows in the same file.
void pass_over_part(DecodeSession& session, int k);

}  // namespace vx

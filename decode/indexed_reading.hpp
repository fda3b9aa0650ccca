// Reading by the index of part headers: the inputs are indexed first, the file the name typed chooses
// and its sequences are taken from the index, and each part is then read from where it stands, in
// part order, whatever files and order they came in.
#pragma once

#include <memory>
#include <vector>

#include "decode/decode_session.hpp"

namespace vx {

struct IndexedReading;

// The first pass: every part header in the run's inputs (NAME.L01 … NAME.LFF, NAME.L00, NAME.C01 …
// NAME.CFF as they exist, or the file given with --from). True when it found a primary part of the
// file chosen, which is then read by the index and whose correction parts, found anywhere in the
// inputs, are the correction sequence; false leaves the run to read its inputs as before.
bool index_inputs(DecodeSession& session);

// Whether stream k reads by the index.
bool reads_by_index(const DecodeSession& session, int k);

// The panel's names for the streams: the files that hold each sequence's first part.
void name_indexed_inputs(DecodeSession& session);

// Stream k's first part by the index, its header read. False when the sequence has none.
bool open_first_indexed_part(DecodeSession& session, int k);

// The next part of stream k's sequence by part number, wherever it stands; each part number not
// found is reported once. False, with the stream exhausted and its active flag cleared, when no
// part is left.
bool open_next_indexed_part(DecodeSession& session, int k);

// Whether the part stream k reads by the index has a layout line (1) or none (0) among its lines
// as the index read them; -1 when the stream does not read by the index.
int indexed_part_has_layout(const DecodeSession& session, int k);

// The other files the index saw beside the one chosen, one line each on the error stream.
void report_other_files(DecodeSession& session);

// The first header of the correction sequence the index chose, nullptr when none was found.
const PartHeader* indexed_correction_header(const DecodeSession& session);

// Lets the index go at the end of the decode.
void release_index(DecodeSession& session);

// The parity parts the index found (kind PAR), by their places in it; none without an index.
std::vector<std::uint32_t> indexed_parity_parts(const DecodeSession& session);
const PartHeader& indexed_part_header(const DecodeSession& session, std::uint32_t at);
// Whether the index read the file at `path` as the search for name lines would and met none there:
// that search then finds no name in it, and the file is not read again for one.
bool index_saw_no_name_lines(const DecodeSession& session, const char* path);
const char* indexed_part_path(const DecodeSession& session, std::uint32_t at);

// Opens the file of the index's part `at` into `file` and places `s` at its header line, the part
// ending where the index found its end.
bool place_at_indexed_part(DecodeSession& session, std::uint32_t at, Stream& file, PartReader& s);

}  // namespace vx

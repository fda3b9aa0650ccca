// Part headers: the search for a part's header line and the reading of its fields, shared by the
// decoder and the request service.
#pragma once

#include "run/run_context.hpp"

namespace vx {

constexpr int header_search_lines = 20;

// Searches the first 20 lines of stream k's file for a header line (77 characters, text tag 8191)
// and reads its fields: name, file_time, part_number, part_count, base_block and encode_time into
// the stream; file_size and lines_per_part run-wide. Part 01 as the stream's first header sets
// in_sequence. Returns 0, or -1 after printing "No valid header ...".
int read_header(RunContext& run, int k);

// A request's header and range lines as each copy gave them: 0 as first written, 1 the copy after
// the closing lines. A line counts only when it was 77 characters and its tag held at its place.
struct RequestCopies {
    bool have_header[2] = {};
    PartHeader header[2];
    char header_text[2][line_payload] = {};
    int range_lines = 0;  // by the header taken: the first copy's when it was found
    bool have_range[2][max_range_lines] = {};
    char range_text[2][max_range_lines][line_payload] = {};
};

// Reads request stream k's file through: its header among the first 20 lines or the header's copy
// further on, then every range line of either copy. Keeps the first copy's header as the stream's,
// failing that the second's. Returns 0, or -1 after printing "No valid header ..." when neither
// header was found.
int read_request_copies(RunContext& run, int k, RequestCopies& out);

// After a part's trailer: the next header line further on in stream k's file, its fields into `h`
// and not yet kept. An mbox "From " line there opens a message in a file read as it stands. After a
// header whose part is passed over (`passing_over`), the search goes through the rest of that part,
// whatever its length.
bool find_header_after_trailer(RunContext& run, int k, PartHeader& h, bool passing_over = false);

// Keeps the fields of header `h` as stream k's, as read_header does with those it found.
void keep_header(RunContext& run, int k, const PartHeader& h);

}  // namespace vx

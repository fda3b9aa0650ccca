// Part headers: the search for a part's header line and the reading of its fields, shared by the
// decoder and the request service.
#pragma once

#include <functional>
#include <optional>

#include "input/part_reader.hpp"
#include "platform/console.hpp"
#include "platform/stream.hpp"

namespace vx {

constexpr int header_search_lines = 20;

// Searches the first 20 lines of part file `file` (named `name`), as `s` reads it, for a header line
// (77 characters, text tag 8191), failing that the part for its header's copy, and returns its
// fields, not yet kept. When none is found, `otherwise` (when given) may give the part's fields from
// elsewhere, and place `s` where its lines begin; failing that, none after printing "No valid header
// ..." to `console`.
std::optional<PartHeader> find_header(PartReader& s, Stream& file, const char* name, Console& console,
                                      const std::function<bool(PartHeader&)>& otherwise = {});

// A request's header and range lines as each copy gave them: 0 as first written, 1 the copy after
// the closing lines. A line counts only when it was 77 characters and its tag held at its place.
struct RequestCopies {
    bool have_header[2] = {};
    PartHeader header[2];
    char header_text[2][line_payload] = {};
    int taken = 0;           // the copy whose header is the request's: the first when it was found
    bool utf8_form = false;  // that header arrived re-encoded as UTF-8: the answer is written so too
    int range_lines = 0;     // by the header taken
    bool have_range[2][max_range_lines] = {};
    char range_text[2][max_range_lines][line_payload] = {};
};

// Reads request file `file` (named `name`) through: its header among the first 20 lines or the
// header's copy further on, then every range line of either copy. The header taken is the first
// copy's, failing that the second's; it is returned, not kept. None after printing "No valid header
// ..." when neither header was found.
std::optional<RequestCopies> read_request_copies(PartReader& s, Stream& file, const char* name, Console& console);
// The same without a word.
std::optional<RequestCopies> read_request_copies_quietly(PartReader& s, Stream& file);

// After a part's trailer: the next header line further on in the reader's file, its fields not yet
// kept. An mbox "From " line there opens a message in a file read as it stands. After a header whose
// part is passed over (`passing_over`), the search goes through the rest of that part, whatever its
// length.
std::optional<PartHeader> find_header_after_trailer(PartReader& s, Stream& file, bool passing_over = false);

// Keeps header `h` as the reader's last; the first one kept also fixes the reader's form (utf8_form).
void keep_header(PartReader& s, const PartHeader& h);

}  // namespace vx

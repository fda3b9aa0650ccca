// Encoding a file into a primary sequence, and serving a request file with a correction sequence.
#pragma once

#include <string>

#include "encode/encode_session.hpp"
#include "run/run_context.hpp"

namespace vx {

// The entry points, which make the session: serves a request when the request file is open,
// encodes the source in file_slots[SLOT_SOURCE] otherwise. Returns 0; ends the run itself on
// every fatal condition.
int run_encoder(RunContext& run);
int encode_file(RunContext& run);

// The header's size field holds seven decimal digits.
constexpr std::uint64_t max_source_size = 9999999;
constexpr std::uint32_t max_parts = 255;

// The size of the source at the session's input_path; a size that the header's seven-digit field
// cannot hold is refused with exit code 2.
std::uint32_t source_size(const EncodeSession& session);

// Refuses, with exit code 2, a source that is itself the temporary NAME.x00 or one of the parts
// NAME.x01 to NAME.x`part_count` that the run writes over.
void refuse_source_among_outputs(const EncodeSession& session, char letter, unsigned part_count);

// Names, in one line on the error stream, the parts NAME.x(part_count + 1) to NAME.xFF that an
// earlier, longer sequence left here: they are not this sequence's, and a receiver given them too
// would be misled. Nothing is deleted.
void warn_stale_parts(const EncodeSession& session, char letter, unsigned part_count);

// The name the parts carry in their name lines for a source at `path` recorded as `recorded`: the
// last piece of the path as typed, at most 255 bytes; empty when it is the recorded name itself or a
// name no receiver would take for a file of its own.
std::string sent_name_for(const char* path, const char* recorded);

}  // namespace vx

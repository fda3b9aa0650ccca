// Serving a request file: the correction sequence NAME.C01... of the blocks it asks for.
#pragma once

#include "run/run_context.hpp"

namespace vx {

// Reads the request in file_slots[SLOT_REQUEST], refuses one that is damaged or does not fit the
// source it names (exit code 10), finds that source beside the request and writes the correction
// parts. Returns 0; ends the run itself on every fatal condition.
int serve_request(RunContext& run);

}  // namespace vx

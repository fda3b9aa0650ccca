// The decode driver: one or two part sequences back into the file, or into the merge file.
#pragma once

#include "run/run_context.hpp"

namespace vx {

// Returns 0 when the file was restored (or merged) with no gap left, 1 when gaps remain and the
// request file was written; throws Stop on every fatal condition. The decoder's state lives in a
// DecodeSession made here, once per run.
int decode_sequences(RunContext& run);

}  // namespace vx

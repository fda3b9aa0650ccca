// The banner, the usage screen and the three help pages.
#pragma once

#include "app/run_context.hpp"

namespace vx {

inline constexpr char version_text[] = "09";

// Clears the screen and writes the five banner rows; the cursor then stands at column 1 of row 6.
void show_banner(RunContext& run);
void show_usage(RunContext& run);
// Page 1, a key, page 2 over the prompt, a key, page 3. The end of input counts as a key.
void show_help(RunContext& run);

}  // namespace vx

// The banner, the usage screen and the three help pages.
#pragma once

#include "run/run_context.hpp"

namespace vx {

// The program's version, given by the build (CMake's project version). The banner's box is drawn
// for three characters of it.
inline constexpr char version_text[] = VORNIX_VERSION;
static_assert(sizeof version_text == 4, "the banner fits a version of three characters");

// Writes the five banner rows from the cursor's row, which becomes row 1 of the program's screen
// (nothing above it is cleared); the cursor then stands at column 1 of row 6.
void show_banner(RunContext& run);
// The usage text, and a newline after its last line.
void show_usage(RunContext& run);
// Page 1, a key, page 2 over the prompt, a key, page 3; without `pauses`, the three pages one after
// the other, with no prompt. The end of input counts as a key.
void show_help(RunContext& run, bool pauses);
// The program's name and version on one line.
void show_version(RunContext& run);

}  // namespace vx

// The command line: the banner, the choice of mode by the argument's extension, and the hand-over
// to one engine, whose result is the exit code.
#pragma once

#include "run/run_context.hpp"

namespace vx {

int run_main(RunContext& run, int argc, char** argv);

}  // namespace vx

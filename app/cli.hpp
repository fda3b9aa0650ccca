// The command line: the banner, the choice of mode by the argument's extension, and the hand-over
// to one engine, whose result is the exit code.
#pragma once

#include "run/run_context.hpp"

namespace vx {

int run_main(RunContext& run, int argc, char** argv);

// The program: run_main, and the one place where a run stopped by a fatal condition (Stop) is
// caught, its files and the terminal put in order, and its exit code returned. `stopped`, when
// given, tells whether the run was stopped so.
int run_program(RunContext& run, int argc, char** argv, bool* stopped = nullptr);

}  // namespace vx

// The one way a run ends early: a fatal condition throws a Stop carrying the exit code, and the
// program's entry catches it, puts the files and the terminal in order, and returns that code.
#pragma once

namespace vx {

struct Stop {
    int exit_code;
};

}  // namespace vx

// How a run ends, as the process exit code.
#pragma once

namespace vx {

// The program's exit codes.
enum ExitCode : int {
    EXIT_DONE = 0,
    EXIT_GAPS_OR_BAD_SIZE = 1,  // gaps remain (a request was written), or -s out of range
    EXIT_TOO_LARGE = 2,         // too many parts, too large a source, or a source the run would overwrite
    EXIT_NOT_FOUND = 3,
    EXIT_DECLINED = 4,
    EXIT_USAGE = 5,             // a mistake on the command line: nothing was read or written
    EXIT_NO_HEADER = 6,         // also: a recorded name that is not a plain file name in this directory
    EXIT_NAMES_DIFFER = 7,
    EXIT_DATES_DIFFER = 8,
    EXIT_TOO_MANY_GAPS = 9,
    EXIT_BAD_REQUEST = 10,
    EXIT_CANNOT_CREATE = 12,
    EXIT_WRITE_FAILED = 14,
};

}  // namespace vx

// The program run inside the test process, on a file system and a console of the test's choosing: a
// run that ends early comes back with its exit code instead of ending the process.
#pragma once

#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/file_system.hpp"

namespace vx::test {

// Runs `vornix args...` and returns its exit code.
int run_in_process(Console& console, FileSystem& fs, const std::vector<std::string>& args);

}  // namespace vx::test

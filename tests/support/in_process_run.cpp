#include "tests/support/in_process_run.hpp"

#include <memory>

#include "app/cli.hpp"
#include "run/run_context.hpp"

namespace vx::test {

int run_in_process(Console& console, FileSystem& fs, const std::vector<std::string>& args) {
    // RunContext is large (path buffers, five stream buffers): on the heap.
    auto run = std::make_unique<RunContext>(console, fs);
    std::vector<std::string> copies{"vornix"};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    return run_program(*run, static_cast<int>(copies.size()), argv.data());
}

}  // namespace vx::test

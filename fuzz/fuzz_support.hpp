// What the fuzz targets share: a check that aborts in every build, a console that turns the end of
// a run into an exception so that one input's run ends and the next begins in the same process, and
// the cutting of one input into several files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/run_context.hpp"
#include "tests/support/memory_file_system.hpp"

// Stays on whatever NDEBUG says: a fuzz target that checks nothing in release builds finds nothing.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);    \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

namespace vx::fuzz {

// Thrown by FuzzConsole::restore, the last thing end_run does before it ends the process.
struct RunEnded {};

// Records like the tests' console, answers every key read with the end of input (so an overwrite
// question is declined), and throws RunEnded where end_run would end the process.
class FuzzConsole final : public Console {
public:
    std::string out_text, err_text;

    bool is_terminal() const override { return false; }
    void clear_screen() override {}
    void out(const char* text, std::size_t size) override { out_text.append(text, size); }
    void out_cp437(const char* text, std::size_t size) override { out_text.append(text, size); }
    void err(const char* text, std::size_t size) override { err_text.append(text, size); }
    void field(int, int, const char*) override {}
    void to_line_start() override { out_text += '\n'; }
    int read_key() override { return -1; }
    void discard_input() override {}
    void flush() override {}
    void restore() override { throw RunEnded{}; }
    using Console::err;
    using Console::out;
};

// A run context on a file system in memory. RunContext is large (path buffers, five stream
// buffers), so it lives on the heap.
struct FuzzRun {
    test::MemoryFileSystem fs;
    FuzzConsole console;
    std::unique_ptr<RunContext> run = std::make_unique<RunContext>(console, fs);
};

// Inputs that hold several files separate them by this line; seeds are made by joining real files
// with it. Characters 0xFE and 0xFF are no digits, so no part line carries it.
inline constexpr char file_separator[] = "\xFE\xFF\xFE\xFF\n";

inline std::vector<std::string> split_files(const std::uint8_t* data, std::size_t size, std::size_t max_files) {
    std::vector<std::string> files;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string separator(file_separator);
    std::size_t start = 0;
    while (files.size() + 1 < max_files) {
        std::size_t at = input.find(separator, start);
        if (at == std::string::npos) break;
        files.push_back(input.substr(start, at - start));
        start = at + separator.size();
    }
    files.push_back(input.substr(start));
    return files;
}

// The lines of a text, each with its newline (the last one may lack it).
inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

}  // namespace vx::fuzz

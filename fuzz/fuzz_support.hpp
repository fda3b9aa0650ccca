// What the fuzz targets share: a check that aborts in every build, the program run as main runs it
// (a run stopped early returns its exit code, so the next input runs in the same process), and the
// cutting of one input into several files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/cli.hpp"
#include "format/line_batch.hpp"
#include "run/run_context.hpp"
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

// Records like the tests' console and answers key reads from `keys`, then with the end of input (so
// an overwrite question is declined unless a key says otherwise).
class FuzzConsole final : public Console {
public:
    std::string out_text, err_text;
    std::string keys;

    bool is_terminal() const override { return false; }
    void begin_screen() override {}
    void out(const char* text, std::size_t size) override { out_text.append(text, size); }
    void out_cp437(const char* text, std::size_t size) override { out_text.append(text, size); }
    void err(const char* text, std::size_t size) override { err_text.append(text, size); }
    void field(int, int, const char*) override {}
    void to_line_start() override { out_text += '\n'; }
    int read_key() override {
        if (keys.empty()) return -1;
        const int key = static_cast<unsigned char>(keys[0]);
        keys.erase(0, 1);
        return key;
    }
    void discard_input() override {}
    void flush() override {}
    void restore() override {}
    using Console::err;
    using Console::out;
};

// A run context on a file system in memory. RunContext is large (path buffers, five stream
// buffers), so it lives on the heap.
struct FuzzRun {
    test::MemoryFileSystem fs;
    FuzzConsole console;
    std::unique_ptr<RunContext> run = std::make_unique<RunContext>(console, fs);

    bool ended_early = false;

    // The program on `argv`: its result, or the exit code of a run that ended early.
    int main(std::vector<const char*> argv) {
        std::vector<std::string> copies(argv.begin(), argv.end());
        std::vector<char*> args;
        for (std::string& a : copies) args.push_back(a.data());
        args.push_back(nullptr);
        return run_program(*run, static_cast<int>(copies.size()), args.data(), &ended_early);
    }
};

// The run `fast` made, with the batch paths and the vector kernels (as the program runs), made
// again on the same files, keys and arguments going line by line with the scalar kernels: it must
// end alike, say the same and leave the same files with the same stamps.
inline void check_line_by_line_alike(const FuzzRun& fast, int code, const std::map<std::string, std::string>& files,
                                     const std::string& keys, const std::vector<const char*>& argv) {
    FuzzRun slow;
    slow.fs.files = files;
    slow.console.keys = keys;
    slow.run->settings.batch_paths = false;
    slow.run->settings.kernels = &scalar_line_kernels();
    FUZZ_CHECK(slow.main(argv) == code && slow.ended_early == fast.ended_early);
    FUZZ_CHECK(slow.console.out_text == fast.console.out_text && slow.console.err_text == fast.console.err_text);
    FUZZ_CHECK(slow.fs.files == fast.fs.files && slow.fs.times == fast.fs.times);
}

// The source that the serving targets serve from: 3000 bytes, 42 blocks, the last one of 48 bytes.
inline const std::string& served_source() {
    static const std::string bytes = [] {
        std::string b(3000, '\0');
        std::uint32_t x = 12345;
        for (char& c : b) {
            x = x * 1103515245U + 12345U;
            c = static_cast<char>(x >> 16);
        }
        return b;
    }();
    return bytes;
}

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

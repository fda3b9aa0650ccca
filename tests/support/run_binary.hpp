// Runs the real vornix binary in a directory, with given standard input, and captures what it
// leaves: the exit code, standard output, the error stream and the files on disk.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vx::test {

struct RunResult {
    int exit_code = -1;       // -1 when the program did not exit normally
    int signal = 0;           // the signal that ended it, if one did
    bool timed_out = false;   // it ran past RunOptions::timeout_seconds and was killed
    std::string out;          // standard output
    std::string err;          // error stream
};

struct RunOptions {
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes for the child; -1: none
    bool sigxfsz_ignored = true;  // with a limit: SIGXFSZ ignored in the child before the program starts
    bool hold_input = false;      // standard input stays open after `input`, until the program ends
    // `send_signal` goes to the program once, as soon as `send_when` holds (it is asked again and
    // again, about every millisecond, with what the program has written so far).
    int send_signal = 0;
    std::function<bool(const RunResult&)> send_when;
    int timeout_seconds = 60;  // then the program is killed, and the result says it timed out
    int run_as_uid = -1;       // a test run as root runs a copy of the program as this user (and group)
    std::string binary;        // another build of the program to run; empty: vornix_binary()
};

// The program under test, as built beside the tests.
std::string vornix_binary();

// A copy of `binary` that every user can reach and run, made once and removed when the tests end.
std::string binary_for_any_user(const std::string& binary);

// Runs vornix with `args` in `dir`. Standard input is `input` through a pipe (so end of input comes
// after it); standard output and the error stream are pipes, so neither is a terminal.
RunResult run_vornix(const std::filesystem::path& dir, const std::vector<std::string>& args,
                     const std::string& input = "", const RunOptions& options = {});

// A fresh directory under the system's temporary directory, removed again when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // The names of every file in the directory, sorted.
    std::vector<std::string> files() const;

private:
    std::filesystem::path path_;
};

// Bytes of a deterministic pseudo-random file.
std::string random_bytes(std::size_t size, unsigned seed);

// The lines of a text file, each with its newline.
std::vector<std::string> lines_of(const std::string& text);
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace vx::test

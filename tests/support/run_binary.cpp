/*
 * Starts a program as a child process on three pipes, feeds and drains them from a single poll
 * loop until both output streams reach their end, then reaps the child and turns its wait status
 * into a RunResult. The remaining code gives tests a scratch directory to run in and helpers that
 * make input bytes and take text apart by line. Two things outlast a run: SIGPIPE stays ignored in
 * the calling process, and the copies made for other users are kept until the process exits.
 */
#include "tests/support/run_binary.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vx::test {

std::string vornix_binary() {
    if (const char* path = std::getenv("VORNIX_BINARY")) return path;
    return VORNIX_BINARY_PATH;
}

namespace {

// Copies of programs that any user may run, removed when the tests end.
struct CopiesForAnyUser {
    std::map<std::string, std::string> of;
    std::vector<std::filesystem::path> directories;
    // Removal takes an error_code so that a directory that cannot be removed does not throw out of
    // a destructor at exit.
    ~CopiesForAnyUser() {
        std::error_code ignored;
        for (const auto& d : directories) std::filesystem::remove_all(d, ignored);
    }
};

}  // namespace

std::string binary_for_any_user(const std::string& binary) {
    // Created at the first call and keyed by the path as given: a program rebuilt under the same
    // path during the tests is not copied again.
    static CopiesForAnyUser copies;
    if (auto found = copies.of.find(binary); found != copies.of.end()) return found->second;
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "vornix-any-user-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp for a copy of " + binary);
    const fs::path directory = pattern;
    // Recorded before the copy is made, so that the directory is still removed if copy_file
    // throws.
    copies.directories.push_back(directory);
    const fs::path copy = directory / fs::path(binary).filename();
    fs::copy_file(binary, copy);
    const auto readable_and_runnable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec;
    // mkdtemp makes the directory with mode 0700; without this another user could not reach the
    // copy inside it.
    fs::permissions(directory, readable_and_runnable);
    fs::permissions(copy, readable_and_runnable);
    return copies.of[binary] = copy.string();
}

RunResult run_vornix(const std::filesystem::path& dir, const std::vector<std::string>& args, const std::string& input,
                     const RunOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
    std::string binary = options.binary.empty() ? vornix_binary() : options.binary;
    // The program as built may lie where only its owner can reach it (a checkout under a private home
    // directory): another user runs a copy of it.
    if (options.run_as_uid >= 0) binary = binary_for_any_user(binary);
    // A program that ends before it has read its input closes the pipe: the write then fails with
    // EPIPE here rather than ending the test.
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // The signals a test sends take their default course, however the suite itself was started:
        // a job put in the background by a shell without job control ignores SIGINT and SIGQUIT,
        // nohup SIGHUP, and the program keeps a signal it was started to ignore.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(s, SIG_DFL);
        // These become the program's standard streams; the original descriptors are then closed,
        // since a write end of its own input left open here would keep the program from ever
        // seeing end of input.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (options.run_as_uid >= 0) {
            const auto id = static_cast<uid_t>(options.run_as_uid);
            // The order matters: once setuid has given up root, the groups could no longer be
            // changed. A failed step ends the child with 127, which the caller sees as the exit
            // code; _exit skips the exit handlers and stream buffers inherited from the test
            // process.
            if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(127);
        }
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (options.file_size_limit >= 0) {
            // An ignored signal stays ignored across execv, so a write past the limit fails with
            // EFBIG; otherwise SIGXFSZ by default ends the program.
            if (options.sigxfsz_ignored) signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // The parent gives up the child's ends: while it held a write end, the output pipes would
    // never report their end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A blocking write of a large input could stall here while the program itself waits for its
    // full output pipe to be drained.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    RunResult result;
    std::size_t written = 0;
    bool in_open = true;
    if (input.empty() && !options.hold_input) {
        close(in_pipe[1]);
        in_open = false;
    }
    bool out_open = true, err_open = true;
    bool signal_due = options.send_signal != 0 && options.send_when;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    while (out_open || err_open) {
        // Asked before each poll, the first time with nothing read yet.
        if (signal_due && options.send_when(result)) {
            kill(pid, options.send_signal);
            signal_due = false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            // The exit code stays -1, and the waitpid below still reaps the killed child.
            result.timed_out = true;
            break;
        }
        pollfd fds[3];
        int n = 0;
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
        if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
        // Input that is fully written is no longer polled, even when held open: a writable pipe
        // would wake poll at once and make the loop spin.
        if (in_open && written < input.size()) { fds[n] = {in_pipe[1], POLLOUT, 0}; in_i = n++; }
        // With 250 ms left the wait is 250 ms, with 60,000 ms left it is 1,000; a pending signal
        // shortens it to 1 ms so that its condition is asked often.
        const int ready = poll(fds, static_cast<nfds_t>(n), signal_due ? 1 : static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0) break;
        if (ready == 0) continue;
        char buf[65536];
        auto drain = [&](int index, int fd, bool& open, std::string& into) {
            // A hang-up counts as readable too: what is still in the pipe is read first, and the
            // read that returns 0 marks the end.
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = read(fd, buf, sizeof buf);
            if (got <= 0) open = false;
            else into.append(buf, static_cast<std::size_t>(got));
        };
        drain(out_i, out_pipe[0], out_open, result.out);
        drain(err_i, err_pipe[0], err_open, result.err);
        if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // A write may take just a part: if 65,536 of 100,000 bytes fit, the next pass goes on
            // from there.
            ssize_t put = write(in_pipe[1], input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            // A failed write ends the feeding but not the run; output is still collected.
            if (put < 0 || (written == input.size() && !options.hold_input)) {
                close(in_pipe[1]);
                in_open = false;
            }
        }
    }
    // Held input is closed before the wait, so that a program still reading it gets end of input.
    if (in_open) close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vornix-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
}

std::string TempDir::read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string; exists() tells the two apart.
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

std::vector<std::string> TempDir::files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting lets tests compare the names with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    // Takes the low eight bits of one draw per byte, so a shorter size with the same seed gives a
    // prefix of the longer one.
    for (char& c : bytes) c = static_cast<char>(rng());
    return bytes;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        // A last line without a newline is kept as it is: "a\nb" gives "a\n" and "b", and empty
        // text gives no lines.
        std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Adds no newlines, so it exactly undoes lines_of.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

}  // namespace vx::test

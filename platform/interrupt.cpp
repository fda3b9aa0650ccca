#include "platform/interrupt.hpp"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace vx {
namespace {

// SIGPIPE too: output into a pipe whose reader has gone ends the run the same way.
constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr int max_steps = 4;
void (*steps[max_steps])() = {};
volatile std::sig_atomic_t step_count = 0;

sigset_t signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : interrupt_signals) sigaddset(&set, s);
    return set;
}

// Held back by a count rather than the signal mask, so that holding costs no system call: a signal
// that comes while the count is above zero is only noted, and the last InterruptsHeld to go acts on it.
volatile std::sig_atomic_t held_depth = 0;
volatile std::sig_atomic_t pending_signal = 0;

// With the interrupt signals blocked: the steps, then the signal's default course once they unblock.
void end_by(int signal_number) {
    for (int i = 0; i < step_count; ++i) steps[i]();
    // One line on the error stream, also when the output goes into a file: the run did not end by
    // itself. Only write() may be called here.
    static constexpr char said[] = "\nInterrupted: files not yet complete were deleted.\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, said, sizeof said - 1);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
}

void on_signal(int signal_number) {
    if (held_depth > 0) {
        if (pending_signal == 0) pending_signal = signal_number;
        return;
    }
    // The signal stays blocked until the handler returns, and then ends the process by default.
    end_by(signal_number);
}

}  // namespace

void on_interrupt(void (*step)()) {
    InterruptsHeld held;
    if (step_count == 0) {
        struct sigaction action = {};
        action.sa_handler = on_signal;
        action.sa_mask = signal_set();
        // A signal the run was started to ignore (nohup, a background job) stays ignored.
        for (int s : interrupt_signals) {
            struct sigaction before = {};
            if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
            sigaction(s, &action, nullptr);
        }
    }
    if (step_count < max_steps) {
        steps[step_count] = step;
        step_count = step_count + 1;
    }
}

InterruptsHeld::InterruptsHeld() {
    held_depth = held_depth + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

InterruptsHeld::~InterruptsHeld() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    held_depth = held_depth - 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (held_depth != 0 || pending_signal == 0) return;
    // A signal came while held: it takes its course now, as the handler would have given it.
    const sigset_t set = signal_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &set, &before);
    end_by(pending_signal);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace vx

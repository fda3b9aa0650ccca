#include "platform/interrupt.hpp"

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

void on_signal(int signal_number) {
    for (int i = 0; i < step_count; ++i) steps[i]();
    // The signal stays blocked until the handler returns, and then ends the process by default.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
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
    const sigset_t set = signal_set();
    sigprocmask(SIG_BLOCK, &set, &before_);
}

InterruptsHeld::~InterruptsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace vx

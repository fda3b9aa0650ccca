// What happens when a signal ends the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE): the steps
// registered here run in the handler, in order, and the signal then takes its default course, so the
// process ends the way the sender of the signal expects. Every step must be async-signal-safe.
#pragma once

#include <signal.h>

namespace vx {

void on_interrupt(void (*step)());

// Holds those signals back for its lifetime, so that a step never sees a half-made change; one that
// comes meanwhile takes its course when the last holder goes. Holding makes no system call.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

}  // namespace vx

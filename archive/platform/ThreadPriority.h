// Scheduling of the calling thread: work that should use only what other threads leave idle.
#pragma once

namespace platform {

// The calling thread runs only when a core would otherwise be idle (SCHED_IDLE): it never slows
// the threads it shares the cores with. 0 or the OS error.
int RunWhenIdle();

}  // namespace platform

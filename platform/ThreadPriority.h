// Scheduling of the calling thread: work that should use only what other threads leave idle.
#pragma once

#include <thread>

namespace platform {

// The calling thread runs only when a core would otherwise be idle (SCHED_IDLE): it never slows
// the threads it shares the cores with. 0 or the OS error.
[[nodiscard]] int RunWhenIdle();
// Gives a thread that runs when idle its normal share again, so that it ends promptly when it is
// told to, however busy the cores are. 0 or the OS error.
[[nodiscard]] int RunNormally(std::thread::native_handle_type thread);

}  // namespace platform

/*
 * Moves the calling thread to the idle scheduling class, or a given thread back to the normal one;
 * each returns pthread's error number.
 */
#include "ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

int RunWhenIdle() {
  sched_param param{};
  param.sched_priority = 0;
  return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

int RunNormally(std::thread::native_handle_type thread) {
  sched_param param{};
  param.sched_priority = 0;
  return pthread_setschedparam(thread, SCHED_OTHER, &param);
}

}  // namespace platform

#include "ThreadPriority.h"

#include <pthread.h>
#include <windows.h>

#include <cerrno>

#include "Win32Errors.h"

namespace platform {

// THREAD_PRIORITY_IDLE, not the background mode (THREAD_MODE_BACKGROUND_BEGIN, which would also
// lower the thread's I/O priority): the background mode can be ended only by the thread itself,
// and RunNormally is called from another thread, the one that waits for this one to end.
int RunWhenIdle() {
  return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_IDLE) ? 0
                                                                         : ErrnoFromWin32(::GetLastError());
}

int RunNormally(std::thread::native_handle_type thread) {
  // std::thread's handle is a winpthreads thread here; the system's thread handle is behind it.
  const HANDLE handle = reinterpret_cast<HANDLE>(::pthread_gethandle(thread));
  if (handle == nullptr) return EINVAL;
  return ::SetThreadPriority(handle, THREAD_PRIORITY_NORMAL) ? 0 : ErrnoFromWin32(::GetLastError());
}

}  // namespace platform

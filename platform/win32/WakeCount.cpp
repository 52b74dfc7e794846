#include "WakeCount.h"

#include <windows.h>

namespace platform {

// The standard library of this compiler waits here on a condition variable that its waker signals
// without the lock, and a wake that comes between the waiter's look and its sleep is lost: the
// system's own wait on an address compares and sleeps as one step.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

void WaitWhileEqual(const std::atomic<uint32_t>& count, uint32_t seen) {
  // Returns early only on a spurious wake; the caller looks at the count again either way.
  (void)::WaitOnAddress(const_cast<std::atomic<uint32_t>*>(&count), &seen, sizeof(seen), INFINITE);
}

void WakeAll(std::atomic<uint32_t>& count) {
  ::WakeByAddressAll(&count);
}

}  // namespace platform

#include "WakeCount.h"

namespace platform {

// The standard library waits on a futex here: the waker takes no lock and no wake is lost.
void WaitWhileEqual(const std::atomic<uint32_t>& count, uint32_t seen) {
  count.wait(seen);
}

void WakeAll(std::atomic<uint32_t>& count) {
  count.notify_all();
}

}  // namespace platform

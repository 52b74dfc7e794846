// A count one thread waits on and others move: the wait between a worker that may run only on idle
// time and the threads that feed it, which must never block on it (no lock on the feeding side).
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

// Returns once count differs from seen, at once if it already does; it may also return when it
// has not changed. A change made before the matching WakeAll is never missed.
void WaitWhileEqual(const std::atomic<uint32_t>& count, uint32_t seen);
// Wakes every thread waiting on count; called after count was changed. Never blocks.
void WakeAll(std::atomic<uint32_t>& count);

}  // namespace platform

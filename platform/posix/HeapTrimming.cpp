#include "HeapTrimming.h"

#include <malloc.h>

namespace platform {

void TrimFreedMemory() {
  // A fixed threshold also ends the allocator's own raising of it and of the mmap threshold.
  ::mallopt(M_TRIM_THRESHOLD, 1 << 20);
}

}  // namespace platform

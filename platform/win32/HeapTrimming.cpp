#include "HeapTrimming.h"

namespace platform {

void TrimFreedMemory() {
  // Nothing to do: the Windows heap that the C runtime allocates from has no growing threshold to
  // fix. It decommits free pages itself past a fixed size and serves large blocks with their own
  // virtual allocations, which go back to the system as soon as they are freed, so a job's old
  // table storage is not held (HeapSetInformation offers no setting for this either).
}

}  // namespace platform

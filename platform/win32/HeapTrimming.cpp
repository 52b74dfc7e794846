#include "HeapTrimming.h"

namespace platform {

void TrimFreedMemory() {
  // Nothing to do on Windows, so HeapSetInformation is not called. The Windows heap that the C
  // runtime allocates from has no threshold that grows after each large block it frees: a block
  // above its fixed virtual-memory threshold (about 1 MiB on 64-bit) gets a virtual allocation of
  // its own, given back to the system as soon as it is freed (a table's old storage when it grows),
  // and free pages of smaller blocks are decommitted past a fixed threshold too.
}

}  // namespace platform

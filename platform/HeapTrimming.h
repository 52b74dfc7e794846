// How the process's heap gives memory back to the system.
#pragma once

namespace platform {

// Freed memory at the top of the heap goes back to the system once 1 MiB of it is free, whatever
// blocks were freed before. The allocator would otherwise raise that threshold after each large
// block it frees (a table's old storage when it grows), up to 64 MiB, and a job over many files
// would hold tens of megabytes it no longer uses. Process-wide; idempotent.
void TrimFreedMemory();

}  // namespace platform

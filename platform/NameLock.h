// A lock on a name that one process at a time holds, for as long as it runs: the packer's lock on
// an archive's name, held from before the repair of an interrupted publish until its own publish
// is complete. The lock is the system's (POSIX: flock on a lock file; Windows: the lock file
// opened without sharing, removed when closed), so it goes with the process however the process
// ends: a killed packer leaves no lock that anybody has to remove.
#pragma once

#include <cstdint>
#include <string>

#include "UniqueFd.h"

namespace platform {

// Takes the lock that the lock file at path stands for, making the file when there is none. 0:
// held, out keeps it (ReleaseNameLock lets it go). EAGAIN: another process holds it (also another
// holder in this process); holder then is that process's id, 0 when the system cannot tell.
// EEXIST: something stands under the name that is no lock file this user may take (a link, a
// folder, a file with more than one name, or a file of somebody other than its name's rightful
// owner, see BelongsToRightfulOwner), and nobody holds it: left as it is. Or another OS error.
// A lock file left by a killed holder is taken over (POSIX) or removed and made anew (Windows).
[[nodiscard]] int TakeNameLock(const std::u16string& path, UniqueFd& out, uint32_t& holder);
// Removes the lock file while the lock is still held (when the name still holds it and this
// process may remove it), then lets the lock go. Never fails: a lock file left behind holds no
// lock, and the next packer takes it over.
void ReleaseNameLock(const std::u16string& path, UniqueFd& lock);
// The process that holds a lock on the file at path (a lock file, or the temporary a running job
// writes), as TakeNameLock's holder gives it: 0 when none does or the system cannot tell (Windows,
// but for a lock file).
uint32_t LockHolder(const std::u16string& path);
// The id of this process, as holder gives it.
uint32_t CurrentProcessId();

}  // namespace platform

// The errno value for a Win32 error code, so the layers above compare and print Windows failures
// as they do POSIX ones.
#pragma once

namespace platform {

int ErrnoFromWin32(unsigned long error);

}  // namespace platform

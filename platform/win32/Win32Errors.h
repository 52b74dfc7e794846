// Win32 error codes told as the errno values the layers above compare and print.
#pragma once

namespace platform {

// ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND give ENOENT, ERROR_FILE_EXISTS and
// ERROR_ALREADY_EXISTS EEXIST, ERROR_ACCESS_DENIED EACCES, a sharing or lock violation EBUSY, a full
// disk ENOSPC, ERROR_FILENAME_EXCED_RANGE ENAMETOOLONG, ERROR_DIRECTORY ENOTDIR, an invalid
// parameter or name EINVAL, no memory ENOMEM; every other error EIO.
int ErrnoFromWin32(unsigned long error);

}  // namespace platform

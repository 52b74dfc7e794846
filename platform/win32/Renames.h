// Replacing a file by a rename on Windows, where a file in use can refuse to be replaced.
#pragma once

#include <string>

namespace platform::win32 {

// Moves source over target (MoveFileExW, replacing, written through). A target held open without
// FILE_SHARE_DELETE (a web server serving it) is waited for about two seconds, then EBUSY with the
// target intact. 0 or the errno value.
int MoveReplacing(const std::wstring& source, const std::wstring& target);

}  // namespace platform::win32

// The Win32 window's settings file, read and written whole: the shared settings text under the
// user's roaming application data, as the Linux window keeps it under its configuration folder.
#pragma once

#include <string>

// %APPDATA%\patchpacker\patchpacker.ini; empty when there is no such folder.
std::wstring UserSettingsFile();
// The file's text; empty when it cannot be read.
std::string ReadSettingsFile(const std::wstring& path);
// Replaces the file's text as the Linux window does: a new file beside it, flushed, then renamed
// over it, so a write that fails (a full disk, a crash) leaves the settings as they were. A
// settings file that cannot be written only loses what it would keep.
void WriteSettingsFile(const std::wstring& path, const std::string& text);

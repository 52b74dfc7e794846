// The Win32 window's settings file, read and written whole: the shared settings text under the
// user's roaming application data, as the Linux window keeps it under its configuration folder.
#pragma once

#include <string>

// %APPDATA%\patchpacker\patchpacker.ini; empty when there is no such folder.
std::wstring UserSettingsFile();
// The file's text through the windows' settings store (SettingsStore.h); empty when it cannot be read.
std::string ReadSettingsFile(const std::wstring& path);
// Replaces the file's text whole through the same store, its folder made first when missing.
void WriteSettingsFile(const std::wstring& path, const std::string& text);

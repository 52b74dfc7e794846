#include "SettingsFile.h"

#include <windows.h>
// windows.h first: the shell's headers use its types.
#include <shlobj.h>
// The system's ReplaceFile (a macro for ReplaceFileW) is not used here; the settings' own is.
#undef ReplaceFile

#include "SigningError.h"
#include "SigningFiles.h"
#include "WideText.h"

std::wstring UserSettingsFile() {
  PWSTR roaming = nullptr;
  std::wstring file;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &roaming)))
    file = std::wstring(roaming) + L"\\patchpacker\\patchpacker.ini";
  CoTaskMemFree(roaming);
  return file;
}

std::string ReadSettingsFile(const std::wstring& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

void WriteSettingsFile(const std::wstring& path, const std::string& text) {
  const size_t folderEnd = path.find_last_of(L'\\');
  if (folderEnd != std::wstring::npos) CreateDirectoryW(path.substr(0, folderEnd).c_str(), nullptr);
  try {
    signing_files::ReplaceFile(Narrowed(path), text);
  } catch (const TSigningError&) {
  }
}

/*
 * Locates, reads and writes the settings file, passing its path to TSettingsStore as UTF-8.
 */
#include "SettingsFile.h"

#include <windows.h>
// windows.h first: the shell's headers use its types.
#include <shlobj.h>

#include "SettingsStore.h"
#include "WideText.h"

std::wstring UserSettingsFile() {
  PWSTR roaming = nullptr;
  std::wstring file;
  // KF_FLAG_CREATE makes the roaming folder if it is absent; the returned string must be freed
  // whether or not the call succeeds.
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &roaming)))
    file = std::wstring(roaming) + L"\\patchpacker\\patchpacker.ini";
  CoTaskMemFree(roaming);
  return file;
}

std::string ReadSettingsFile(const std::wstring& path) {
  return TSettingsStore(Narrowed(path)).ReadText();
}

void WriteSettingsFile(const std::wstring& path, const std::string& text) {
  const size_t folderEnd = path.find_last_of(L'\\');
  // Makes only the last folder level, such as "...\patchpacker"; if that folder already exists,
  // the call's failure is ignored.
  if (folderEnd != std::wstring::npos) CreateDirectoryW(path.substr(0, folderEnd).c_str(), nullptr);
  TSettingsStore(Narrowed(path)).WriteText(text);
}

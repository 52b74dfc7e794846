#include "WindowDialogs.h"

// After windows.h (WindowDialogs.h), whose types the shell's header uses.
#include <shlobj.h>

#include <cstring>
#include <iterator>

#include "CommonControls.h"

namespace {

// The folder browser opens on the folder already in the field.
int CALLBACK SelectFolderCallback(HWND browser, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED && data != 0) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

std::wstring DefaultSelectFolder(HWND owner, const std::wstring& title, const std::wstring& initialFolder) {
  BROWSEINFOW browse = {};
  browse.hwndOwner = owner;
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  browse.lpfn = SelectFolderCallback;
  browse.lParam = initialFolder.empty() ? 0 : LPARAM(initialFolder.c_str());
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
  if (item == nullptr) return std::wstring();
  wchar_t path[MAX_PATH] = {};
  const bool named = SHGetPathFromIDListW(item, path);
  CoTaskMemFree(item);
  return named ? std::wstring(path) : std::wstring();
}

bool DefaultSaveDialog(HWND owner, std::wstring& fileName) {
  wchar_t name[32768] = {};
  wcsncpy(name, fileName.c_str(), std::size(name) - 1);
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = L"7z压缩包(z)\0*.z\0";
  dialog.lpstrFile = name;
  dialog.nMaxFile = DWORD(std::size(name));
  dialog.lpstrTitle = L"请选择要保存的压缩包名称";
  // No overwrite question: the job publishes over an existing archive only once the new one is sound.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!common_controls::SaveFileName(&dialog)) return false;
  fileName = name;
  return true;
}

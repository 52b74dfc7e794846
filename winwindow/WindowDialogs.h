// The Windows window's dialogs, as the window shows them when no test replaces them: the folder
// and save pickers.
#pragma once

#include <windows.h>

#include <string>

// The chosen folder, or an empty text; the browser opens on initialFolder.
std::wstring DefaultSelectFolder(HWND owner, const std::wstring& title, const std::wstring& initialFolder);
// False when the operator cancels; the chosen name in fileName otherwise. The dialog opens at fileName.
bool DefaultSaveDialog(HWND owner, std::wstring& fileName);

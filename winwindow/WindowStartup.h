// Start-up of the window on Windows: common controls, the main window with its component, the
// message loop; and the one form of arguments that opens the window rather than the command line.
#pragma once

#include <string>
#include <vector>

// What RunPackingWindow gives back when there is no desktop to show the window on: nothing was
// shown, and the caller says so where a program without a window can (its standard error).
constexpr int kNoDesktopStatus = -1;

// Runs the window until it is closed; the program's exit code, or kNoDesktopStatus. A source folder
// given replaces the remembered one in its field.
int RunPackingWindow(const std::wstring& sourceFolder = std::wstring());

// Whether the program's arguments (its name left out) are what Explorer passes when a folder is
// dropped on the program's icon: one absolute path ("C:\..." or "\\server\share\...") naming an
// existing folder. Every other form, a relative name of a folder included, is the command line's.
bool IsDroppedFolderArgument(const std::vector<std::wstring>& arguments);

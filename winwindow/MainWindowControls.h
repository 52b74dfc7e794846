// The main window's frame and controls as its layout (MainWindowLayout.cpp) makes them and its
// behaviour (MainWindow.cpp) knows them: the window's size and style, and the identifiers its
// controls' commands arrive with.
#pragma once

#include <windows.h>

namespace main_window {

const int kClientWidth = 602, kClientHeight = 421;  // at 96 DPI
const DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

enum TControlId : int {
  kSourceField = 101,
  kSourceBrowse,
  kArchiveField,
  kArchiveBrowse,
  kPackButton,
  kExitButton,
  kListing,
  kSettingsButton,
};

}  // namespace main_window

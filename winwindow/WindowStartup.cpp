/*
 * Starts the packing window and tells a dropped folder apart from command-line arguments.
 */
#include "WindowStartup.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

#include "DroppedItems.h"
#include "MainWindow.h"
#include "PackingWindow.h"

namespace {

bool IsAbsolutePath(const std::wstring& path) {
  auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  // Drive form is a letter, a colon and a separator: "C:\x" passes, while the drive-relative "C:x"
  // does not.
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                     path[1] == L':' && separator(path[2]);
  // UNC form is two separators followed by a name: "\\server\share" passes, while "\\\x" does not.
  const bool network = path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
  return drive || network;
}

}  // namespace

int RunPackingWindow(const std::wstring& sourceFolder) {
  std::unique_ptr<TPackingWindow> window;
  try {
    TMainWindow::StartUp();
    // Start-up runs first; a failure in it or in the window's construction ends the program before
    // any message loop.
    window = std::make_unique<TPackingWindow>(nullptr);
  } catch (const TNoDesktop&) {
    return kNoDesktopStatus;  // a box could not be shown either
  } catch (const std::exception& e) {
    // The window cannot exist without its controls or its component: say why and end.
    TMainWindow::ShowStartFailure(e.what());
    return 1;
  }
  // Set after construction, so it replaces whatever the window put in the field.
  if (!sourceFolder.empty()) SetWindowTextW(window->View().RzButtonEdit1, sourceFolder.c_str());
  window->View().Show(SW_SHOWNORMAL);
  return window->View().RunMessageLoop();
}

bool IsDroppedFolderArgument(const std::vector<std::wstring>& arguments) {
  return arguments.size() == 1 && IsAbsolutePath(arguments.front()) && IsExistingFolder(arguments.front());
}

#include "WindowStartup.h"

#include <memory>
#include <stdexcept>

#include "MainWindow.h"
#include "PackingWindow.h"

int RunPackingWindow() {
  std::unique_ptr<TPackingWindow> window;
  try {
    TMainWindow::StartUp();
    window = std::make_unique<TPackingWindow>(nullptr);
  } catch (const std::exception& e) {
    // The window cannot exist without its controls or its component: say why and end.
    TMainWindow::ShowStartFailure(e.what());
    return 1;
  }
  window->View().Show(1);  // SW_SHOWNORMAL
  return window->View().RunMessageLoop();
}

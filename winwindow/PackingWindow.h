// The Windows program's window with its component and job: the Win32 view and the component,
// progress display and packing job assembled as for the Linux window (WindowPacking.h). Free of the system's
// headers, so start-up and tests that include them can hold one.
#pragma once

#include <chrono>
#include <memory>

struct HINSTANCE__;
class TMainWindow;

class TPackingWindow {
 public:
  // Throws when the library cannot be bound or the window cannot be created.
  explicit TPackingWindow(HINSTANCE__* instance);
  ~TPackingWindow();
  TPackingWindow(const TPackingWindow&) = delete;
  TPackingWindow& operator=(const TPackingWindow&) = delete;

  TMainWindow& View();
  // How often the progress handlers show and pump input at most (a test makes each report do it).
  void SetProgressInterval(std::chrono::milliseconds interval);
  // The component's message code of the last job: 0, or why it failed or stopped (6: cancelled).
  int LastErrorCode() const;

 private:
  struct TParts;
  std::unique_ptr<TParts> FParts;
};

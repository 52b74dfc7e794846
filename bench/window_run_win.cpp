// Drives the real Win32 window for the benchmarks, under wine on an X display (Xvfb):
//   window_run_win <folder> <archive> [progress interval ms]
// fills the two fields and clicks Pack, as an operator does; the job (pack, verify, publish, list
// the new archive, with the window's progress and input pump) runs inside the click. Prints the
// wall time from the click to the job's return and the rows listed; exits 1 when the job told a
// failure. The operator's remembered fields are neither read nor written. An interval other than
// the window's own tells how much of the job's time its progress display and input pump take.
#include <windows.h>
// windows.h first: the common controls' header uses its types.
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <exception>

#include "MainWindow.h"
#include "PackingWindow.h"
#include "WideText.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 && argc != 4) return 2;
  try {
    TMainWindow::StartUp();
    TPackingWindow packing(nullptr);
    TMainWindow& window = packing.View();
    window.SettingsFile.clear();
    if (argc == 4) packing.SetProgressInterval(std::chrono::milliseconds(_wtoi(argv[3])));
    bool failed = false;
    window.WarningBox = [&failed](const std::wstring& text, const std::wstring&) {
      std::fprintf(stderr, "%s\n", Narrowed(text).c_str());
      failed = true;
    };
    window.Show(SW_SHOWNORMAL);
    window.PumpInput();
    SetWindowTextW(window.RzButtonEdit1, argv[1]);
    SetWindowTextW(window.RzButtonEdit2, argv[2]);
    const auto start = std::chrono::steady_clock::now();
    SendMessageW(window.btn1, BM_CLICK, 0, 0);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("seconds=%.3f rows=%d\n", seconds.count(),
                int(SendMessageW(window.ListView1, LVM_GETITEMCOUNT, 0, 0)));
    return failed || packing.LastErrorCode() != 0 ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

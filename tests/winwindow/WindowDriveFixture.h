// The Win32 window driven as an operator drives it, real (run under wine with a display), only the
// system's dialogs replaced: a packing window over a patch tree in a folder of the test's own, its
// settings file there, the warnings it would show, and the ways of working it the cases share.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the common controls' headers use its types.
#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommonControls.h"
#include "MainWindow.h"
#include "PackingWindow.h"
#include "WindowSettings.h"

namespace fs = std::filesystem;

inline std::wstring TextOf(HWND control) {
  std::wstring text(size_t(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(control, text.data(), int(text.size()))));
  return text;
}

inline void WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// What the operator does in the settings dialog once it shows; run from a timer inside its modal loop.
inline std::function<void(HWND dialog)> gOperateSettings;

inline void CALLBACK OperateSettings(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = FindWindowW(L"#32770", L"设置");
  if (dialog == nullptr || !IsWindowVisible(dialog)) return;
  KillTimer(nullptr, timer);
  gOperateSettings(dialog);
}

inline std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class WindowDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        common_controls::Initialize(ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS));
    folder = fs::temp_directory_path() / ("window-drive-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder);
    source = folder / L"补丁 1.3";
    WriteBytes(source / "launcher.ini", "[server]\nhost=example\n");
    WriteBytes(source / L"数据" / "map01.dat", std::string(5000, 'm'));
    WriteBytes(source / L"数据" / "empty.txt", "");
    try {
      packing = std::make_unique<TPackingWindow>(GetModuleHandleW(nullptr));
    } catch (const std::runtime_error& e) {
      // Wine makes no window when its server was started without a display; any other failure fails.
      if (std::string(e.what()) != "the window cannot be created") throw;
      GTEST_SKIP() << e.what() << ": no display; run under xvfb-run with tests/winwindow/wine-display.sh";
    }
    window = &packing->View();
    window->SettingsFile = (folder / "settings.ini").wstring();
    window->WarningBox = [this](const std::wstring& text, const std::wstring& title) {
      warnings.push_back(title + L"|" + text);
    };
    window->Show(SW_SHOWNORMAL);
    Pump();
  }
  void TearDown() override {
    packing.reset();
    fs::remove_all(folder);
  }

  // Handles what waits for the window, as its message loop does.
  void Pump() const { window->PumpInput(); }
  void Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

  // Fills both fields through their pickers, the save dialog given a name without ".z".
  void FillFields(const fs::path& archiveWithoutExtension) {
    window->SelectFolder = [this](const std::wstring&, const std::wstring&) { return source.wstring(); };
    window->ExecuteSaveDialog = [&](std::wstring& name) {
      name = archiveWithoutExtension.wstring();
      return true;
    };
    Click(window->Browse1);
    Click(window->Browse2);
  }

  std::vector<std::vector<std::wstring>> Listing() const {
    std::vector<std::vector<std::wstring>> rows;
    const int count = int(SendMessageW(window->ListView1, LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < count; ++r) {
      std::vector<std::wstring> row;
      for (int c = 0; c < 5; ++c) {
        wchar_t text[1024] = {};
        LVITEMW item = {};
        item.iSubItem = c;
        item.pszText = text;
        item.cchTextMax = int(std::size(text));
        SendMessageW(window->ListView1, LVM_GETITEMTEXTW, WPARAM(r), LPARAM(&item));
        row.push_back(text);
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Whether the list view shows its first row once painting has caught up: some pixel of the row's
  // caption differs from the rest (a list view whose drawing is held back leaves it blank).
  bool FirstRowDrawn() const {
    Pump();
    UpdateWindow(window->ListView1);
    RECT row = {};
    row.left = LVIR_LABEL;
    if (!SendMessageW(window->ListView1, LVM_GETITEMRECT, 0, LPARAM(&row))) return false;
    HDC dc = GetDC(window->ListView1);
    const COLORREF background = GetPixel(dc, row.left, row.top);
    bool drawn = false;
    for (int y = row.top; y < row.bottom && !drawn; ++y)
      for (int x = row.left; x < row.right && !drawn; ++x) drawn = GetPixel(dc, x, y) != background;
    ReleaseDC(window->ListView1, dc);
    return drawn;
  }

  // Clicks 设置 (or presses Alt+S) and lets operate work the dialog it opens; false when no dialog showed.
  bool OpenSettings(std::function<void(HWND dialog)> operate, bool byKey = false) {
    bool shown = false;
    gOperateSettings = [&](HWND dialog) {
      shown = true;
      operate(dialog);
    };
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, OperateSettings);
    if (byKey) {
      SetFocus(window->RzButtonEdit1);
      PostMessageW(window->RzButtonEdit1, WM_SYSCHAR, L's', 1 << 29);
      Pump();
    } else {
      Click(window->ButtonSettings);
    }
    if (!shown) KillTimer(nullptr, timer);
    return shown;
  }
  TWindowSettings StoredSettings() const {
    TWindowSettings settings;
    settings.Parse(ReadBytes(window->SettingsFile));
    return settings;
  }

  fs::path folder, source;
  std::unique_ptr<TPackingWindow> packing;
  TMainWindow* window = nullptr;
  std::vector<std::wstring> warnings;
};

// Packs a small folder in the Win32 window and saves the window as it then looks, as a 24-bit
// BMP, for a person to check the layout and the Chinese texts: windowscreenshot.exe <file.bmp>.
// With "settings" after the file, the settings dialog is saved instead, opened with example values.

#include <windows.h>
// windows.h first: the common controls', shell's and automation's headers use its types.
#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CommonControls.h"
#include "MainWindow.h"
#include "PackingWindow.h"
#include "WindowSettings.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// The window's pixels from the screen, frame and title included, or its client area only (a frame
// that a display without a window manager does not draw).
bool SaveWindow(HWND window, const fs::path& file, bool clientOnly = false) {
  RECT frame;
  GetWindowRect(window, &frame);
  if (clientOnly) {
    GetClientRect(window, &frame);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&frame), 2);
  }
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
  GdiFlush();
  const DWORD rowBytes = DWORD((width * 3 + 3) & ~3);
  BITMAPFILEHEADER header = {};
  header.bfType = 0x4D42;
  header.bfOffBits = sizeof header + sizeof info.bmiHeader;
  header.bfSize = header.bfOffBits + rowBytes * DWORD(height);
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), std::streamsize(rowBytes) * height);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return bool(out);
}

// The settings dialog, once it is shown: saved, then cancelled.
fs::path gDialogPicture;
bool gDialogSaved = false;

void CALLBACK SaveSettingsDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  static int ticks = 0;
  HWND dialog = FindWindowW(L"#32770", L"设置");
  if (dialog == nullptr || ++ticks < 4) return;
  KillTimer(nullptr, timer);
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  gDialogSaved = SaveWindow(dialog, gDialogPicture, true);
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && !(argc == 3 && std::wstring(argv[2]) == L"settings")) return 2;
  if (!common_controls::Initialize(ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS))
    return 1;
  const fs::path folder = fs::temp_directory_path() / "window-screenshot";
  fs::remove_all(folder);
  const fs::path source = folder / L"登陆器补丁" / L"第 3 版";
  WriteBytes(source / "launcher.ini", "[server]\nhost=example\n");
  WriteBytes(source / L"数据" / L"地图" / "map01.dat", std::string(120000, 'm'));
  WriteBytes(source / L"界面" / L"按钮图片.png", std::string(3000, 'p'));
  TPackingWindow packing(GetModuleHandleW(nullptr));
  TMainWindow& window = packing.View();
  window.SettingsFile.clear();
  if (argc == 3) {
    TWindowSettings settings;
    settings.SetValue(kSigningKeySetting, "C:\\Users\\运维\\密钥\\release.key");
    settings.SetValue(kReuseArchiveSetting, "D:\\发布\\1.3\\完整包.z");
    settings.SetValue(kSinceReleaseSetting, "D:\\发布\\1.3\\manifest.json");
    window.SettingsFile = (folder / "settings.ini").wstring();
    std::ofstream(folder / "settings.ini", std::ios::binary) << settings.Text();
    window.Show(SW_SHOWNORMAL);
    window.PumpInput();
    gDialogPicture = argv[1];
    SetTimer(nullptr, 0, 150, SaveSettingsDialog);
    SendMessageW(window.ButtonSettings, BM_CLICK, 0, 0);
    fs::remove_all(folder);
    return gDialogSaved ? 0 : 1;
  }
  SetWindowTextW(window.RzButtonEdit1, source.wstring().c_str());
  SetWindowTextW(window.RzButtonEdit2, (folder / L"补丁.z").wstring().c_str());
  window.Show(SW_SHOWNORMAL);
  SendMessageW(window.btn1, BM_CLICK, 0, 0);
  // Painted and settled before the picture is taken.
  for (int i = 0; i < 20; ++i) {
    window.PumpInput();
    Sleep(50);
  }
  SetForegroundWindow(window.Handle());
  RedrawWindow(window.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  window.PumpInput();
  const bool saved = SaveWindow(window.Handle(), argv[1]);
  fs::remove_all(folder);
  return saved ? 0 : 1;
}

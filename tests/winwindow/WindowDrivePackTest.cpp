// Packing through the Win32 window: the pickers fill the fields and Pack packs and lists, Alt+G
// does the same, the same button cancels, Exit during a pack cancels it and closes, an empty field
// is refused; the first field has the keyboard and the columns follow the display's DPI.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the common controls' headers use its types.
#include <commctrl.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "MainWindow.h"
#include "WideText.h"
#include "WindowDriveFixture.h"

namespace {

// Bytes that do not compress, so packing them takes long enough to be cancelled.
std::string NoiseBytes(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = char(random());
  return bytes;
}

TEST_F(WindowDrive, ThePickersFillTheFieldsAndPackListsTheArchive) {
  FillFields(folder / "patch");
  EXPECT_EQ(TextOf(window->RzButtonEdit1), source.wstring());
  EXPECT_EQ(TextOf(window->RzButtonEdit2), (folder / "patch.z").wstring()) << "the save dialog's .z rule";

  Click(window->btn1);
  ASSERT_TRUE(warnings.empty()) << Narrowed(warnings.front());
  ASSERT_TRUE(fs::exists(folder / "patch.z"));
  // One row per file, folders left out; the sizes and CRC as the listing shows them.
  const auto rows = Listing();
  ASSERT_EQ(rows.size(), 3u);
  bool sawMap = false;
  for (const auto& row : rows) {
    EXPECT_EQ(row[3].size(), 8u) << Narrowed(row[0]);
    EXPECT_FALSE(row[4].empty()) << Narrowed(row[0]);
    if (row[0] == L"数据/map01.dat" || row[0] == L"数据\\map01.dat") {
      sawMap = true;
      EXPECT_EQ(row[2], L"5000");
    }
  }
  EXPECT_TRUE(sawMap) << Narrowed(rows[0][0]) << " " << Narrowed(rows[1][0]) << " " << Narrowed(rows[2][0]);
  // The list view's drawing, held back while the rows came in, is back on.
  EXPECT_TRUE(FirstRowDrawn());
  EXPECT_EQ(TextOf(window->btn1), L"打包(&G)");
  EXPECT_EQ(TextOf(window->LabelOutcome).rfind(L"打包完成并已校验：3 个文件", 0), 0u)
      << Narrowed(TextOf(window->LabelOutcome));
  EXPECT_TRUE(IsWindowVisible(window->LabelOutcome));
  EXPECT_EQ(SendMessageW(window->ProgressBar1, PBM_GETPOS, 0, 0), 0);
  EXPECT_TRUE(IsWindowEnabled(window->RzButtonEdit1));

  // The fields are remembered for the next run.
  TMainWindow next(GetModuleHandleW(nullptr));
  next.SettingsFile = window->SettingsFile;
  next.RestoreFields();
  EXPECT_EQ(TextOf(next.RzButtonEdit1), source.wstring());
  EXPECT_EQ(TextOf(next.RzButtonEdit2), (folder / "patch.z").wstring());
}

TEST_F(WindowDrive, TheSameButtonCancelsAPackAndNothingIsListedOrWritten) {
  WriteBytes(source / "big.bin", NoiseBytes(24u << 20));
  FillFields(folder / "cancelled");
  packing->SetProgressInterval(std::chrono::milliseconds(0));  // every report pumps input
  // The operator's second click waits in the queue; the job's first input pump takes it.
  PostMessageW(window->btn1, BM_CLICK, 0, 0);
  Click(window->btn1);
  EXPECT_EQ(packing->LastErrorCode(), 6) << "the pack was cancelled, not finished";
  EXPECT_EQ(SendMessageW(window->ListView1, LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_FALSE(fs::exists(folder / "cancelled.z"));
  EXPECT_EQ(TextOf(window->LabelOutcome), L"已取消：没有写入压缩包。");
  EXPECT_EQ(TextOf(window->btn1), L"打包(&G)");
  EXPECT_EQ(TextOf(window->Label1), L"");
  EXPECT_TRUE(warnings.empty());
}

// As the window opens, its first field has the keyboard: typed text is not lost. At 150% (a
// monitor of 144 DPI) the listing's columns have the layout's widths scaled before any pack, and
// back at 96 DPI its own widths again.
TEST_F(WindowDrive, TheFirstFieldHasTheKeyboardAsTheWindowOpensAndTheColumnsFollowTheDpi) {
  EXPECT_EQ(GetFocus(), window->RzButtonEdit1);
  const int widths[] = {130, 100, 100, 80, 120};
  for (const unsigned dpi : {144u, 96u}) {
    RECT frame;
    GetWindowRect(window->Handle(), &frame);
    SendMessageW(window->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), LPARAM(&frame));
    for (int c = 0; c < int(std::size(widths)); ++c)
      EXPECT_EQ(SendMessageW(window->ListView1, LVM_GETCOLUMNWIDTH, WPARAM(c), 0), widths[c] * int(dpi) / 96)
          << "column " << c << " at " << dpi << " DPI";
  }
}

TEST_F(WindowDrive, AnEmptyFieldIsRefusedWithTheWarning) {
  SetWindowTextW(window->RzButtonEdit1, source.wstring().c_str());
  Click(window->btn1);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], L"警告|源文件路径或打包文件名不能为空!");
  EXPECT_EQ(TextOf(window->btn1), L"打包(&G)");
}

TEST_F(WindowDrive, AltGPacksThroughTheButtonsAccelerator) {
  FillFields(folder / "keyed");
  SetFocus(window->RzButtonEdit1);
  PostMessageW(window->RzButtonEdit1, WM_SYSCHAR, L'g', 1 << 29);
  Pump();
  EXPECT_TRUE(fs::exists(folder / "keyed.z"));
  EXPECT_EQ(SendMessageW(window->ListView1, LVM_GETITEMCOUNT, 0, 0), 3);
}

TEST_F(WindowDrive, ExitDuringAPackCancelsItClosesTheWindowAndLeavesNoPartialArchive) {
  WriteBytes(source / "big.bin", NoiseBytes(24u << 20));
  WriteBytes(folder / "live.z", "the live patch");
  FillFields(folder / "live");
  packing->SetProgressInterval(std::chrono::milliseconds(0));  // every report pumps input
  // Exit waits in the queue; the job's first input pump takes it.
  PostMessageW(window->Button1, BM_CLICK, 0, 0);
  Click(window->btn1);
  EXPECT_EQ(packing->LastErrorCode(), 6) << "the pack was cancelled, not finished";
  EXPECT_EQ(window->Handle(), nullptr) << "the window closed once the job had returned";
  std::ifstream live(folder / "live.z", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(live), {}) == "the live patch")
      << "the previous archive was replaced";
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().wstring());
  EXPECT_EQ(names, (std::set<std::wstring>{L"补丁 1.3", L"live.z", L"settings.ini"}))
      << "no partial archive or other temporary file is left";
  EXPECT_TRUE(warnings.empty());
  MSG quit;
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);  // the closed window's, for no loop here
}

}  // namespace

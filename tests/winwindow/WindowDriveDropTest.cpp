// Folders dropped on the Win32 window from Explorer, and on the program's icon: Explorer's start of
// the program with a folder opens the window with it as the source; other arguments stay the
// command line's.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the common controls' and shell's headers use its types.
#include <commctrl.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "WideText.h"
#include "WindowDriveFixture.h"
#include "WindowStartup.h"

namespace {

// A drop as Explorer sends it with WM_DROPFILES: a DROPFILES block followed by the wide paths, each
// ended by a zero, and one more zero; let go at the point, in the window's client coordinates.
HDROP DropBlock(const std::vector<std::wstring>& paths, POINT at) {
  size_t units = 1;
  for (const std::wstring& path : paths) units += path.size() + 1;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + units * sizeof(wchar_t));
  auto* block = static_cast<DROPFILES*>(GlobalLock(memory));
  block->pFiles = sizeof(DROPFILES);
  block->pt = at;
  block->fWide = TRUE;
  auto* text = reinterpret_cast<wchar_t*>(block + 1);
  for (const std::wstring& path : paths) {
    std::copy(path.begin(), path.end(), text);
    text += path.size() + 1;
  }
  GlobalUnlock(memory);
  return HDROP(memory);
}

TEST_F(WindowDrive, AFolderDroppedFromExplorerFillsTheSourceFieldAndAFileAloneIsRefusedWithANote) {
  const fs::path other = folder / "other folder", notes = folder / "notes.txt";
  fs::create_directories(other);
  WriteBytes(notes, "x");
  auto centre = [this](HWND control) {
    RECT area;
    GetWindowRect(control, &area);
    POINT at = {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    ScreenToClient(window->Handle(), &at);
    return at;
  };
  const std::wstring note = L"拖入的不是文件夹：源文件路径没有改变。";
  struct Case {
    std::vector<fs::path> dropped;
    HWND over;
    std::wstring source, archive, outcome;  // the fields and the outcome line afterwards
  };
  const Case cases[] = {
      {{source}, window->ListView1, source.wstring(), L"", L""},
      {{notes, other, source}, window->ListView1, other.wstring(), L"", L""},  // the first folder
      {{source}, window->RzButtonEdit2, source.wstring(), L"", L""},  // a folder is a source anywhere
      {{notes}, window->ListView1, L"", L"", note},
      {{notes}, window->RzButtonEdit2, L"", notes.wstring() + L".z", L""},  // names the archive
      {{notes, notes}, window->RzButtonEdit2, L"", L"", note},
  };
  for (const Case& c : cases) {
    SetWindowTextW(window->RzButtonEdit1, L"");
    SetWindowTextW(window->RzButtonEdit2, L"");
    window->ShowOutcome("");
    std::vector<std::wstring> paths;
    for (const fs::path& path : c.dropped) paths.push_back(path.wstring());
    SendMessageW(window->Handle(), WM_DROPFILES, WPARAM(DropBlock(paths, centre(c.over))), 0);
    const std::string what = Narrowed(paths.front()) + " and " + std::to_string(paths.size() - 1) + " more";
    EXPECT_EQ(TextOf(window->RzButtonEdit1), c.source) << what;
    EXPECT_EQ(TextOf(window->RzButtonEdit2), c.archive) << what;
    EXPECT_EQ(TextOf(window->LabelOutcome), c.outcome) << what;
    EXPECT_EQ(bool(IsWindowVisible(window->LabelOutcome)), !c.outcome.empty()) << what;
  }
  EXPECT_TRUE(warnings.empty());
}

// The program's own window in another process: its source field, once the window exists.
HWND SourceFieldOf(DWORD processId) {
  struct TSearch {
    DWORD Process;
    HWND Field;
  } search = {processId, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* found = reinterpret_cast<TSearch*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[64] = {};
        GetClassNameW(window, name, int(std::size(name)));
        if (owner != found->Process || std::wstring(name) != L"PatchPackerMainWindow") return TRUE;
        found->Field = FindWindowExW(window, nullptr, WC_EDITW, nullptr);  // the first field, the source
        return FALSE;
      },
      LPARAM(&search));
  return search.Field;
}

// Explorer's start of the program for a folder dropped on its icon. The process is ended, not
// closed, so the operator's remembered fields stay as they were.
TEST_F(WindowDrive, AFolderDroppedOnTheProgramsIconOpensTheWindowWithItAsTheSource) {
  const std::wstring program = fs::absolute(PATCHPACKER_PROGRAM).wstring();
  std::wstring line = L"\"" + program + L"\" \"" + source.wstring() + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  HWND field = nullptr;
  for (int wait = 0; wait < 600 && field == nullptr; ++wait)
    if (WaitForSingleObject(process.hProcess, 100) != WAIT_TIMEOUT ||
        (field = SourceFieldOf(process.dwProcessId)))
      break;
  // Another process's control is asked for its text (GetWindowTextW would not ask it); the field is
  // filled once the window exists, so a few answers may come before it.
  std::wstring text;
  for (int wait = 0; field != nullptr && text.empty() && wait < 300; ++wait) {
    wchar_t buffer[1024] = {};
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(field, WM_GETTEXT, std::size(buffer), LPARAM(buffer), SMTO_BLOCK, 30000, &length))
      text.assign(buffer, length);
    if (text.empty()) Sleep(100);
  }
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_NE(field, nullptr) << "the program opened no window";
  EXPECT_EQ(text, source.wstring());
}

// Explorer starts the program with the folder's absolute path when a folder is dropped on its
// icon; every other form of arguments stays the command line's.
TEST(ProgramArguments, OnlyOneAbsolutePathOfAnExistingFolderOpensTheWindow) {
  const fs::path folder =
      fs::temp_directory_path() / ("window-arguments-" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(folder);
  fs::create_directories(folder / L"补丁" / "pack");
  WriteBytes(folder / "notes.txt", "x");
  const fs::path before = fs::current_path();
  fs::current_path(folder / L"补丁");
  const std::wstring absolute = (folder / L"补丁").wstring();
  ASSERT_EQ(absolute.substr(1, 2), L":\\") << Narrowed(absolute);
  struct Case {
    std::vector<std::wstring> arguments;
    bool opensWindow;
  };
  const Case cases[] = {
      {{absolute}, true},
      {{absolute + L"\\"}, true},
      {{L"pack"}, false},  // a command, though a folder of that name is here
      {{L".\\pack"}, false},
      {{L"--help"}, false},
      {{L"pack", absolute}, false},
      {{absolute, absolute}, false},
      {{(folder / "notes.txt").wstring()}, false},
      {{(folder / "gone").wstring()}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDroppedFolderArgument(c.arguments), c.opensWindow) << Narrowed(c.arguments.back());
  fs::current_path(before);
  fs::remove_all(folder);
}

}  // namespace

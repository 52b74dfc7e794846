// The Win32 window driven as an operator drives it: the pickers fill the fields, Pack packs and
// lists, the same button cancels, Exit during a pack cancels it and closes, folders dropped from
// Explorer fill the source field, an empty field is refused. The window is real (run under wine
// with a display); only the system's dialogs are replaced.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the common controls', shell's and automation's headers use its types.
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommonControls.h"
#include "KeyFiles.h"
#include "MainWindow.h"
#include "MinisignKey.h"
#include "PackingWindow.h"
#include "PasswordBoxTexts.h"
#include "SettingsDialog.h"
#include "SignedFile.h"
#include "SigningFiles.h"
#include "WideText.h"
#include "WindowSettings.h"
#include "WindowStartup.h"

namespace fs = std::filesystem;

namespace {

std::wstring TextOf(HWND control) {
  std::wstring text(size_t(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(control, text.data(), int(text.size()))));
  return text;
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Bytes that do not compress, so packing them takes long enough to be cancelled.
std::string NoiseBytes(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = char(random());
  return bytes;
}

// What the operator does in the settings dialog once it shows; run from a timer inside its modal loop.
std::function<void(HWND dialog)> gOperateSettings;

void CALLBACK OperateSettings(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = FindWindowW(L"#32770", L"设置");
  if (dialog == nullptr || !IsWindowVisible(dialog)) return;
  KillTimer(nullptr, timer);
  gOperateSettings(dialog);
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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

// The settings file is saved as the Linux window saves it: a new file renamed over the old one, so
// a write that fails midway leaves the old settings whole; no temporary is left beside it.
TEST_F(WindowDrive, TheSettingsAreSavedAsANewFileRenamedOverTheOld) {
  TWindowSettings settings;
  settings.SetValue(kSigningKeySetting, "C:\\keys\\release.key");
  WriteBytes(window->SettingsFile, settings.Text());
  const auto identity = [this] {
    HANDLE file = CreateFileW(window->SettingsFile.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    BY_HANDLE_FILE_INFORMATION facts = {};
    EXPECT_TRUE(GetFileInformationByHandle(file, &facts));
    CloseHandle(file);
    return (uint64_t(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
  };
  const uint64_t before = identity();
  SetWindowTextW(window->RzButtonEdit1, source.wstring().c_str());
  window->RememberFields();
  EXPECT_NE(identity(), before) << "the file was written over in place";
  EXPECT_EQ(StoredSettings().Value(kSigningKeySetting), "C:\\keys\\release.key");
  EXPECT_EQ(StoredSettings().Value(kSourceFolderSetting), Narrowed(source.wstring()));
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().wstring());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"settings.ini", L"补丁 1.3"}));
}

TEST_F(WindowDrive, AnEmptyFieldIsRefusedWithTheWarning) {
  SetWindowTextW(window->RzButtonEdit1, source.wstring().c_str());
  Click(window->btn1);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], L"警告|源文件路径或打包文件名不能为空!");
  EXPECT_EQ(TextOf(window->btn1), L"打包(&G)");
}

// 设置 opens the dialog; a value that names nothing is refused and the dialog stays open; what OK
// keeps goes to the settings file, and the next pack signs with the key and holds only what changed
// since the previous release, as its outcome line says. Cancel keeps nothing.
TEST_F(WindowDrive, TheSettingsDialogKeepsTheKeyAndReleaseThatTheNextPackUses) {
  const std::string key = Narrowed((folder / "release.key").wstring());
  CreateKeyPair(Narrowed((folder / "release.pub").wstring()), key, {TPasswordSource::None, ""});
  fs::copy(source, folder / "1.3", fs::copy_options::recursive);
  WriteBytes(source / "launcher.ini", "[server]\nhost=next\n");
  FillFields(folder / "patch");
  const fs::path missing = folder / "missing.z";
  ASSERT_TRUE(OpenSettings([&](HWND dialog) {
    SetDlgItemTextW(dialog, kSettingsKeyField, Widened(key).c_str());
    SetDlgItemTextW(dialog, kSettingsReuseField, missing.wstring().c_str());
    SetDlgItemTextW(dialog, kSettingsSinceField, (folder / "1.3").wstring().c_str());
    Click(GetDlgItem(dialog, IDOK));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], L"设置|上一个完整压缩包不存在或不是文件：" + missing.wstring());
    EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog stays open";
    Click(GetDlgItem(dialog, kSettingsReuseClear));
    EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(dialog, kSettingsReuseField)), 0);
    Click(GetDlgItem(dialog, IDOK));
  }));
  TWindowSettings stored = StoredSettings();
  EXPECT_EQ(stored.Value(kSigningKeySetting), key);
  EXPECT_EQ(stored.Value(kSinceReleaseSetting), Narrowed((folder / "1.3").wstring()));
  EXPECT_EQ(stored.Value(kReuseArchiveSetting), "");

  warnings.clear();
  Click(window->btn1);
  ASSERT_TRUE(warnings.empty()) << Narrowed(warnings.front());
  EXPECT_TRUE(fs::exists(folder / "patch.z.minisig"));
  // The window names the archive by its absolute path, C:\...\patch.z; its signature names
  // the file alone, as every check of it expects.
  const std::string signedArchive = Narrowed((folder / "patch.z").wstring());
  const TVerification verified = VerifyFile(signedArchive, signedArchive + ".minisig",
                                            LoadPublicKey(Narrowed((folder / "release.pub").wstring())));
  EXPECT_EQ(verified.Outcome, TVerifyOutcome::Good) << verified.Message;
  EXPECT_EQ(TrustedCommentField(verified.Signature.TrustedComment, "file"), "patch.z");
  EXPECT_EQ(SendMessageW(window->ListView1, LVM_GETITEMCOUNT, 0, 0), 1) << "only the changed file";
  const std::wstring outcome = TextOf(window->LabelOutcome);
  EXPECT_EQ(outcome.rfind(L"打包完成并已校验，已签名（密钥 ID ", 0), 0u) << Narrowed(outcome);
  EXPECT_NE(outcome.find(L"与上一版本相比新增 0 个、改动 1 个文件，未改动的 2 个文件没有打包。"),
            std::wstring::npos)
      << Narrowed(outcome);

  // Opened with Alt+S and cancelled: the key cleared in the dialog stays in the settings.
  ASSERT_TRUE(OpenSettings(
      [&](HWND dialog) {
        EXPECT_EQ(Narrowed(TextOf(GetDlgItem(dialog, kSettingsKeyField))), key);
        Click(GetDlgItem(dialog, kSettingsKeyClear));
        Click(GetDlgItem(dialog, IDCANCEL));
      },
      true));
  EXPECT_EQ(StoredSettings().Value(kSigningKeySetting), key);
}

TEST_F(WindowDrive, AltGPacksThroughTheButtonsAccelerator) {
  FillFields(folder / "keyed");
  SetFocus(window->RzButtonEdit1);
  PostMessageW(window->RzButtonEdit1, WM_SYSCHAR, L'g', 1 << 29);
  Pump();
  EXPECT_TRUE(fs::exists(folder / "keyed.z"));
  EXPECT_EQ(SendMessageW(window->ListView1, LVM_GETITEMCOUNT, 0, 0), 3);
}

// Answers the password box from another thread as an operator would: types the password and
// presses OK, or presses Cancel. True once the box was seen and answered.
// What the password box showed, and what the window showed while the key was derived.
struct TBoxAnswer {
  bool Answered = false;            // the box was seen and answered
  std::vector<std::wstring> Texts;  // its static texts
  bool ToldDeriving = false;        // the window answered, saying it derives the key, with Cancel
};

std::future<TBoxAnswer> AnswerPasswordBox(const std::wstring& typed, bool accept, HWND label = nullptr,
                                          HWND button = nullptr) {
  return std::async(std::launch::async, [typed, accept, label, button] {
    TBoxAnswer answer;
    const std::wstring title = Widened(kPasswordBoxTitle);
    for (int tries = 0; tries < 600 && !answer.Answered; ++tries, Sleep(50)) {
      HWND box = FindWindowW(L"#32770", title.c_str());
      HWND field = box != nullptr ? FindWindowExW(box, nullptr, L"Edit", nullptr) : nullptr;
      if (field == nullptr) continue;
      for (HWND text = nullptr; (text = FindWindowExW(box, text, L"Static", nullptr)) != nullptr;)
        answer.Texts.push_back(TextOf(text));
      SendMessageW(field, WM_SETTEXT, 0, LPARAM(typed.c_str()));
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(accept ? IDOK : IDCANCEL, BN_CLICKED), 0);
      answer.Answered = true;
    }
    // The window's thread answers within a fraction of a second while the key is derived.
    const auto textOf = [](HWND control, std::wstring& text) {
      wchar_t buffer[512] = {};
      DWORD_PTR length = 0;
      if (!SendMessageTimeoutW(control, WM_GETTEXT, std::size(buffer), LPARAM(buffer), SMTO_BLOCK, 300,
                               &length))
        return false;
      text.assign(buffer, length);
      return true;
    };
    for (int tries = 0; label != nullptr && answer.Answered && tries < 200 && !answer.ToldDeriving; ++tries) {
      std::wstring labelText, caption;
      answer.ToldDeriving = textOf(label, labelText) && textOf(button, caption) &&
                            labelText.find(L"推导签名私钥") != std::wstring::npos && caption == L"取消(&C)";
      Sleep(20);
    }
    return answer;
  });
}

// A key with a password named in the settings: the box asks for it and the job signs with what
// was typed; a wrong password or a declined box publishes nothing.
TEST_F(WindowDrive, APasswordTypedInTheBoxOpensTheKeyAndTheArchiveIsSigned) {
  const TSecretKey key = TSecretKey::Generate();
  const std::string typed = "密码 pass";
  TSecretBytes secret(typed.size());
  std::copy(typed.begin(), typed.end(), secret.Data());
  secret.SetSize(typed.size());
  const fs::path keyFile = folder / "release.key";
  signing_files::CreateNewFile(Narrowed(keyFile.wstring()), SecretKeyFileText(key, &secret), 0600);
  TWindowSettings settings;
  settings.SetValue(kSigningKeySetting, Narrowed(keyFile.wstring()));
  WriteBytes(window->SettingsFile, settings.Text());

  const struct {
    const char* Name;
    std::wstring Typed;
    bool Accept;
    bool Signed;
    std::wstring Outcome;  // how the outcome line begins
  } kCases[] = {
      {"a wrong password", L"wrong", true, false, L"没有打包：私钥密码错误"},
      {"the box declined", L"", false, false, L"没有打包：没有输入私钥密码"},
      {"the right password", Widened(typed), true, true, L"打包完成并已校验"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    warnings.clear();
    FillFields(folder / "signed");
    std::future<TBoxAnswer> answered = AnswerPasswordBox(c.Typed, c.Accept, window->Label1, window->btn1);
    Click(window->btn1);
    const TBoxAnswer answer = answered.get();
    ASSERT_TRUE(answer.Answered) << "no password box was shown";
    // The prompt and the key's path, each a line of its own: no line break drawn as boxes.
    EXPECT_EQ(answer.Texts, (std::vector<std::wstring>{Widened(kPasswordBoxPrompt), keyFile.wstring()}));
    // A key is derived while the window takes its input and says so; a declined box derives none.
    EXPECT_EQ(answer.ToldDeriving, c.Accept);
    const std::wstring outcome = TextOf(window->LabelOutcome);
    EXPECT_EQ(outcome.rfind(c.Outcome, 0), 0u) << Narrowed(outcome);
    EXPECT_EQ(fs::exists(folder / "signed.z"), c.Signed);
    EXPECT_EQ(fs::exists(folder / "signed.z.minisig"), c.Signed);
    if (c.Signed) {
      EXPECT_NE(outcome.find(Widened(KeyIdText(key.KeyId()))), std::wstring::npos) << Narrowed(outcome);
      EXPECT_TRUE(warnings.empty());
    }
    // Only a wrong password is a failure worth a box; declining is the operator's own choice.
    EXPECT_EQ(warnings.size(), c.Typed == L"wrong" ? 1u : 0u);
  }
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

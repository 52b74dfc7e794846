// The Win32 window's settings: the file saved as the Linux window saves it, the settings dialog whose
// key and previous release the next pack uses, and the password box that opens a key.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the common controls' headers use its types.
#include <commctrl.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "KeyFiles.h"
#include "MinisignKey.h"
#include "PasswordBoxTexts.h"
#include "SettingsDialog.h"
#include "SignedFile.h"
#include "SigningFiles.h"
#include "WideText.h"
#include "WindowDriveFixture.h"
#include "WindowSettings.h"

namespace {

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

}  // namespace

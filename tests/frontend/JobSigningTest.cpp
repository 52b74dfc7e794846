// Signing in the window's job: a key that cannot be used stops the job before packing, a key's
// password is derived once per run while the window takes input, and a signed job trusts only the
// digests its own key signed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "JobFixture.h"
#include "KeyFiles.h"
#include "PackingJob.h"
#include "TestSupport.h"

namespace {

// A secret key the settings name that cannot be used fails the job before anything is packed: the
// live archive stands, nothing is left beside it, the operator reads why in Chinese, and no
// password is ever shown.
TEST_F(PackingJob, ASigningKeyThatCannotBeUsedFailsTheJobBeforePackingWithNothingPublished) {
  const TSecretKey key = TSecretKey::Generate();
  const std::string plain = SecretKeyFileText(key, nullptr);
  const std::string right = "pw-right-7Qx";
  TSecretBytes password(right.size());
  std::copy(right.begin(), right.end(), password.Data());
  password.SetSize(right.size());
  const std::string encrypted = SecretKeyFileText(key, &password);
  const std::string notAKey = "untrusted comment: a note\nnot a key\n";
  // minisign's key without password carries no checksum: one bit of its seed flipped.
  MakeDirs(dir / "made");
  const std::string made = dir / "made/minisign.key";
  ASSERT_EQ(
      RunCommand("minisign -G -W -p " + ShellQuote(dir / "made/minisign.pub") + " -s " + ShellQuote(made) +
                 " >/dev/null 2>&1 && python3 -c 'import base64,sys; p=sys.argv[1]; "
                 "l=open(p).read().split(\"\\n\"); b=bytearray(base64.b64decode(l[1])); b[67]^=4; "
                 "l[1]=base64.b64encode(b).decode(); open(p,\"w\").write(\"\\n\".join(l))' " +
                 ShellQuote(made)),
      0);
  const std::string damaged = ReadFile(made);
  ASSERT_EQ(RunCommand("rm -r " + ShellQuote(dir / "made")), 0);
  struct Case {
    const char* name;
    const std::string* text;  // the key file's content; null: no file
    mode_t mode;
    std::string typed;  // the password given; empty: the dialog is declined
    const char* happened;
    size_t asked;    // password dialogs
    bool box;        // a failure box besides the outcome line
    int owner = -1;  // the key file's owner, when another user's (root gives it away)
  };
  const Case cases[] = {
      {"group may read", &plain, 0640, "", "签名私钥文件可以被其他用户读取或修改，因此拒绝使用。", 0, true},
      {"others may read", &plain, 0604, "", "签名私钥文件可以被其他用户读取或修改，因此拒绝使用。", 0, true},
      {"exposed with a password", &encrypted, 0660, right, "签名私钥文件可以被其他用户读取或修改", 0, true},
      {"missing", nullptr, 0, "", "无法读取签名私钥文件。", 0, true},
      {"no key", &notAKey, 0600, "", "签名私钥文件不是有效的", 0, true},
      {"a damaged key without checksum", &damaged, 0600, "", "签名私钥文件不是有效的", 0, true},
      {"wrong password", &encrypted, 0600, "pw-wrong-7Qx", "私钥密码错误（或私钥文件已损坏）。", 1, true},
      {"declined", &encrypted, 0600, "", "没有输入私钥密码。", 1, false},
      {"another user's", &plain, 0600, "", "签名私钥文件属于其他用户，因此拒绝使用。", 0, true, 65534},
  };
  MakeDirs(dir / "keys");
  WriteFile(dir / "patch.z", "the live patch");
  window.Source = source;
  window.Archive = dir / "patch.z";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner >= 0 && !CanGiveFilesAway()) continue;  // giving a file away needs root
    // wine shows a Windows program the file's mode as an access list for the owner and everybody,
    // with no group: a key that only its group may use looks private there.
    if (kWindows && (c.mode & 070) != 0 && (c.mode & 07) == 0) continue;
    const std::string keyFile = dir / "keys/release.key";
    if (FileExists(keyFile)) {
      ASSERT_EQ(::unlink(keyFile.c_str()), 0);
    }
    if (c.text) {
      WriteFile(keyFile, *c.text);
      ASSERT_TRUE(SetFileMode(keyFile, c.mode));
      if (c.owner >= 0) {
        ASSERT_TRUE(GiveFileTo(keyFile, c.owner));
      }
    }
    window.KeyFile = keyFile;
    window.Password = c.typed;
    window.PasswordAsked.clear();
    window.Warnings.clear();
    job.Click();
    EXPECT_EQ(window.PasswordAsked.size(), c.asked);
    EXPECT_TRUE(StartsWith(window.Outcome, std::string("没有打包：") + c.happened)) << window.Outcome;
    ASSERT_EQ(window.Warnings.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_TRUE(StartsWith(window.Warnings[0], std::string("打包失败|") + c.happened))
          << window.Warnings[0];
      EXPECT_TRUE(Contains(window.Warnings[0], ("私钥：" + Shown(keyFile)))) << window.Warnings[0];
      if (c.owner >= 0) {
        EXPECT_TRUE(Contains(window.Warnings[0], ("所有者：nobody (uid 65534)"))) << window.Warnings[0];
      }
      EXPECT_FALSE(Contains(window.Warnings[0], "7Qx")) << "a password is never shown";
    }
    EXPECT_TRUE(ReadFile(dir / "patch.z") == "the live patch");
    EXPECT_EQ(FolderNames(dir.Path()), "keys\npatch\npatch.z\n");
    EXPECT_EQ(window.Caption, kPackCaption);
    EXPECT_TRUE(window.InputsEnabled);
    EXPECT_FALSE(job.Running());
  }

  // On Windows a key named as an operator there names it, with a drive and backslashes, is reported
  // under that name.
  if (kWindows) {
    std::string named = "Z:" + (dir / "keys/absent.key");
    std::replace(named.begin(), named.end(), '/', '\\');
    window.KeyFile = named;
    window.Warnings.clear();
    job.Click();
    EXPECT_TRUE(StartsWith(window.Outcome, "没有打包：无法读取签名私钥文件。")) << window.Outcome;
    ASSERT_EQ(window.Warnings.size(), 1u);
    EXPECT_TRUE(Contains(window.Warnings[0], "私钥：" + named)) << window.Warnings[0];
  }
}

// A key with a password is derived once per run, off the window's thread: the window takes input
// all the while, says what it waits for and shows Cancel. A cancel ends the job at once with nothing
// written; the next job signs with the key derived meanwhile, and none asks the password again.
TEST_F(PackingJob, AKeysPasswordIsDerivedOncePerRunWhileTheWindowTakesInputAndCancelStopsTheWait) {
  const TSecretKey key = TSecretKey::Generate();
  const std::string right = "pw-right-7Qx";
  TSecretBytes password(right.size());
  std::copy(right.begin(), right.end(), password.Data());
  password.SetSize(right.size());
  MakeDirs(dir / "keys");
  WriteFile(dir / "keys/release.key", SecretKeyFileText(key, &password));
  ASSERT_TRUE(SetFileMode(dir / "keys/release.key", 0600));
  WriteFile(dir / "keys/release.pub", PublicKeyFileText(key.PublicKey()));
  window.KeyFile = dir / "keys/release.key";
  window.Password = right;
  window.Source = source;
  window.Archive = dir / "patch.z";
  int derivingPumps = 0, cancelAt = 3;
  window.OnPump = [&](int) {
    if (!Contains(window.Label, "推导签名私钥")) return;
    ++derivingPumps;
    EXPECT_EQ(window.Caption, kCancelCaption);
    EXPECT_FALSE(window.InputsEnabled);
    if (derivingPumps == cancelAt) job.Click();
  };
  job.Click();
  EXPECT_EQ(derivingPumps, 3) << "the window took input while the key was derived, and Cancel ended the wait";
  EXPECT_EQ(window.Outcome, "已取消：没有写入压缩包。");
  EXPECT_EQ(FolderNames(dir.Path()), "keys\npatch\n");
  EXPECT_EQ(window.Caption, kPackCaption);
  EXPECT_EQ(window.Label, "");
  EXPECT_FALSE(job.Running());
  EXPECT_TRUE(window.InputsEnabled);
  EXPECT_FALSE(zip.CancelRequested);

  // The derivation went on: the next job waits for its end, asking nothing.
  cancelAt = 0;
  for (int run = 0; run < 2; ++run) {
    derivingPumps = 0;
    job.Click();
    EXPECT_TRUE(window.Warnings.empty()) << window.Warnings.front();
    EXPECT_TRUE(Contains(window.Outcome, ("已签名（密钥 ID " + KeyIdText(key.KeyId()) + "）")))
        << window.Outcome;
    EXPECT_EQ(RunCommand("minisign -Vm " + ShellQuote(dir / "patch.z") + " -p " +
                         ShellQuote(dir / "keys/release.pub") + " >/dev/null 2>&1"),
              0);
    ExpectIdle();
  }
  EXPECT_EQ(derivingPumps, 0) << "a key derived once serves the whole run";
  EXPECT_EQ(window.PasswordAsked.size(), 1u);
}

// A signed job in the window, like the command line's, takes the digests beside a previous archive
// as proof only when its own key signed them; anything else is proven by decoding.
TEST_F(PackingJob, ASignedJobTrustsOnlyDigestsItsOwnKeySigned) {
  MakeDirs(dir / "keys");
  const std::string own = dir / "keys/release.key", other = dir / "keys/other.key";
  for (const std::string& k : {own, other}) {
    WriteFile(k, SecretKeyFileText(TSecretKey::Generate(), nullptr));
    ASSERT_TRUE(SetFileMode(k, 0600));
  }
  struct Case {
    const char* what;
    std::string signedWith;  // empty: the previous archive is not signed
    int64_t byDigests;
  };
  const Case cases[] = {
      {"signed with the job's key", own, 5}, {"signed with another key", other, 0}, {"not signed", "", 0}};
  window.Source = source;
  window.Archive = dir / "patch.z";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.KeyFile = c.signedWith;
    window.ReuseFile.clear();
    job.Click();
    ASSERT_TRUE(window.Warnings.empty()) << window.Warnings[0];
    ASSERT_EQ(FileExists(dir / "patch.z.digests.minisig"), !c.signedWith.empty());
    WriteFile(source + "/readme.txt", std::string("notes of the next release, ") + c.what + "\n");
    window.KeyFile = own;
    window.ReuseFile = window.Archive;
    job.Click();
    ASSERT_TRUE(window.Warnings.empty()) << window.Warnings[0];
    EXPECT_EQ(zip.ReuseFigures.ReusedFiles, 5);
    EXPECT_EQ(zip.ReuseFigures.ProvenByDigests, c.byDigests);
    EXPECT_TRUE(BsdtarRestores(dir / "patch.z", dir / "out", source));
    ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(dir / "out") + " " + ShellQuote(dir / "patch.z") + "*"), 0);
  }
}

}  // namespace

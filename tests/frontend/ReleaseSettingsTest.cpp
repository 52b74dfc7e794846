// The release settings the settings dialog edits, and the job they set up: a patch holds only what
// changed since the previous release, and the outcome line says what it left out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "JobFixture.h"
#include "KeyFiles.h"
#include "ReleaseManifest.h"
#include "ReleaseSettings.h"
#include "TestSupport.h"

namespace {

// SourceFolder is set first so the rewrite below can show that writing the release settings keeps
// keys they do not own.
TEST(ReleaseSettings, StoredUnderTheirKeysAndAClearedValueLeavesTheText) {
  TWindowSettings settings;
  settings.SetValue(kSourceFolderSetting, "/srv/patch");
  WriteReleaseSettings(settings, {"/keys/release.key", "/out/full.z", "/out/1.3.manifest.json"});
  TWindowSettings read;
  read.Parse(settings.Text());
  EXPECT_EQ(read.Value("SigningKey"), "/keys/release.key");
  EXPECT_EQ(read.Value("ReuseArchive"), "/out/full.z");
  EXPECT_EQ(read.Value("SinceRelease"), "/out/1.3.manifest.json");
  const TReleaseSettings back = ReadReleaseSettings(read);
  EXPECT_EQ(back.SinceRelease, "/out/1.3.manifest.json");

  // Empty values drop their keys instead of being written as empty, and SigningKey comes out ahead
  // of SourceFolder although it was set later.
  WriteReleaseSettings(read, {"/keys/release.key", "", ""});
  EXPECT_EQ(read.Text(), "[General]\nSigningKey=/keys/release.key\nSourceFolder=/srv/patch\n");
}

TEST(ReleaseSettings, AValueThatNamesNothingUsableIsRefusedInChinese) {
  TempDir dir;
  const std::string key = dir / "release.key";
  WriteFile(key, SecretKeyFileText(TSecretKey::Generate(), nullptr));
  // Mode 0600 makes this the accepted key; the copy below at 0644 differs only in its mode, so its
  // refusal comes from the permission check.
  ASSERT_TRUE(SetFileMode(key, 0600));
  const std::string exposed = dir / "exposed.key";
  WriteFile(exposed, ReadFile(key));
  ASSERT_TRUE(SetFileMode(exposed, 0644));
  const std::string notAKey = dir / "notes.txt";
  // Private, but its text is no secret key, so only the content check refuses it.
  WriteFile(notAKey, "untrusted comment: a note\nnot a key\n");
  ASSERT_TRUE(SetFileMode(notAKey, 0600));
  const std::string archive = dir / "full.z";
  // Content aside, an archive must only exist and be a file, so the folder below is refused here
  // yet accepted as a previous release.
  WriteFile(archive, "any bytes: the job reads the archive");
  const std::string manifest = dir / "1.3.json";
  WriteFile(manifest, "{}");
  MakeDirs(dir / "release-1.3");
  const std::string missing = dir / "missing";

  struct Case {
    TReleaseSettings values;
    std::string fault;  // empty: accepted
  };
  // An all-empty TReleaseSettings is accepted; in the last case both the archive and the previous
  // release are missing, and only the archive's fault is returned.
  const Case cases[] = {
      {{}, ""},
      {{key, archive, manifest}, ""},
      {{key, archive, dir / "release-1.3"}, ""},
      {{missing, "", ""}, "签名私钥文件不存在或无法读取：" + missing},
      {{dir.Path(), "", ""}, "签名私钥文件不存在或无法读取：" + dir.Path()},
      {{exposed, "", ""}, "签名私钥文件可以被其他用户读取或修改，请用 chmod 600 只让自己读写它：" + exposed},
      {{notAKey, "", ""}, "签名私钥文件不是有效的 minisign 私钥（请用 patchpacker keygen 生成）：" + notAKey},
      {{"", missing, ""}, "上一个完整压缩包不存在或不是文件：" + missing},
      {{"", dir / "release-1.3", ""}, "上一个完整压缩包不存在或不是文件：" + dir / "release-1.3"},
      {{"", "", missing}, "补丁所对照的上一版本（发布清单或文件夹）不存在：" + missing},
      {{key, missing, missing}, "上一个完整压缩包不存在或不是文件：" + missing},  // the first fault
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.SigningKey + "|" + c.values.ReuseArchive + "|" + c.values.SinceRelease);
    EXPECT_EQ(ReleaseSettingsFault(c.values), c.fault);
  }
  // Another user's key, private as it may be, is not the operator's to sign with.
  if (CanGiveFilesAway()) {
    const std::string foreign = dir / "foreign.key";
    WriteFile(foreign, ReadFile(key));
    ASSERT_TRUE(SetFileMode(foreign, 0600));
    // Owned by uid 65534 while still 0600, so only the ownership check can refuse it; the expected
    // text names the owner with its uid.
    ASSERT_TRUE(GiveFileTo(foreign, 65534));
    EXPECT_EQ(ReleaseSettingsFault({foreign, "", ""}),
              "签名私钥文件属于其他用户（nobody (uid 65534)），请用当前用户自己的私钥：" + foreign);
  }
}

class SinceRelease : public JobFixture {
 protected:
  // The previous release as a copy of the tree, then the tree changed: one file changed, one
  // added, one removed; five left as they were.
  void MakeNextRelease() {
    // Copied before the edits below, so the previous release holds the unchanged tree.
    ASSERT_EQ(RunCommand("cp -a " + ShellQuote(source) + " " + ShellQuote(previous)), 0);
    WriteFile(source + "/readme.txt", "notes of the next release\n");
    WriteFile(source + "/sub/new.ini", "[new]\n");
    ASSERT_EQ(RunCommand("rm " + ShellQuote(source + "/empty.dat")), 0);
    window.Source = source;
    window.Archive = dir / "patch.z";
  }
  // Sorted so the comparison does not depend on the order of entries in the archive.
  std::vector<std::string> PackedPaths() {
    std::vector<std::string> paths;
    for (auto& item : ListWith7zz(dir / "patch.z")) paths.push_back(item["Path"]);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  const std::string previous = dir / "release-1.3";
};

TEST_F(SinceRelease, APatchHoldsWhatChangedAndTheOutcomeSaysWhatItLeftOut) {
  MakeNextRelease();
  // Against the folder, and against its manifest as pack --since reads one.
  TRelease release = WalkRelease(W(previous));
  HashRelease(W(previous), release);
  WriteFile(dir / "1.3.json", ManifestText(release));
  for (const std::string& since : {previous, dir / "1.3.json"}) {
    SCOPED_TRACE(since);
    window.SinceRelease = since;
    job.Click();
    // Warnings.front() runs only when the expectation fails, that is when Warnings is not empty.
    EXPECT_TRUE(window.Warnings.empty()) << window.Warnings.front();
    EXPECT_EQ(PackedPaths(), (std::vector<std::string>{"readme.txt", "sub/new.ini"}));
    EXPECT_TRUE(Contains(window.Outcome,
                         "与上一版本相比新增 1 个、改动 1 个文件，未改动的 5 个文件没有打包。"
                         "上一版本中的 1 个文件和 0 个文件夹已删除，补丁无法删除它们。"))
        << window.Outcome;
  }
  // Cleared, the whole folder again.
  window.SinceRelease.clear();
  job.Click();
  // The lambda runs only on failure and lists every packed path to show what was counted.
  EXPECT_EQ(PackedPaths().size(), 11u) << [&] {
    std::string all;
    for (const std::string& p : PackedPaths()) all += p + "\n";
    return all;
  }();
  EXPECT_FALSE(Contains(window.Outcome, "上一版本")) << window.Outcome;
}

TEST_F(SinceRelease, NothingChangedOrAnUnreadableReleaseWritesNothing) {
  MakeNextRelease();
  // Stands for a patch already published; each case then checks that a refused or empty job left
  // it byte for byte.
  WriteFile(dir / "patch.z", "the live patch");
  struct Case {
    std::string since;
    const char* outcome;
    bool box;
  };
  // box tells whether a warning is expected; comparing the source with itself warns of nothing and
  // only reports in the outcome that nothing changed.
  const Case cases[] = {
      {dir / "missing", "没有打包：无法与上一版本比较，补丁无法确定要打包哪些文件。", true},
      {source + "/readme.txt", "没有打包：无法与上一版本比较", true},  // no manifest
      {source, "没有打包：与上一版本相比没有新增或改动的文件，原来的压缩包（如果有）保持不变。", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since);
    window.Warnings.clear();
    window.SinceRelease = c.since;
    job.Click();
    EXPECT_TRUE(StartsWith(window.Outcome, c.outcome)) << window.Outcome;
    ASSERT_EQ(window.Warnings.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_TRUE(Contains(window.Warnings[0], ("上一版本：" + Shown(c.since)))) << window.Warnings[0];
    }
    EXPECT_TRUE(ReadFile(dir / "patch.z") == "the live patch");
    // After every refusal the window has to be back in its ready state: pack caption and inputs
    // enabled.
    EXPECT_EQ(window.Caption, kPackCaption);
    EXPECT_TRUE(window.InputsEnabled);
  }
}

}  // namespace

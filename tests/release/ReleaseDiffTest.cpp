// What a patch from one release to the next must carry: files added, changed (by content, never
// by time) and removed, and folders added and removed; against the previous release as a folder
// and as its manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ReleaseDiff.h"
#include "TestSupport.h"

namespace {

std::vector<std::string> Sorted(const std::vector<WideString>& paths) {
  std::vector<std::string> out;
  for (const WideString& p : paths) out.push_back(U8(p));
  std::sort(out.begin(), out.end());
  return out;
}

using Names = std::vector<std::string>;

class ReleaseDiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string folder : {"previous", "current"}) {
      MakeDirs(dir / (folder + "/kept"));
      WriteFile(dir / (folder + "/same.txt"), "same");
      WriteFile(dir / (folder + "/kept/inner.txt"), "inner");
    }
    MakeDirs(dir / "previous/old-only");
    MakeDirs(dir / "current/new-only/deeper");
    WriteFile(dir / "previous/grown.txt", "ab");
    WriteFile(dir / "current/grown.txt", "abc");
    WriteFile(dir / "previous/same-size.txt", "aaaa");
    WriteFile(dir / "current/same-size.txt", "bbbb");
    WriteFile(dir / "previous/gone.txt", "x");
    WriteFile(dir / "current/new.txt", "n");
    WriteFile(dir / "current/new-only/deeper/file.txt", "d");
    // The same bytes written at another time: unchanged.
    WriteFile(dir / "previous/touched.txt", "touched");
    WriteFile(dir / "current/touched.txt", "touched");
    const std::filesystem::path touched(dir / "current/touched.txt");
    std::filesystem::last_write_time(touched,
                                     std::filesystem::last_write_time(touched) + std::chrono::hours(48));
  }

  void ExpectTheChanges(const TReleaseDiff& diff) {
    EXPECT_EQ(Sorted(diff.Added), (Names{"new-only/deeper/file.txt", "new.txt"}));
    EXPECT_EQ(Sorted(diff.Changed), (Names{"grown.txt", "same-size.txt"}));
    EXPECT_EQ(Sorted(diff.Removed), (Names{"gone.txt"}));
    EXPECT_EQ(Sorted(diff.AddedFolders), (Names{"new-only", "new-only/deeper"}));
    EXPECT_EQ(Sorted(diff.RemovedFolders), (Names{"old-only"}));
    EXPECT_EQ(diff.UnchangedFiles, 3u);  // same.txt, kept/inner.txt, touched.txt
    EXPECT_FALSE(diff.Empty());
  }

  TempDir dir;
};

TEST_F(ReleaseDiffTest, AgainstThePreviousFolder) {
  TRelease previous = WalkRelease(W(dir / "previous"));
  TRelease current = WalkRelease(W(dir / "current"));
  ExpectTheChanges(DiffReleases(previous, W(dir / "previous"), current, W(dir / "current")));
}

// The previous release known only by its manifest: its hashes decide, its folder is gone.
TEST_F(ReleaseDiffTest, AgainstThePreviousManifest) {
  TRelease walked = WalkRelease(W(dir / "previous"));
  HashRelease(W(dir / "previous"), walked);
  TRelease previous = ParseManifest(ManifestText(walked));
  RunCommand("rm -rf " + ShellQuote(dir / "previous"));
  TRelease current = WalkRelease(W(dir / "current"));
  ExpectTheChanges(DiffReleases(previous, {}, current, W(dir / "current")));
}

TEST_F(ReleaseDiffTest, ARebuiltReleaseOfTheSameBytesCarriesNothing) {
  TRelease previous = WalkRelease(W(dir / "current"));
  TRelease current = WalkRelease(W(dir / "current"));
  const TReleaseDiff diff = DiffReleases(previous, W(dir / "current"), current, W(dir / "current"));
  EXPECT_TRUE(diff.Empty());
  EXPECT_TRUE(diff.Removed.empty());
  EXPECT_TRUE(diff.RemovedFolders.empty());
  EXPECT_EQ(diff.UnchangedFiles, current.Files.size());
}

}  // namespace

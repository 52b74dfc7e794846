// A release's manifest: what is written reads back the same, and a manifest damaged or made to
// reach outside its folder is refused saying why.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "NativeNames.h"
#include "ReleaseManifest.h"
#include "TestSupport.h"

namespace {

// Both hashes are 64 lowercase hex characters. The refusal test shows that uppercase or 63
// characters is refused.
const std::string kHashA(64, 'a');
const std::string kHashB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The sample covers a size above 32 bits, a zero size, non-ASCII paths, kBackslashInName,
// kF05CInName, a quote and a space, and a folder ("empty") that holds no file.
TRelease SampleRelease() {
  TRelease release;
  release.Files = {
      {u"bin/game.exe", 123456789012, 0, kHashA},
      {u"data/中文/文件.pak", 0, 0, kHashB},
      {std::u16string(u"odd/back") + platform::kBackslashInName + u"slash", 5, 0, kHashA},
      {std::u16string(u"odd/private") + platform::kF05CInName, 6, 0, kHashB},
      {u"quote\"and space.txt", 7, 0, kHashA},
  };
  // The folders are given in sorted order because the reader returns them sorted, which lets the
  // comparison below hold.
  release.Folders = {u"bin", u"data", u"data/中文", u"empty", u"odd"};
  return release;
}

TEST(ReleaseManifestTest, ReadsBackWhatWasWritten) {
  const TRelease written = SampleRelease();
  const TRelease read = ParseManifest(ManifestText(written));
  ASSERT_EQ(read.Files.size(), written.Files.size());
  for (size_t i = 0; i < read.Files.size(); ++i) {
    SCOPED_TRACE(U8(written.Files[i].Path));
    // Only Path, Size and Sha256 are compared; the third field of each entry is not checked.
    EXPECT_EQ(read.Files[i].Path, written.Files[i].Path);
    EXPECT_EQ(read.Files[i].Size, written.Files[i].Size);
    EXPECT_EQ(read.Files[i].Sha256, written.Files[i].Sha256);
  }
  EXPECT_EQ(read.Folders, written.Folders);
  // An empty release too.
  const TRelease empty = ParseManifest(ManifestText(TRelease{}));
  EXPECT_TRUE(empty.Files.empty());
  EXPECT_TRUE(empty.Folders.empty());
}

// Unknown members are ignored even when null or nested. Files come back sorted by path: "z/b",
// given first, is read second. Folders are sorted too, so ["z", "y"] reads as y, z.
TEST(ReleaseManifestTest, OrderAndUnknownMembersDoNotMatter) {
  const TRelease read = ParseManifest(R"({"folders": ["z", "y"], "extra": {"x": [1, 2]},
      "files": [{"sha256": ")" + kHashB +
                                      R"(", "size": 2, "path": "z/b", "note": null},
                {"path": "a", "size": 1, "sha256": ")" +
                                      kHashA + R"("}],
      "hash": "sha256", "version": 1, "format": "patchpacker-manifest"})");
  ASSERT_EQ(read.Files.size(), 2u);
  EXPECT_EQ(read.Files[0].Path, u"a");
  EXPECT_EQ(read.Files[1].Path, u"z/b");
  EXPECT_EQ(read.Files[1].Size, 2);
  EXPECT_EQ(read.Folders, (std::vector<WideString>{u"y", u"z"}));
}

// A good manifest of one file and one folder, damaged one way per case.
TEST(ReleaseManifestTest, RefusesADamagedManifestSayingWhy) {
  TRelease one;
  one.Files = {{u"dir/file.bin", 10, 0, kHashA}};
  one.Folders = {u"dir"};
  const std::string good = ManifestText(one);
  ASSERT_NO_THROW(ParseManifest(good));
  // Only the first occurrence is replaced. If the text is absent, a failure is recorded and the
  // good manifest is returned, so that case then also fails as "accepted".
  auto replaced = [&](const std::string& from, const std::string& to) {
    const size_t at = good.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? good : std::string(good).replace(at, from.size(), to);
  };
  // The "\n    \"dir\"" pattern depends on ManifestText putting each folder on its own line with
  // four spaces of indent, which singles out the folders entry. A quoted "1" as the version is
  // reported as -1. Turning files into an object with the old array under "x" counts as files
  // missing. A path that equals a folder's path is refused as listed twice.
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {good.substr(0, good.size() / 2), "not JSON"},
      {"", "not JSON"},
      {good + "{}", "not JSON"},
      {replaced("patchpacker-manifest", "other-manifest"), "not a patchpacker manifest"},
      {replaced("\"version\": 1", "\"version\": 2"), "version 2 is not supported"},
      {replaced("\"version\": 1", "\"version\": \"1\""), "version -1 is not supported"},
      {replaced("\"sha256\",", "\"md5\","), "unknown hash"},
      {replaced("\"folders\"", "\"directories\""), "files or folders missing"},
      {replaced("\"files\": [", "\"files\": {\"a\": 1}, \"x\": ["), "files or folders missing"},
      {replaced("\"dir/file.bin\"", "\"../file.bin\""), "a file's path leaves the folder: \"../file.bin\""},
      {replaced("\"dir/file.bin\"", "\"dir/./file.bin\""), "leaves the folder"},
      {replaced("\"dir/file.bin\"", "\"dir//file.bin\""), "leaves the folder"},
      {replaced("\"dir/file.bin\"", "\"dir/nul\\u0000\""), "leaves the folder: \"dir/nul\\u0000\""},
      {replaced("\"dir/file.bin\"", "\"/etc/passwd\""), "a file's path is empty or absolute"},
      {replaced("\"dir/file.bin\"", "\"\""), "empty or absolute"},
      {replaced("\"dir/file.bin\"", "17"), "empty or absolute"},
      {replaced("\n    \"dir\"", "\n    \"..\""), "a folder's path leaves the folder"},
      {replaced("\n    \"dir\"", "\n    3"), "a folder's path is not a string"},
      {replaced("\"size\": 10", "\"size\": -1"), "bad size or hash for \"dir/file.bin\""},
      {replaced("\"size\": 10", "\"size\": 1.5"), "bad size or hash"},
      {replaced("\"size\": 10", "\"size\": 1e300"), "bad size or hash"},
      {replaced("\"size\": 10", "\"size\": \"10\""), "bad size or hash"},
      {replaced(kHashA, kHashA.substr(1)), "bad size or hash"},
      {replaced(kHashA, std::string(64, 'A')), "bad size or hash"},
      {replaced("\"files\": [\n", "\"files\": [\n    7,\n"), "a file's entry is not an object"},
      {replaced("\n    \"dir\"", "\n    \"dir/file.bin\""), "path listed twice: \"dir/file.bin\""},
      {replaced("\n    \"dir\"", "\n    \"dir\", \"dir\""), "path listed twice: \"dir\""},
  };
  // Only TReleaseError is caught, so any other exception fails the test. The message must contain
  // the expected text, but it may say more.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseManifest(c.text);
      ADD_FAILURE() << "accepted; expected: " << c.says;
    } catch (const TReleaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(ReleaseManifestTest, ReadsOnlyARegularFileOfBoundedSize) {
  TempDir dir;
  WriteFile(dir / "manifest.json", ManifestText(SampleRelease()));
  EXPECT_EQ(ParseManifest(ReadManifestFile(W(dir / "manifest.json"))).Files.size(), 5u);
  EXPECT_THROW(ReadManifestFile(W(dir / "missing.json")), TReleaseError);
  // A folder is refused, not only a missing path.
  EXPECT_THROW(ReadManifestFile(W(dir.Path())), TReleaseError);
  // One byte over the bound (a sparse file): refused before it is read.
  WriteFile(dir / "large.json", "{");
  // resize_file extends the one-byte file to kMaxManifestBytes + 1 without writing data. Refusing
  // it therefore shows that the size is checked before the content is read.
  std::filesystem::resize_file(std::filesystem::u8path(dir / "large.json"), kMaxManifestBytes + 1);
  try {
    ReadManifestFile(W(dir / "large.json"));
    ADD_FAILURE() << "a manifest over the bound was read";
  } catch (const TReleaseError& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
}

}  // namespace

// The component on Windows with the real 7z.dll carried in this program: a folder with Chinese
// names packs, lists and tests, and the archive's items are what the folder holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "SevenZip.h"

namespace {

namespace fs = std::filesystem;

// On Windows wchar_t is a UTF-16 unit, so copying unit by unit gives the same UTF-16 text.
WideString Wide(const fs::path& path) {
  const std::wstring text = path.wstring();
  return WideString(text.begin(), text.end());
}

class WindowsComponent : public testing::Test {
 protected:
  // The folder is named after the test, and removing it first clears what an interrupted run left
  // behind.
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    FRoot = fs::temp_directory_path() / (std::string("patchpacker-") + info->name());
    fs::remove_all(FRoot);
    fs::create_directories(FRoot / "source" / L"中文目录");
    fs::create_directories(FRoot / "source" / "sub" / "deeper");
    // The \r\n stays two bytes, so readme.txt lists as 9. 说明 is two three-byte UTF-8 characters,
    // so its file lists as 6.
    Write(FRoot / "source" / "readme.txt", "read me\r\n");
    Write(FRoot / "source" / "empty.dat", "");
    Write(FRoot / "source" / L"中文目录" / L"补丁说明.txt", "说明");
    Write(FRoot / "source" / "sub" / "deeper" / "data.bin", std::string(100000, 'x'));
  }
  void TearDown() override { fs::remove_all(FRoot); }

  // Binary mode keeps the bytes exactly, with no newline translation.
  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }

  // The recursive wildcard collects the whole source tree, and AddRootDir is cut from each name,
  // so items are stored relative to source.
  int32_t Pack(TSevenZip& zip, const fs::path& archive) {
    zip.LZMACompressType = TCompressType::LZMA;
    zip.LZMACompressStrength = TCompressStrength::MAXIMUM;
    zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
    zip.VerifyBeforePublish = true;
    zip.SZFileName = Wide(archive);
    zip.AddRootDir = Wide(FRoot / "source");
    zip.FileList.Clear();
    zip.FileList.Add(Wide(FRoot / "source") + u"\\*.*");
    return zip.Add();
  }

  fs::path FRoot;
};

TEST_F(WindowsComponent, AFolderWithChineseNamesPacksListsAndTests) {
  TSevenZip zip(nullptr);
  std::string messages;
  zip.OnMessage = [&](TObject*, int code, const std::string& text, const WideString& file) {
    messages += std::to_string(code) + " " + text + ": " + TSevenZip::PathToSystem(file) + "\n";
  };
  const fs::path archive = FRoot / L"补丁.z";
  ASSERT_EQ(Pack(zip, archive), 0) << messages;
  ASSERT_TRUE(fs::exists(archive));

  std::map<WideString, int64_t> listed;
  zip.OnListfile = [&](TObject*, const WideString& name, int64_t, int64_t size, int64_t, int64_t, int64_t,
                       const WideString&, double) { listed[name] = size; };
  zip.SZFileName = Wide(archive);
  ASSERT_GE(zip.List(), 0) << messages;
  // Folders are listed with size 0, and nested names use backslashes.
  const std::map<WideString, int64_t> expected = {
      {u"readme.txt", 9},
      {u"empty.dat", 0},
      {u"中文目录", 0},
      {u"中文目录\\补丁说明.txt", 6},
      {u"sub", 0},
      {u"sub\\deeper", 0},
      {u"sub\\deeper\\data.bin", 100000},
  };
  EXPECT_EQ(listed, expected);
  // Test returns the number of items it checked, folders included, so it must match all seven
  // listed entries.
  EXPECT_EQ(zip.Test(), int32_t(expected.size())) << messages;
}

}  // namespace

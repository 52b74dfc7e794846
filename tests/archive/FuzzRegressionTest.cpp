// Every input of the fuzz corpus and every input that once made List fail badly is listed again:
// List must return a count or -1 and leave the component usable.
#include <dirent.h>
#include <gtest/gtest.h>

#include "SevenZip.h"
#include "TestSupport.h"

namespace {

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (struct dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') files.push_back(folder + "/" + e->d_name);
    ::closedir(d);
  }
  return files;
}

TEST(FuzzRegression, ListAnswersEveryKeptInputCleanly) {
  TempDir dir;
  TSevenZip zip(nullptr);
  const char* const names[] = {"/fuzz.z", "/fuzz.exe", "/fuzz.z.001"};
  std::vector<std::string> inputs = FilesIn(FUZZ_DIR "/corpus");
  for (const std::string& f : FilesIn(FUZZ_DIR "/regressions")) inputs.push_back(f);
  ASSERT_FALSE(inputs.empty());
  int listed = 0;
  for (const std::string& input : inputs) {
    std::string bytes = ReadFile(input);
    std::string path = dir.Path() + names[bytes.empty() ? 0 : uint8_t(bytes[0]) % 3];
    WriteFile(path, bytes.empty() ? "" : bytes.substr(1));
    zip.SZFileName = W(path);
    int32_t result = zip.List();
    EXPECT_GE(result, -1) << input;
    EXPECT_EQ(result == -1, zip.NumberOfFiles == -1) << input;
    EXPECT_FALSE(zip.CancelRequested) << input;
    if (result >= 0) ++listed;
    ::unlink(path.c_str());
  }
  // The corpus keeps good archives too: a List that failed on everything would not pass.
  EXPECT_GE(listed, 3);
}

}  // namespace

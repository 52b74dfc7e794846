#include <gtest/gtest.h>
#include <unistd.h>

#include "FileGathering.h"
#include "Messages.h"
#include "NativeNames.h"
#include "SevenZip.h"
#include "SevenZipContext.h"
#include "TestSupport.h"
#include "UpdateCallback.h"

namespace {

class Gathering : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(dir / "data/sub");
    WriteFile(dir / "data/A.TXT", "1");
    WriteFile(dir / "data/noext", "22");
    WriteFile(dir / "data/c.manifest", "333");
    WriteFile(dir / "data/sub/d.txt", "4444");
    base = W(dir.Path());
  }
  // Gathers the file patterns (written with "\" after the temporary folder) and returns the
  // stored names with the temporary folder cut off.
  std::vector<std::string> Gather(std::vector<std::string> patterns) {
    ComPtr<TMyArchiveUpdateCallback> table(TMyArchiveUpdateCallback::Create(&context));
    TFileGatherer gatherer(context, *table);
    zip.FileList.Clear();
    for (auto& s : patterns) zip.FileList.Add(base + W(s));
    gatherer.GatherFileList();
    total = gatherer.TotalSize;
    std::vector<std::string> names;
    for (auto& n : table->FNames)
      names.push_back(U8(n.substr(0, base.size()) == base ? n.substr(base.size()) : n));
    std::sort(names.begin(), names.end());
    return names;
  }
  using Names = std::vector<std::string>;
  TempDir dir;
  WideString base;
  TSevenZip zip{nullptr};
  TSevenZipContext context{zip};
  int64_t total = 0;
};

TEST_F(Gathering, MasksSelectFilesByExactExtensionAndNeverFolders) {
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.AddRootDir = base + u"\\data";
  struct Case {
    const char* pattern;
    Names expected;
  };
  const Case cases[] = {
      {"\\data\\*.*",
       {"\\data\\A.TXT", "\\data\\c.manifest", "\\data\\noext", "\\data\\sub", "\\data\\sub\\d.txt"}},
      {"\\data\\*.txt", {"\\data\\sub", "\\data\\sub\\d.txt"}},
      {"\\data\\*.TXT", {"\\data\\A.TXT", "\\data\\sub"}},
      {"\\data\\*", {"\\data\\noext", "\\data\\sub"}},
      {"\\data\\*.manifest", {"\\data\\sub"}},  // the mask is cut to ".manifes"
      {"\\data\\ab*.txt", {"\\data\\sub"}},     // names starting with "ab": none here
      {"\\data\\A.TXT", {"\\data\\A.TXT"}},     // no "*": the path itself
      {"\\data\\sub", {"\\data\\sub"}},         // a folder named without "*" is one item
      {"\\data\\missing", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Gather({c.pattern}), c.expected) << c.pattern;
}

TEST_F(Gathering, SpecificationFolderIsShortenedByTheRootLength) {
  zip.AddOptions = AddOpts{};
  // The packing job's case: the root is the folder itself, which then gives no item.
  zip.AddRootDir = base + u"\\data";
  EXPECT_EQ(Gather({"\\data\\*.txt"}), Names{"\\data\\sub"});
  // A root that is a proper ancestor without a trailing separator keeps a leading one.
  zip.AddRootDir = base;
  ComPtr<TMyArchiveUpdateCallback> table(TMyArchiveUpdateCallback::Create(&context));
  TFileGatherer gatherer(context, *table);
  gatherer.AddSpecDirectory(base + u"\\data\\");
  ASSERT_EQ(table->FNames.size(), 100u);
  EXPECT_EQ(gatherer.ItemCount, 1u);
  EXPECT_EQ(table->FNames[0], u"\\data");
  // Without a root the path goes from the top folder: only the leading separator is cut.
  zip.AddRootDir.clear();
  TFileGatherer noRoot(context, *table);
  noRoot.AddSpecDirectory(base + u"\\data\\");
  EXPECT_EQ(table->FNames[0], base.substr(1) + u"\\data");
}

TEST_F(Gathering, OptionsDecideWhetherFoldersAreStoredAndEntered) {
  zip.AddRootDir = base + u"\\data";
  zip.AddOptions = AddOpts{};
  EXPECT_EQ(Gather({"\\data\\*.*"}),
            (Names{"\\data\\A.TXT", "\\data\\c.manifest", "\\data\\noext", "\\data\\sub"}));
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs, AddOptsEnum::AddStoreOnlyFilename};
  EXPECT_EQ(Gather({"\\data\\*.*"}),
            (Names{"\\data\\A.TXT", "\\data\\c.manifest", "\\data\\noext", "\\data\\sub\\d.txt"}));
  EXPECT_EQ(total, 1 + 2 + 3 + 4);
}

TEST_F(Gathering, OrderIsDepthFirstWithEachFolderBeforeItsContents) {
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.AddRootDir = base;
  ComPtr<TMyArchiveUpdateCallback> table(TMyArchiveUpdateCallback::Create(&context));
  TFileGatherer gatherer(context, *table);
  zip.FileList.Clear();
  zip.FileList.Add(base + u"\\data\\*.*");
  zip.FileList.Add(base + u"\\data\\A.TXT");  // a file reached twice is stored twice
  gatherer.GatherFileList();
  auto& names = table->FNames;
  ASSERT_EQ(names.size(), 7u);
  EXPECT_EQ(names[0], u"\\data");
  auto sub = std::find(names.begin(), names.end(), base + u"\\data\\sub");
  ASSERT_NE(sub, names.end());
  EXPECT_EQ(*(sub + 1), base + u"\\data\\sub\\d.txt");
  EXPECT_EQ(names.back(), base + u"\\data\\A.TXT");
}

TEST_F(Gathering, TableGrowsInStepsOfAHundredAndIsCutToItsLength) {
  ComPtr<TMyArchiveUpdateCallback> table(TMyArchiveUpdateCallback::Create(&context));
  TFileGatherer gatherer(context, *table);
  for (int i = 0; i < 250; ++i) gatherer.AppendUpdateItem(u"x", FILETIME{}, 0x20, 2);
  EXPECT_EQ(gatherer.ItemCapacity, 300u);
  EXPECT_EQ(table->FNames.size(), 300u);
  gatherer.TrimTable();
  EXPECT_EQ(gatherer.ItemCapacity, 250u);
  EXPECT_EQ(table->FSizes.size(), 250u);
  EXPECT_EQ(gatherer.TotalSize, 500);
}

TEST_F(Gathering, HugeFilesKeepTheirFullSize) {
  const int64_t five = 5ll << 30;
#ifdef _WIN32
  ASSERT_EQ(RunCommand("truncate -s " + std::to_string(five) + " " + ShellQuote(dir / "data/sub/d.txt")), 0);
#else
  ASSERT_EQ(::truncate((dir / "data/sub/d.txt").c_str(), five), 0);  // sparse
#endif
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  Gather({"\\data\\sub\\*.*"});
  EXPECT_EQ(total, five);
}

TEST_F(Gathering, AFolderReachedAgainThroughALinkFailsNamingIt) {
  struct Case {
    const char* link;
    const char* target;
  };
  const Case cases[] = {
      {"data/sub/up", ".."},       // a loop back to data
      {"data/noext.link", "sub"},  // a second way into sub
  };
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.AddRootDir = base + u"\\data";
  for (const Case& c : cases) {
#ifdef _WIN32
    // wine makes no links: made on the Linux side, wine shows one as the folder it leads to.
    ASSERT_EQ(RunCommand("ln -s " + ShellQuote(c.target) + " " + ShellQuote(dir / c.link)), 0);
#else
    ASSERT_EQ(::symlink(c.target, (dir / c.link).c_str()), 0);
#endif
    ComPtr<TMyArchiveUpdateCallback> table(TMyArchiveUpdateCallback::Create(&context));
    TFileGatherer gatherer(context, *table);
    zip.FileList.Clear();
    zip.FileList.Add(base + u"\\data\\*.*");
    gatherer.GatherFileList();
    EXPECT_EQ(gatherer.FailCode, kErrFolderRevisited) << c.link;
    // Whichever way the walk meets first, the name is the link or the folder it leads to again.
    const std::string failed = Slashes(platform::NativePath(gatherer.FailName));
    EXPECT_TRUE(failed == dir / c.link || failed == dir / "data/sub") << failed;
#ifdef _WIN32
    ASSERT_EQ(RunCommand("rm " + ShellQuote(dir / c.link)), 0);  // wine shows the link as a folder
#else
    ::unlink((dir / c.link).c_str());
#endif
  }
}

TEST_F(Gathering, NamesALauncherOnWindowsCannotExtractFailTheWalkNamingThem) {
  // The fixture's folder holds A.TXT, noext, c.manifest and sub/d.txt; each case adds one entry.
  struct Case {
    const char* added;  // under data/; a trailing "/" makes a folder
    int code;           // 0: packs
  };
  const Case cases[] = {
      {"CON", kErrNameNotForWindows},
      {"nul.txt", kErrNameNotForWindows},
      {"Com1.ini", kErrNameNotForWindows},
      {"lpt9", kErrNameNotForWindows},
      {"aux .log", kErrNameNotForWindows},
      {"COM¹", kErrNameNotForWindows},  // superscript digits name the same devices
      {"com².txt", kErrNameNotForWindows},
      {"LPT³.log", kErrNameNotForWindows},
      {"sub/trailing.", kErrNameNotForWindows},
      {"trailing ", kErrNameNotForWindows},
      {"dots./", kErrNameNotForWindows},
      {"a.txt", kErrCaseTwins},
      {"SUB/", kErrCaseTwins},
      {"sub/D.TXT", kErrCaseTwins},
      {"ÀB", 0},  // a twin only with "àb", which is not here
      {"CONSOLE", 0},
      {"COM0", 0},
      {"LPT10", 0},
      {"COM⁴", 0},  // only one, two and three have superscripts that Windows takes for digits
      {"con_x", 0},
      {".hidden", 0},
  };
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.AddRootDir = base + u"\\data";
  for (const Case& c : cases) {
    std::string added = c.added;
    const bool folder = added.back() == '/';
    if (folder) added.pop_back();
    const std::string path = dir / ("data/" + added);
#ifdef _WIN32
    // Windows' own calls cannot make a device's name: the Linux side makes it.
    ASSERT_EQ(RunCommand(folder ? "mkdir " + ShellQuote(path) : "printf x >" + ShellQuote(path)), 0);
#else
    folder ? MakeDirs(path) : WriteFile(path, "x");
#endif
    ComPtr<TMyArchiveUpdateCallback> table(TMyArchiveUpdateCallback::Create(&context));
    TFileGatherer gatherer(context, *table);
    zip.FileList.Clear();
    zip.FileList.Add(base + u"\\data\\*.*");
    gatherer.GatherFileList();
    EXPECT_EQ(gatherer.FailCode, c.code) << c.added;
    // Of two twins, the name is the one the walk met second: either, as the listing orders them.
    auto lower = [](std::string text) {
      for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      return text;
    };
    if (c.code != 0) {
      EXPECT_EQ(lower(Slashes(platform::NativePath(gatherer.FailName))), lower(path)) << c.added;
    }
    ASSERT_EQ(RunCommand("rm -r " + ShellQuote(path)), 0);
  }
}

TEST_F(Gathering, CancelEndsTheWalk) {
  for (int i = 0; i < 50; ++i) WriteFile(dir / ("data/f" + std::to_string(i)), "");
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.Cancel();
  // Each folder's walk stops after its first entry, whichever the system returns first: one
  // entry of data, and, when that is sub, one of sub (the item of the folder named in FileList
  // itself comes before the walk).
  Names walked;
  for (const std::string& n : Gather({"\\data\\*.*"}))
    if (n.rfind("\\data\\", 0) == 0) walked.push_back(n);
  ASSERT_FALSE(walked.empty());
  if (walked.front() == "\\data\\sub") {
    EXPECT_EQ(walked, (Names{"\\data\\sub", "\\data\\sub\\d.txt"}));
  } else {
    EXPECT_EQ(walked.size(), 1u) << walked.front();
  }
}

}  // namespace

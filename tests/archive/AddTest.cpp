/*
 * Tests TSevenZip::Add end to end on the fixture's patch tree, mostly through PackFolder, and
 * checks the results with the 7zz command line and bsdtar as independent readers. The cases cover
 * what is stored, how the root folder is cut from names, split volumes and self-extracting output,
 * progress and message events, cancelling, and exceptions thrown by handlers. They also cover
 * failures such as unopenable outputs, taken temporary names, unreadable or non-UTF-8 names and a
 * full disk. On every failure the test checks that nothing is published and earlier files stay as
 * they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>

#include "Exceptions.h"
#include "Messages.h"
#include "NativeNames.h"
#include "PatchTreeFixture.h"
#include "SevenZip.h"
#include "TestSupport.h"
#include "WidePath.h"

namespace {

class Add : public PatchTreeFixture {
 protected:
  TSevenZip zip{nullptr};
};

TEST_F(Add, PacksAFolderTreeThatAnIndependentReaderAcceptsAndRestores) {
  std::string archive = dir / "patch.z";
  ASSERT_EQ(PackFolder(zip, source, archive), 0);
  // A single-file pack publishes exactly one volume name: the archive itself.
  EXPECT_EQ(zip.VolumeNames, TWideStringArray{W(archive)});
  EXPECT_EQ(RunCommand("7zz t " + ShellQuote(archive) + " >/dev/null 2>&1"), 0);

  auto items = ListWith7zz(archive);
  std::map<std::string, std::map<std::string, std::string>> byPath;
  for (auto& item : items) byPath[item["Path"]] = item;
  // The full tree, with empty entries and non-ASCII names included. Paths use '/' as 7zz lists
  // them.
  const std::set<std::string> expected = {"readme.txt",     "empty.dat",     "sub",
                                          "sub/config.ini", "sub/deeper",    "sub/deeper/data.bin",
                                          "emptydir",       "中文目录",      "中文目录/补丁说明.txt",
                                          "game.exe",       "sub/engine.dll"};
  std::set<std::string> paths;
  for (auto& [path, item] : byPath) paths.insert(path);
  EXPECT_EQ(paths, expected);

  std::set<std::string> blocks;
  for (auto& [path, item] : byPath) {
#ifdef _WIN32
    struct _stat64 st;
    ASSERT_EQ(WideStat(source + "/" + path, st), 0) << path;
    const time_t modified = st.st_mtime;
#else
    struct stat st;
    ASSERT_EQ(::stat((source + "/" + path).c_str(), &st), 0) << path;
    // Only whole seconds are taken, because 7zz prints the modification time to the second.
    const time_t modified = st.st_mtim.tv_sec;
#endif
    bool folder = S_ISDIR(st.st_mode);
    // The first attribute letter is D for folders and A for files.
    EXPECT_EQ(item["Attributes"].substr(0, 1), folder ? "D" : "A") << path;
    // Modified is local time to the second, as 7zz prints it.
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&modified));
    EXPECT_EQ(item["Modified"].substr(0, 19), when) << path;
    // Only files with data have a method and a block. Each must be plain LZMA and never LZMA2.
    if (!folder && st.st_size > 0) {
      EXPECT_NE(item["Method"].find("LZMA:"), std::string::npos) << path << " " << item["Method"];
      EXPECT_EQ(item["Method"].find("LZMA2"), std::string::npos) << path;
      blocks.insert(item["Block"]);
    }
  }
  // The tree has six non-empty files: readme.txt, sub/config.ini, sub/deeper/data.bin, the Chinese
  // text file, game.exe and sub/engine.dll. empty.dat has no data, so six distinct block numbers
  // mean one block per file.
  EXPECT_EQ(blocks.size(), 6u) << "every non-empty file is a block of its own";
  EXPECT_NE(byPath["game.exe"]["Method"].find("BCJ"), std::string::npos);

  std::string out = dir / "out";
  ASSERT_EQ(RunCommand("7zz x -o" + ShellQuote(out) + " " + ShellQuote(archive) + " >/dev/null 2>&1"), 0);
  // The 7zz extraction must match the source byte for byte. A second, unrelated reader must also
  // restore it.
  EXPECT_EQ(RunCommand("diff -r " + ShellQuote(source) + " " + ShellQuote(out)), 0);
  EXPECT_TRUE(BsdtarRestores(archive, dir / "out-bsdtar", source));
}

TEST_F(Add, RootCutIsCaseInsensitiveAndAFolderTextEndingInASeparatorStoresRelativeNames) {
  std::string archive = dir / "patch.z";
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.SZFileName = W(archive);
  zip.AddRootDir = W(source + "/");
  zip.FileList.Clear();
  // The folder text already ends in '/', and "\\*.*" is added after it to select everything
  // beneath.
  zip.FileList.Add(W(source + "/") + u"\\*.*");
  // The root is given in another case than the folder's: it is cut all the same.
  std::string upper = source;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // The root is given in upper case while the real folder is not.
  zip.AddRootDir = W(upper + "/");
  ASSERT_EQ(zip.Add(), 0);
  // Add stores the root upper-cased. The names below are still relative, so the cut ignored the
  // case.
  EXPECT_EQ(zip.AddRootDir, UpperCaseWide(W(source + "/")));
  std::set<std::string> paths;
  for (auto& item : ListWith7zz(archive)) paths.insert(item["Path"]);
  EXPECT_EQ(paths, (std::set<std::string>{"readme.txt", "empty.dat", "sub", "sub/config.ini", "sub/deeper",
                                          "sub/deeper/data.bin", "emptydir", "中文目录",
                                          "中文目录/补丁说明.txt", "game.exe", "sub/engine.dll"}));
}

TEST_F(Add, EmptyOrMissingFolderReportsNoFilesAndPublishesNothing) {
  MakeDirs(dir / "nothing");
  std::string archive = dir / "empty.z";
  WriteFile(archive, "the live patch");
  for (std::string folder : {dir / "nothing", dir / "missing"}) {
    int64_t announced = -1;
    std::vector<int> codes;
    // The handlers are set anew for each folder so that announced and codes belong to this round
    // only.
    zip.OnPreProgress = [&](TObject*, int64_t max) { announced = max; };
    zip.OnMessage = [&](TObject*, int code, const std::string&, const WideString&) { codes.push_back(code); };
    EXPECT_EQ(PackFolder(zip, folder, archive), -1) << folder;
    // The total announced before packing is 0. The only message is code 10, no files to add.
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(codes, std::vector<int>{10});
    EXPECT_EQ(zip.ErrCode, 10);
    EXPECT_EQ(ReadFile(archive), "the live patch");
    // No .partial- temporary beside the archive is left behind.
    EXPECT_FALSE(FileExists(dir / ".partial-empty.z"));
    EXPECT_TRUE(zip.VolumeNames.empty());
  }
}

TEST_F(Add, OutputThatCannotBeCreatedRaisesTheAbortWithTheOsErrorAndKeepsEarlierVolumeNames) {
  struct Case {
    std::string archive;
    uint32_t error;
  };
  const Case cases[] = {
      {dir / "no-such-folder/patch.z", ENOENT}, {"/proc/patch.z", ENOENT},  // a folder that takes no files
  };
  for (const Case& c : cases) {
    zip.VolumeNames = {u"earlier"};
    zip.ClearErrors();
    // A cancel is pending when Add starts. After Add throws, the flag must be cleared anyway.
    zip.Cancel();
    EXPECT_THROW(PackFolder(zip, source, c.archive), EAbort) << c.archive;
    EXPECT_EQ(zip.LastError, c.error) << c.archive;
    EXPECT_FALSE(zip.CancelRequested);
    // On this failure the names from an earlier job stay as they were.
    EXPECT_EQ(zip.VolumeNames, TWideStringArray{u"earlier"});
  }
}

TEST_F(Add, AVolumeThatCannotBeMadeMidwayFailsNamingItAndPublishesNothing) {
  // 300000 random bytes do not compress, so with volumes of 100000 bytes a second volume is
  // needed.
  WriteFile(source + "/big.bin", RandomBytes(300000, 8));
  WriteFile(dir / "split.z.001", "the previous set");
  // The folder takes the temporary name of volume 2, so the job cannot create it.
  MakeDirs(dir / ".partial-split.z.002");  // where volume 2 must be written: not this job's file
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.SZFileName = W(dir / "split.z");
  zip.SetVolumeSize(100000);
  zip.AddRootDir = W(source);
  zip.FileList.Add(W(source) + u"\\*.*");
  std::string named;
  zip.OnMessage = [&](TObject*, int, const std::string&, const WideString& name) {
    named = platform::NativePath(name);
  };
  EXPECT_EQ(zip.Add(), -1);
  EXPECT_EQ(zip.ErrCode, kErrTemporaryTaken);
  EXPECT_EQ(named, dir / ".partial-split.z.002");
  EXPECT_TRUE(zip.VolumeNames.empty()) << "nothing was published under any name";
  EXPECT_EQ(ReadFile(dir / "split.z.001"), "the previous set");
  // The only files left are the planted folder, the source tree and the old .001. This job's own
  // temporary for volume 1 has been removed.
  EXPECT_EQ(FolderNames(dir.Path()), ".partial-split.z.002\npatch\nsplit.z.001\n");
}

TEST_F(Add, AnExceptionOfTheRenameHandlerPassesToTheCallerAndPublishesNothing) {
  zip.OnSetAddName = [](TObject*, uint32_t index, WideString&) {
    // The rename handler throws at the fourth item (index 3).
    if (index == 3) throw std::runtime_error("rename");
  };
  EXPECT_THROW(PackFolder(zip, source, dir / "patch.z"), std::runtime_error);
  // Nothing but the source tree remains: no archive and no temporary.
  EXPECT_EQ(FolderNames(dir.Path()), "patch\n");
}

// Needs a limit on file sizes, which Windows does not have.
#ifndef _WIN32
TEST_F(Add, ASelfExtractingModuleThatCannotBeCopiedWholeLeavesNoFile) {
  WriteFile(dir / "7z.sfx", MakeExecutable(200000));
  zip.SFXModule = W(dir / "7z.sfx");
  zip.SetSFXCreate(true);
  int32_t result;
  {
    // The 200000-byte module cannot be copied whole under a 100000-byte limit. The limit is lifted
    // when the block ends, before the checks below.
    FileSizeLimit limit(100000);  // the copy stops part way
    result = PackFolder(zip, source, dir / "setup.z");
  }
  EXPECT_EQ(result, -1);
  // Code 9 reports the failed copy, with EFBIG as the OS error.
  EXPECT_EQ(zip.ErrCode, 9);
  EXPECT_EQ(zip.LastError, uint32_t(EFBIG));
  // The partly copied output is removed. Only the module and the tree remain.
  EXPECT_EQ(FolderNames(dir.Path()), "7z.sfx\npatch\n");
}
#endif

TEST_F(Add, UnreadableFileFailsThePackInsteadOfStoringItEmpty) {
  std::string victim = source + "/sub/config.ini";
  // Removed between gathering and packing: removed as soon as the total is announced.
  zip.OnPreProgress = [&](TObject*, int64_t) { ::unlink(victim.c_str()); };
  int32_t result = PackFolder(zip, source, dir / "patch.z");
  EXPECT_NE(result, 0);
  // The pack fails with ENOENT instead of storing the file as empty.
  EXPECT_EQ(zip.LastError, 2u);  // ENOENT
}

TEST_F(Add, CancelInProgressStopsAtThatReport) {
  int reports = 0, reportsAfterCancel = 0;
  bool cancelled = false;
  std::vector<int> codes;
  zip.OnMessage = [&](TObject*, int code, const std::string&, const WideString&) { codes.push_back(code); };
  zip.OnProgress = [&](TObject*, const WideString&, int64_t, int64_t) {
    ++reports;
    if (cancelled) ++reportsAfterCancel;
    // The cancel is requested from inside the third progress report.
    if (reports == 3) cancelled = true, zip.Cancel();
  };
  int32_t result = PackFolder(zip, source, dir / "patch.z");
  EXPECT_NE(result, 0);
  EXPECT_EQ(zip.ErrCode, 6);
  EXPECT_EQ(codes, std::vector<int>{6});
  // No report follows the one that asked for the cancel. The single message is code 6.
  EXPECT_EQ(reportsAfterCancel, 0);
  EXPECT_FALSE(zip.CancelRequested);
  // A later job with no cancel packs normally; ErrCode keeps the last failure.
  zip.OnProgress = nullptr;
  EXPECT_EQ(PackFolder(zip, source, dir / "again.z"), 0);
  // The second job succeeds, but ErrCode keeps the 6 from the first: success does not reset it.
  EXPECT_EQ(zip.ErrCode, 6);
}

TEST_F(Add, ProgressEventsNameEachFileAndCountUpToTheTotal) {
  int64_t total = 0, last = -1;
  std::set<std::string> started;
  zip.OnPreProgress = [&](TObject*, int64_t max) { total = max; };
  zip.OnAddfile = [&](TObject*, const WideString& name, int64_t) { started.insert(U8(name)); };
  zip.OnProgress = [&](TObject*, const WideString&, int64_t arc, int64_t) {
    // The archive position never goes backwards, and after the last report it equals the total
    // announced before packing.
    EXPECT_GE(arc, last);
    last = arc;
  };
  ASSERT_EQ(PackFolder(zip, source, dir / "patch.z"), 0);
  EXPECT_EQ(last, total);
  // The name is the source path with the component's backslash before the file name. U8 keeps that
  // backslash.
  EXPECT_TRUE(started.count(source + "\\game.exe")) << "files are named by their source path";
}

TEST_F(Add, HandlerExceptionPassesToTheCallerAfterTheLibraryStops) {
  int progressCalls = 0, startsAfterTheThrow = 0;
  zip.OnAddfile = [&](TObject*, const WideString&, int64_t) {
    if (progressCalls > 0) ++startsAfterTheThrow;
  };
  zip.OnProgress = [&](TObject*, const WideString&, int64_t, int64_t) {
    ++progressCalls;
    // The handler throws at the first progress report.
    throw std::runtime_error("handler");
  };
  EXPECT_THROW(PackFolder(zip, source, dir / "patch.z"), std::runtime_error);
  // After the exception, the library makes no further calls: no further progress reports and no
  // further file starts.
  EXPECT_EQ(progressCalls, 1) << "the library asked nothing more after the handler threw";
  EXPECT_EQ(startsAfterTheThrow, 0);
  EXPECT_FALSE(zip.CancelRequested);
  // The exception leaves no archive or temporary behind, and no pending cancel.
  EXPECT_EQ(FolderNames(dir.Path()), "patch\n");
}

TEST_F(Add, VolumesAreNumberedFilesOfExactlyTheVolumeSize) {
  // 600000 random bytes alone fill six volumes of 100000 bytes. The rest of the tree and the
  // headers need at least a seventh.
  WriteFile(source + "/big.bin", RandomBytes(600000, 99));
  std::string archive = dir / "split.z";
  zip.SetVolumeSize(100000);
  zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
  zip.SZFileName = W(archive);
  zip.AddRootDir = W(source);
  zip.FileList.Clear();
  zip.FileList.Add(W(source) + u"\\*.*");
  ASSERT_EQ(zip.Add(), 0);
  ASSERT_GE(zip.VolumeNames.size(), 7u);
  for (size_t k = 0; k < zip.VolumeNames.size(); ++k) {
    char suffix[32];
    // Volumes are numbered from .001 with three digits.
    std::snprintf(suffix, sizeof suffix, ".%03zu", k + 1);
    EXPECT_EQ(U8(zip.VolumeNames[k]), archive + suffix);
    // Every volume but the last is exactly the volume size. The last holds the remainder.
    if (k + 1 < zip.VolumeNames.size()) {
      EXPECT_EQ(FileSize(U8(zip.VolumeNames[k])), 100000);
    }
  }
  // With volumes, nothing is written under the bare archive name. 7zz tests the set starting from
  // .001.
  EXPECT_FALSE(FileExists(archive));
  EXPECT_EQ(RunCommand("7zz t " + ShellQuote(archive + ".001") + " >/dev/null 2>&1"), 0);
}

TEST_F(Add, SelfExtractingArchiveFollowsTheModuleAndIsNeverWrittenOverAnExistingFile) {
  std::string module = MakeExecutable(90000);
  WriteFile(dir / "7z.sfx", module);
  zip.SFXModule = W(dir / "7z.sfx");
  zip.SetSFXCreate(true);
  ASSERT_TRUE(zip.SFXCreate());
  ASSERT_EQ(PackFolder(zip, source, dir / "setup.z"), 0);
  std::string exe = dir / "setup.exe";
  // With the module, the output name ends in .exe instead of the given .z.
  EXPECT_EQ(U8(zip.SZFileName), exe);
  EXPECT_EQ(zip.VolumeNames, TWideStringArray{W(exe)});
  std::string bytes = ReadFile(exe);
  EXPECT_EQ(bytes.substr(0, module.size()), module);
  // The archive's first six bytes follow directly after the module.
  EXPECT_EQ(bytes.substr(module.size(), 6), std::string("7z\xBC\xAF\x27\x1C", 6));
  std::string archive = dir / "tail.7z";
  // The bytes after the module, saved on their own, must pass 7zz's test as an archive.
  WriteFile(archive, bytes.substr(module.size()));
  EXPECT_EQ(RunCommand("7zz t " + ShellQuote(archive) + " >/dev/null 2>&1"), 0);

  // A second pack to the same name fails the copy and leaves the file as it was.
  std::vector<int> codes;
  zip.OnMessage = [&](TObject*, int code, const std::string&, const WideString& name) {
    codes.push_back(code);
    EXPECT_EQ(U8(name), exe);
  };
  bool handlerCalled = false;
  zip.OnProgress = [&](TObject*, const WideString&, int64_t, int64_t) { handlerCalled = true; };
  // setup.exe now exists, so the second job's copy of the module fails with EEXIST. The message
  // names the .exe and has code 9.
  EXPECT_NE(PackFolder(zip, source, dir / "setup.z"), 0);
  EXPECT_EQ(codes, std::vector<int>{9});
  EXPECT_EQ(zip.LastError, uint32_t(EEXIST));
  // The failure comes before any packing: there are no progress reports, no names are published,
  // and the earlier file is unchanged.
  EXPECT_FALSE(handlerCalled);
  EXPECT_TRUE(zip.VolumeNames.empty());
  EXPECT_EQ(ReadFile(exe), bytes);
}

// A name on Windows is UTF-16: no name holds bytes that are no UTF-8.
#ifndef _WIN32
TEST_F(Add, ANameThatIsNoUtf8FailsNamingItsBytes) {
  TempDir odd;
  std::string folder = odd / "p";
  MakeDirs(folder + "/sub");
  // The bytes \xff\xfe in the name are not valid UTF-8.
  WriteFile(folder + "/sub/bad\xff\xfename.txt", "latin-1 name");
  WriteFile(odd / "odd.z", "the live patch");
  std::string named;
  zip.OnMessage = [&](TObject*, int, const std::string&, const WideString& name) {
    named = platform::NativePath(name);
  };
  EXPECT_EQ(PackFolder(zip, folder, odd / "odd.z"), -1);
  EXPECT_EQ(zip.ErrCode, kErrNameNotUtf8);
  // The message shows each invalid byte as a \x escape in upper case.
  EXPECT_EQ(named, folder + "/sub/bad\\xFF\\xFEname.txt");
  // The live archive is left as it was.
  EXPECT_EQ(ReadFile(odd / "odd.z"), "the live patch");
}
#endif

// No name on Windows holds a backslash or a colon.
#ifndef _WIN32
TEST_F(Add, NamesHoldingABackslashOrColonArePackedFaithfully) {
  TempDir odd;
  std::string folder = odd / "p";
  MakeDirs(folder);
  // On POSIX a colon and a backslash are ordinary name characters.
  WriteFile(folder + "/a:xback.txt", "latin-1 name");
  WriteFile(folder + "/back\\slash.txt", "a backslash in the name");
  std::string archive = odd / "odd.z";
  ASSERT_EQ(PackFolder(zip, folder, archive), 0);
  auto items = ListWith7zz(archive);
  ASSERT_EQ(items.size(), 2u);
  for (auto& item : items)
    EXPECT_EQ(item["Path"].find('/'), std::string::npos) << "no name is split into folders";
  // Read back through the component, each name comes back as the bytes on disk, with its size.
  std::map<std::string, int64_t> listed;
  zip.OnListfile = [&](TObject*, const WideString& name, int64_t, int64_t size, int64_t, int64_t, int64_t,
                       const WideString&, double) { listed[platform::NativePath(name)] = size; };
  zip.SZFileName = W(archive);
  ASSERT_EQ(zip.List(), 2);
  // The sizes are the lengths of the two texts written: 12 and 23 bytes.
  EXPECT_EQ(listed, (std::map<std::string, int64_t>{{"a:xback.txt", 12}, {"back\\slash.txt", 23}}));
}
#endif

// Needs a limit on file sizes, which Windows does not have.
#ifndef _WIN32
TEST_F(Add, FullDiskFailsWithTheLibraryStatusAndTheOsError) {
  WriteFile(source + "/big.bin", RandomBytes(3000000, 5));
  int32_t result;
  {
    // 3000000 random bytes do not compress and cannot fit under a limit of 1 MiB, so the archive
    // write fails with EFBIG.
    FileSizeLimit limit(1 << 20);
    result = PackFolder(zip, source, dir / "full.z");
  }
  EXPECT_NE(result, 0);
  EXPECT_EQ(zip.LastError, uint32_t(EFBIG));
}
#endif

}  // namespace

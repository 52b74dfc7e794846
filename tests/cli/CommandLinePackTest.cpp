// pack run as a build server runs it: the built executable in a child process, with no display.
// The archive it writes and its volumes, read back with 7zz and bsdtar, and a tree deeper than a
// walk holding its folders open could pack.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "PatchTreeFixture.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using CommandLine = PatchTreeFixture;

TEST_F(CommandLine, PackWritesTheWindowsArchiveAndSumsItUp) {
  std::string archive = dir / "patch.z";
  ProgramRun r = Program("pack " + ShellQuote(source) + " " + ShellQuote(archive));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no progress in a pipe";
  EXPECT_NE(r.out.find("packed 7 files, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("into " + Shown(archive) + ": "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("own test"), std::string::npos)
      << "every item verified by the second decoder: " << r.out;
  EXPECT_EQ(RunCommand("7zz t " + ShellQuote(archive) + " >/dev/null 2>&1"), 0);
  std::set<std::string> paths;
  for (auto& item : ListWith7zz(archive)) {
    paths.insert(item["Path"]);
    if (item["Folder"] == "+" || item["Size"] == "0") continue;
    EXPECT_EQ(item["Method"].rfind("LZMA:", 0) == 0 || item["Method"].rfind("BCJ LZMA:", 0) == 0, true)
        << item["Path"] << " " << item["Method"];
  }
  EXPECT_EQ(paths, (std::set<std::string>{"emptydir", "empty.dat", "game.exe", "readme.txt", "sub",
                                          "sub/config.ini", "sub/deeper", "sub/deeper/data.bin",
                                          "sub/engine.dll", "中文目录", "中文目录/补丁说明.txt"}));
  std::string technical;
  RunCommand("7zz l -slt " + ShellQuote(archive) + " | grep '^Solid = '", &technical);
  EXPECT_EQ(technical, "Solid = -\n");
  EXPECT_TRUE(BsdtarRestores(archive, dir / "restored", source));

  // Volumes.
  ASSERT_EQ(
      Program("pack --volume-size 200000 " + ShellQuote(source) + " " + ShellQuote(dir / "vol.z")).status, 0);
  EXPECT_EQ(FileSize(dir / "vol.z.001"), 200000);
  EXPECT_EQ(RunCommand("7zz t " + ShellQuote(dir / "vol.z.001") + " >/dev/null 2>&1"), 0);
}

// A tree 2,000 folders deep packs under the usual limit of 1,024 open descriptors (a walk holding
// its folders open would run out near 500 levels) and a small stack and extracts as it was. Halfway down, a
// link to a folder outside is followed: its ".." is not the folder it was reached from, and the walk still
// finds its way back.
// Wine resolves every file by its whole Linux path, level by level: 2,000 levels take many
// minutes and come near PATH_MAX, and a Windows program has no limit of 1,024 descriptors.
TEST(CommandLineDepth, TwoThousandLevelsPackWithinTheOpenFileLimit) {
  SKIP_UNDER_WINE();
  TempDir dir;
  const std::string source = dir / "src", archive = dir / "deep.z", out = dir / "out";
  MakeDirs(source);
  MakeDirs(dir / "outside/inner");
  WriteFile(dir / "outside/inner/o.txt", "outside");
  int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < 2000; ++level) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << level;
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0) << level;
    fd = next;
    if (level == 1000) {
      ASSERT_EQ(::symlinkat((dir / "outside").c_str(), fd, "link"), 0);
    }
    if (level % 500 == 499) {  // a file now and then on the way down
      const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
      ASSERT_EQ(::write(file, "deep", 4), 4);
      ::close(file);
    }
  }
  ::close(fd);
  // A stack of 1 MiB, an eighth of the usual, also shows that depth is not taken from the stack
  // (the sanitizers' larger frames are given the usual).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limits = "ulimit -n 1024; ";
#else
  const std::string limits = "ulimit -n 1024; ulimit -s 1024; ";
#endif
  ProgramRun r = program_run::Run(
      limits, "pack -q --follow-outside-links " + ShellQuote(source) + " " + ShellQuote(archive));
  ASSERT_EQ(r.status, 0) << r.err;
  MakeDirs(out);  // bsdtar: 7zz takes over a minute to make 2,000 levels
  ASSERT_EQ(RunCommand("bsdtar -xf " + ShellQuote(archive) + " -C " + ShellQuote(out)), 0);
  std::string packed, extracted;
  const std::string tree =
      " && find -L . -type f -printf 'f %s %P\\n' -o -type d -printf 'd %P\\n' | sort | md5sum";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(source) + tree, &packed), 0);
  ASSERT_EQ(RunCommand("cd " + ShellQuote(out) + tree, &extracted), 0);
  EXPECT_EQ(packed, extracted);
  std::string files;
  RunCommand("cd " + ShellQuote(out) + " && find . -name '*.txt' | wc -l", &files);
  EXPECT_EQ(files, "5\n");
}

}  // namespace

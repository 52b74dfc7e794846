// What a hostile folder holds, packed by the command line: names that look like drives, patterns
// or separators, names and paths that are no UTF-8 or hold unusual characters, links that leave
// the folder or come back, a tree deeper than a path can be, and files that read other than their
// size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "HostileFolderFixture.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

TEST_F(HostileFolderCommandLine, ColonsBackslashesStarsAndQuestionMarksAreNamesAsTheyStand) {
  SKIP_UNDER_WINE();  // a Windows name holds no ':', '\', '*' nor '?'
  // "a:x" is no drive, "\" no separator, "*" and "?" no pattern, in names and in the paths given.
  for (const char* name : {"a:xconfig.ini", "config.ini", "back\\slash.txt", "star*.txt", "q?.txt"})
    WriteFile(src + "/" + name, std::string("content of ") + name);
  const std::string archive = out + "/v1:patch.z";
  ProgramRun r = Pack(src, archive);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FolderNames(out), "v1:patch.z\nv1:patch.z.digests\n");
  EXPECT_TRUE(SevenZipRestores(archive, src));
  // bsdtar drops a leading "a:" as a drive letter of its own accord: compared without that file.
  TempDir x;
  ASSERT_EQ(RunCommand("bsdtar -xf " + ShellQuote(archive) + " -C " + ShellQuote(x.Path())), 0);
  EXPECT_EQ(
      RunCommand("diff -r -x 'a:xconfig.ini' -x xconfig.ini " + ShellQuote(x.Path()) + " " + ShellQuote(src)),
      0);

  // A "*" in the source folder's own path is literal: the sibling it would match is not packed.
  MakeDirs(dir / "w/rel*ease");
  MakeDirs(dir / "w/relXease/only-in-sibling");
  WriteFile(dir / "w/rel*ease/patch.txt", "the release");
  ASSERT_EQ(Pack(dir / "w/rel*ease", out + "/w.z").status, 0);
  EXPECT_EQ(Paths(out + "/w.z"), std::set<std::string>{"patch.txt"});
  // And a "\" in the folder given on the command line is part of its name.
  MakeDirs(dir / "back\\dir");
  WriteFile(dir / "back\\dir/in.txt", "inside");
  ASSERT_EQ(Pack(dir / "back\\dir", out + "/b.z").status, 0);
  EXPECT_EQ(Paths(out + "/b.z"), std::set<std::string>{"in.txt"});
}

TEST_F(HostileFolderCommandLine, PackSinceTakesChangedNamesWithStarsLiterally) {
  SKIP_UNDER_WINE();  // a Windows name holds no ':', '\', '*' nor '?'
  WriteFile(src + "/star*.txt", "v1");
  WriteFile(src + "/starX.txt", "unchanged");
  ASSERT_EQ(Program("manifest " + ShellQuote(src) + " -o " + ShellQuote(dir / "v1.json")).status, 0);
  WriteFile(src + "/star*.txt", "v2");
  ProgramRun r = Pack(src, out + "/p.z", "--since " + ShellQuote(dir / "v1.json"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Paths(out + "/p.z"), std::set<std::string>{"star*.txt"});
}

// Wine opens every file by its whole Linux path, which cannot pass 4,096 bytes (PATH_MAX).
TEST_F(HostileFolderCommandLine, ATreeDeeperThanAPathCanBeIsPackedWhole) {
  SKIP_UNDER_WINE();
  // No single path reaches that deep: made level by level, each relative to the last.
  std::string deep = src;
  const std::string name(200, 'd');
  int fd = ::open(src.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 21; ++level) {
    deep += "/" + name;
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(file, "deep\n", 5), 5);
  ::close(file);
  ::close(fd);
  ASSERT_GT(deep.size(), size_t(4096));
  ProgramRun r = Program("pack " + ShellQuote(src) + " " + ShellQuote(out + "/deep.z"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("packed 3 files"), std::string::npos) << r.out;
  EXPECT_EQ(RunCommand("7zz t " + ShellQuote(out + "/deep.z") + " >/dev/null 2>&1"), 0);
  ProgramRun m = Program("manifest " + ShellQuote(src));
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_NE(m.out.find("/deep.txt\""), std::string::npos);
}

// Symbolic links (wine shows one as its target) and names that are no UTF-8 (Windows names are
// UTF-16) have no Windows form.
TEST_F(HostileFolderCommandLine, LinksThatLeaveTheFolderOrComeBackFailNamingTheLink) {
  SKIP_UNDER_WINE();
  WriteFile(dir / "secret", "root only");
  MakeDirs(dir / "src-private");
  WriteFile(dir / "src-private/key.txt", "a private key");
  struct Case {
    const char* link;
    std::string target;
    const char* message;  // empty: packed
    const char* named;    // the entry the failure names: the link, or the folder it leads to again
  };
  const Case cases[] = {
      {"leak", dir / "secret", "Link leads outside the folder", "/leak"},
      {"up", "..", "Link leads outside the folder", "/up"},
      // A sibling whose name begins with the folder's own ("src-private" beside "src") is outside.
      {"sibling", "../src-private/key.txt", "Link leads outside the folder", "/sibling"},
      {"loop", ".", "Folder reached again through a link", "/loop"},
      {"inside", "a.txt", "", ""},
      {"sub-again", "sub", "Folder reached again through a link", "/sub"},  // whichever comes first
  };
  for (const Case& c : cases) {
    const std::string link = src + "/" + c.link;
    ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
    for (const char* command : {"pack", "manifest"}) {
      ProgramRun r =
          std::string(command) == "pack" ? Pack(src, out + "/l.z") : Program("manifest " + ShellQuote(src));
      if (*c.message == 0) {
        EXPECT_EQ(r.status, 0) << command << " " << c.link << ": " << r.err;
        continue;
      }
      EXPECT_EQ(r.status, 1) << command << " " << c.link;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(src + c.named), std::string::npos) << r.err;
    }
    ::unlink(link.c_str());
  }
  EXPECT_EQ(Paths(out + "/l.z").count("inside"), 1u);
  // Asked for, a link out of the folder is packed as its target's content.
  ASSERT_EQ(::symlink((dir / "secret").c_str(), (src + "/leak").c_str()), 0);
  ASSERT_EQ(Pack(src, out + "/l.z", "--follow-outside-links").status, 0);
  EXPECT_EQ(Paths(out + "/l.z").count("leak"), 1u);
}

TEST_F(HostileFolderCommandLine, ANameThatIsNoUtf8FailsNamingItsBytes) {
  SKIP_UNDER_WINE();
  WriteFile(src + "/sub/bad\xff.txt", "latin-1");
  WriteFile(out + "/patch.z", "the live patch");
  ProgramRun r = Pack(src, out + "/patch.z");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Name is not valid UTF-8: " + src + "/sub/bad\\xFF.txt"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(out + "/patch.z"), "the live patch");
}

// A folder or archive named on the command line by bytes that are not UTF-8 is that very file;
// messages show such a byte as U+FFFD.
TEST_F(HostileFolderCommandLine, APathGivenThatIsNoUtf8IsUsedAsItsBytes) {
  SKIP_UNDER_WINE();
  const std::string folder = dir / "release\xff", archive = out + "/patch\xfe.z";
  MakeDirs(folder);
  WriteFile(folder + "/a.txt", "alpha");
  ProgramRun r = Pack(folder, archive);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("into " + out + "/patch\xef\xbf\xbd.z: "), std::string::npos) << r.out;
  EXPECT_EQ(Paths(archive), std::set<std::string>{"a.txt"});
  EXPECT_EQ(Program("test " + ShellQuote(archive)).status, 0);
}

// A Windows name holds no '\', and wine gives U+F05C to a Windows program for a '\' in a Linux
// name: neither name of this test can be made for it.
// A name that is valid UTF-8 packs as it is, whatever it holds: U+F05C (a private-use character,
// which the component also carries a "\" of a name as) and a "\" stay two names, in the folder,
// in the archive's own name, in 7zz's and bsdtar's listings and through a manifest.
TEST_F(HostileFolderCommandLine, AValidUtf8NamePacksAsItIsWhateverItHolds) {
  SKIP_UNDER_WINE();
  const std::string f05c = "\xef\x81\x9c", tree = dir / ("tree" + f05c);
  // With them, a character beyond the first plane (a surrogate pair in the archive's UTF-16).
  const std::set<std::string> files = {f05c + ".txt",
                                       "x" + f05c + "y",
                                       "x\\y",
                                       f05c + "\\" + f05c,
                                       f05c + "dir/in" + f05c + ".txt",
                                       "\xf0\x9f\x98\x80 smile.txt"};
  MakeDirs(tree + "/" + f05c + "dir");
  for (const std::string& name : files) WriteFile(tree + "/" + name, "content of " + name);
  const std::string archive = out + "/" + f05c + ".z";
  const ProgramRun r = Pack(tree, archive);
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> listed = files;
  listed.insert(f05c + "dir");
  EXPECT_EQ(Paths(archive), listed);
  std::string bsdtar;
  ASSERT_EQ(RunCommand("bsdtar -tf " + ShellQuote(archive), &bsdtar), 0);
  std::set<std::string> bsdtarListed;  // one name a line, its "\" shown as "\\"
  for (size_t start = 0, end; (end = bsdtar.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = bsdtar.substr(start, end - start);
    for (size_t at = 0; (at = line.find("\\\\", at)) != std::string::npos; ++at) line.erase(at, 1);
    if (!line.empty() && line.back() == '/') line.pop_back();
    bsdtarListed.insert(line);
  }
  EXPECT_EQ(bsdtarListed, listed);
  EXPECT_TRUE(SevenZipRestores(archive, tree));
  // Written to a manifest and read back, the names still match the folder's.
  ASSERT_EQ(Program("manifest " + ShellQuote(tree) + " -o " + ShellQuote(dir / "m.json")).status, 0);
  const ProgramRun diff = Program("diff " + ShellQuote(dir / "m.json") + " " + ShellQuote(tree));
  EXPECT_EQ(diff.status, 0) << diff.err;
  EXPECT_EQ(diff.out, "");

  // A name that is no UTF-8 is still refused, whatever else it holds.
  WriteFile(tree + "/" + f05c + "\xff", "latin-1");
  const ProgramRun bad = Pack(tree, archive);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("Name is not valid UTF-8: " + tree + "/" + f05c + "\\xFF"), std::string::npos)
      << bad.err;
}

// Files whose size is no count of their content (a /proc file says 0 and reads its text, a /sys
// file says 4096 and reads a line): the pack fails naming one, and nothing is published.
TEST_F(HostileFolderCommandLine, FilesThatReadOtherThanTheirSizeFailThePackNamingThem) {
  const struct {
    const char* folder;
    const char* what;
  } cases[] = {
      {"/proc/sys/kernel/random", "size 0, reading more"},
      {"/sys/module/kernel/parameters", "size 4096, reading less"},
  };
  for (const auto& c : cases) {
    if (::access(c.folder, R_OK) != 0) continue;  // not mounted here
    ProgramRun r = Pack(c.folder, out + "/p.z");
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("File changed while packing: " + Shown(std::string(c.folder) + "/")),
              std::string::npos)
        << c.what << ": " << r.err;
    EXPECT_FALSE(FileExists(out + "/p.z")) << c.what;
    ::unlink((out + "/p.z").c_str());
  }
}

}  // namespace

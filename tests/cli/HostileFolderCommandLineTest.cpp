// The packer run as an operator (or root) runs it on ordinary Linux folders that a careless or
// hostile user prepared: every case ends in a sound archive or a clear failure naming the entry,
// and nothing outside the job is ever written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

class HostileFolderCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    src = dir / "src";
    MakeDirs(src + "/sub");
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/sub/b.txt", "beta");
    out = dir / "out";
    MakeDirs(out);
  }
  ProgramRun Pack(const std::string& folder, const std::string& archive, const std::string& options = "") {
    return Program("pack -q " + options + " " + ShellQuote(folder) + " " + ShellQuote(archive));
  }
  // Whether 7zz extracts the archive into a new folder equal to the tree, byte for byte and name for name.
  bool SevenZipRestores(const std::string& archive, const std::string& tree) {
    TempDir x;
    if (RunCommand("7zz x -y -o" + ShellQuote(x.Path()) + " " + ShellQuote(archive) + " >/dev/null 2>&1") !=
        0)
      return false;
    return RunCommand("diff -r " + ShellQuote(x.Path()) + " " + ShellQuote(tree) + " >/dev/null 2>&1") == 0;
  }
  std::set<std::string> Paths(const std::string& archive) {
    std::set<std::string> paths;
    for (auto& item : ListWith7zz(archive)) paths.insert(item["Path"]);
    return paths;
  }
  TempDir dir;
  std::string src, out;
};

TEST_F(HostileFolderCommandLine, APlantedTemporaryNeverLetsThePackerWriteAnotherFile) {
  struct Case {
    const char* planted;  // the temporary's name the job will want
    const char* options;
    bool hardLink;
  };
  const Case cases[] = {
      {".partial-patch.z", "", false},
      {".partial-patch.z.001", "--volume-size 100000", false},
      {".partial-patch.z.digests", "", false},
      {".partial-patch.z", "", true},
      {".partial-patch.z.001", "--volume-size 100000", true},
      {".partial-patch.z.digests", "", true},
  };
  for (const Case& c : cases) {
    if (!c.hardLink && ProgramUnderWine()) continue;  // wine shows a symbolic link as its target
    const std::string victim = dir / "victim.conf", planted = out + "/" + c.planted;
    WriteFile(victim, "root's configuration");
    ASSERT_EQ(
        c.hardLink ? ::link(victim.c_str(), planted.c_str()) : ::symlink(victim.c_str(), planted.c_str()), 0);
    ProgramRun r = Pack(src, out + "/patch.z", c.options);
    EXPECT_EQ(r.status, 1) << c.planted;
    EXPECT_NE(r.err.find("taken by a file this job did not create"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(Shown(planted)), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(victim), "root's configuration") << c.planted << " hard link " << c.hardLink;
    struct stat st;
    ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(c.hardLink ? S_ISREG(st.st_mode) : S_ISLNK(st.st_mode), true) << "left as it was";
    ::unlink(planted.c_str());
  }
  // The same for a manifest written with -o (a symbolic link, which wine shows as its target).
  if (!ProgramUnderWine()) {
    const std::string victim = dir / "victim.conf";
    ASSERT_EQ(::symlink(victim.c_str(), (out + "/.partial-m.json").c_str()), 0);
    ProgramRun m = Program("manifest " + ShellQuote(src) + " -o " + ShellQuote(out + "/m.json"));
    EXPECT_EQ(m.status, 1);
    EXPECT_NE(m.err.find("taken by a file this job did not create"), std::string::npos) << m.err;
    EXPECT_EQ(ReadFile(victim), "root's configuration");
    ::unlink((out + "/.partial-m.json").c_str());
    ASSERT_EQ(Program("manifest " + ShellQuote(src) + " -o " + ShellQuote(out + "/m.json")).status, 0);
    ::unlink((out + "/m.json").c_str());
  }

  // A leftover of this user's own killed job is replaced: the job goes on.
  WriteFile(out + "/.partial-patch.z", "half an archive");
  ProgramRun r = Pack(src, out + "/patch.z");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FolderNames(out), "patch.z\npatch.z.digests\n");
}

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

TEST_F(HostileFolderCommandLine, TargetsThatAreNoRegularFileAreRefusedAndKept) {
  WriteFile(dir / "real.z", "the file a link names");
  MakeDirs(out + "/folder.z");
  // Links, FIFOs and devices only for the POSIX program: a Windows folder holds none.
  const bool posix = !ProgramUnderWine();
  if (posix) {
    ASSERT_EQ(::symlink((dir / "real.z").c_str(), (out + "/link.z").c_str()), 0);
    ASSERT_EQ(::mkfifo((out + "/fifo.z").c_str(), 0644), 0);
  }
  const bool root = posix && ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::mknod((out + "/null.z").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  for (const char* name : {"link.z", "fifo.z", "folder.z", "null.z"}) {
    if (!posix && std::string(name) != "folder.z") continue;
    if (!root && std::string(name) == "null.z") continue;
    struct stat before, after;
    ASSERT_EQ(::lstat((out + "/" + name).c_str(), &before), 0);
    ProgramRun r = Pack(src, out + "/" + name);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.err.find(Shown("Archive name is not a regular file: " + out + "/" + name)), std::string::npos)
        << r.err;
    ASSERT_EQ(::lstat((out + "/" + name).c_str(), &after), 0);
    EXPECT_EQ(before.st_mode, after.st_mode) << name;
    EXPECT_EQ(before.st_ino, after.st_ino) << name;
  }
  EXPECT_EQ(ReadFile(dir / "real.z"), "the file a link names");
  EXPECT_EQ(Pack("", out + "/empty.z").status, 2) << "an empty folder argument is a usage error";
}

TEST_F(HostileFolderCommandLine, TheReplacedArchiveKeepsItsModeAndOwner) {
  SKIP_UNDER_WINE();  // POSIX modes, owners and the umask
  const std::string archive = out + "/patch.z";
  WriteFile(archive, "the live patch");
  ASSERT_EQ(::chmod(archive.c_str(), 0644), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(archive.c_str(), 65534, 65534), 0);  // nobody, as a web server reads it
  }
  ASSERT_EQ(RunCommand("umask 077 && env -u DISPLAY " + std::string(ProgramUnderTest()) + " pack -q " +
                       ShellQuote(src) + " " + ShellQuote(archive)),
            0);
  struct stat st;
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
  }
  // A new name gets the usual mode for the umask.
  ASSERT_EQ(RunCommand("umask 027 && env -u DISPLAY " + std::string(ProgramUnderTest()) + " pack -q " +
                       ShellQuote(src) + " " + ShellQuote(out + "/new.z")),
            0);
  ASSERT_EQ(::stat((out + "/new.z").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace

namespace {

// What stands in the way of a publish is found before anything is compressed and named, with what
// to do: a name whose hidden companions would not fit the file system, and this user's own intent
// record that cannot be read as one (a torn or foreign-format record is never acted on by guess).
TEST_F(HostileFolderCommandLine, WhatStandsInTheWayIsNamedBeforeAnythingIsPacked) {
  const std::string longName = std::string(236, 'n') + ".z";  // 238 bytes: fits, its digests' second name not
  // 232 bytes: its digests' second name fits, not with the signature's suffix after it.
  const std::string signedName = std::string(230, 's') + ".z";
  const std::string record = out + "/.publish-patch.z";
  const std::string key = dir / "release.key";
  struct Case {
    const char* what;
    std::string archive;
    std::string options;
    std::function<void()> arrange;
    std::string says;  // in the error
  };
  const Case cases[] = {
      {"a name too long for its companions", out + "/" + longName, "", [] {},
       "Could not create file: " + out + "/.previous-" + longName + ".digests.minisig: File name too long"},
      {"a name too long for its digests' signature", out + "/" + signedName, "--sign " + ShellQuote(key),
       [&] {
         ASSERT_EQ(
             Program("keygen --no-password -p " + ShellQuote(key + ".pub") + " -s " + ShellQuote(key)).status,
             0);
       },
       "Could not create file: " + out + "/.previous-" + signedName + ".digests.minisig: File name too long"},
      {"an unreadable record of this user's", out + "/patch.z", "",
       [&] {
         WriteFile(record, "patchpacker publish 2\nnew torn");
         ASSERT_EQ(::chmod(record.c_str(), 0600), 0);
       },
       "An earlier publish of this archive was interrupted (packing it again completes or rolls it back; a "
       "record that cannot be read is left for you to check the archive and remove it): " +
           record},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    ProgramRun run = Pack(src, c.archive, c.options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(Shown(c.says)), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(c.archive));
    EXPECT_EQ(RunCommand("ls -A " + ShellQuote(out) + " | grep -q partial"), 1) << "nothing was written";
    ::unlink(record.c_str());
  }
}

// An archive written into the folder it packs leaves its own files out, and says which: the
// volumes of an earlier set of its name (and, when signing, signatures) are not left out without
// a word.
TEST_F(HostileFolderCommandLine, AnArchiveInTheFolderItPacksSaysWhichFilesItLeftOut) {
  ASSERT_EQ(Pack(src, src + "/patch.z", "--volume-size 100000").status, 0);
  ASSERT_TRUE(FileExists(src + "/patch.z.001"));
  ProgramRun r = Pack(src, src + "/patch.z");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("note: the archive is written into a folder it packs"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("patch.z.001"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(".lock-"), std::string::npos)
      << "the job's own lock is no file of the folder: " << r.err;
  EXPECT_EQ(Paths(src + "/patch.z"), (std::set<std::string>{"a.txt", "sub", "sub/b.txt"}));
  // Packed elsewhere, nothing is said.
  ProgramRun elsewhere = Pack(src, out + "/patch.z");
  ASSERT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_EQ(elsewhere.err, "");
}

}  // namespace

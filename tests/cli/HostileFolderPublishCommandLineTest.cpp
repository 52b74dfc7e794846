// Where a hostile folder's archive is published: temporaries planted where the job writes, names
// that are no regular file, the replaced archive's mode and owner, what stands in the way before
// anything is packed, and an archive written into the folder it packs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "HostileFolderFixture.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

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

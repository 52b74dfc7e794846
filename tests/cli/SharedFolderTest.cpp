// The packer publishing into a web root that other users may write into (world-writable with the
// sticky bit, as a shared upload folder is): nothing another user planted there makes it rename,
// remove, follow or give away a file, and what stands in the way is named. The other user is
// nobody; the tests need root to act as both and are skipped, saying so, without it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "ProgramRun.h"
#include "TestSupport.h"

// POSIX owners, modes and another user: a Windows program under wine meets none of them.
namespace {

constexpr uid_t kOther = 65534;  // nobody
constexpr const char* kBlocked = "A file this user did not make stands under a name the publish needs";

std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {kDigits[c >> 4], kDigits[c & 15]};
  return out;
}

// "<device> <inode> <size> <time>" of the file under path, links not followed, as a publish record
// holds it (the time in 100 ns ticks since 1601).
std::string Identity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "0 0 0 0";
  const uint64_t ticks =
      116444736000000000ull + uint64_t(st.st_mtim.tv_sec) * 10000000 + uint64_t(st.st_mtim.tv_nsec) / 100;
  return std::to_string(uint64_t(st.st_dev)) + " " + std::to_string(uint64_t(st.st_ino)) + " " +
         std::to_string(uint64_t(st.st_size)) + " " + std::to_string(ticks);
}

// Makes path the other user's, as if that user had made it.
void GiveAway(const std::string& path, mode_t mode) {
  ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0) << path;
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  if (!S_ISLNK(st.st_mode)) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
}

class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as the publisher and as another user";
    ::chmod(dir.Path().c_str(), 0755);
    src = dir / "src";
    MakeDirs(src + "/sub");
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/sub/b.txt", std::string(20000, 'b'));
    web = dir / "web";
    MakeDirs(web);
    ASSERT_EQ(::chmod(web.c_str(), 01777), 0);
    archive = web + "/patch.z";
  }
  ProgramRun Pack() { return Program("pack -q " + ShellQuote(src) + " " + ShellQuote(archive)); }
  TempDir dir;
  std::string src, web, archive;
};

TEST_F(SharedFolder, AnotherUsersPublishRecordIsNeverActedOnAndIsNamed) {
  SKIP_UNDER_WINE();
  ASSERT_EQ(Pack().status, 0);
  const std::string live = ReadFile(archive);
  WriteFile(dir / "secret", "root's own file");
  ASSERT_EQ(::chmod((dir / "secret").c_str(), 0600), 0);
  WriteFile(web + "/patch.zip", "the operator's other file");
  const std::string record = web + "/.publish-patch.z";
  const std::string previous = web + "/.previous-patch.z";
  auto line = [](const char* word, const std::string& name, const std::string& identity) {
    return std::string(word) + " " + Hex(name) + " " + identity + "\n";
  };
  // Records as this program writes them, with the identities of the files they would make it
  // act on: a roll-back that renames a link or the other user's file over the live archive, or
  // deletes it; a completion that deletes another file of the folder.
  struct Case {
    const char* what;
    std::function<std::string()> plant;  // plants what the case needs, gives the record's lines
  };
  const Case cases[] = {
      {"a link to a secret file as the previous archive",
       [&] {
         EXPECT_EQ(::symlink((dir / "secret").c_str(), previous.c_str()), 0);
         GiveAway(previous, 0);
         return line("new", "patch.z", "1 1 1 1") + line("old", "patch.z", Identity(previous));
       }},
      {"the other user's file as the previous archive",
       [&] {
         WriteFile(previous, "the other user's patch");
         GiveAway(previous, 0666);
         return line("new", "patch.z", "1 1 1 1") + line("old", "patch.z", Identity(previous));
       }},
      {"a roll-back that would delete the live archive",
       [&] { return line("new", "patch.z", Identity(archive)) + line("new", "patch.z.001", "1 1 1 1"); }},
      {"a completed set whose old files would be deleted",
       [&] {
         return line("new", "patch.z", Identity(archive)) +
                line("old", "patch.zip", Identity(web + "/patch.zip"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(record, "patchpacker publish 2\n" + c.plant());
    GiveAway(record, 0600);
    for (const char* command : {"pack", "list", "test"}) {
      ProgramRun run =
          std::string(command) == "pack" ? Pack() : Program(std::string(command) + " " + ShellQuote(archive));
      EXPECT_EQ(run.status, 1) << command;
      EXPECT_NE(run.err.find("A file this user did not make stands under a name the publish needs"),
                std::string::npos)
          << command << ": " << run.err;
      EXPECT_NE(run.err.find(record), std::string::npos) << command << ": " << run.err;
    }
    EXPECT_EQ(ReadFile(archive), live);
    EXPECT_EQ(ReadFile(dir / "secret"), "root's own file");
    EXPECT_EQ(ReadFile(web + "/patch.zip"), "the operator's other file");
    struct stat st {};
    ASSERT_EQ(::lstat(archive.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u) << "the live archive was given away";
    EXPECT_TRUE(FileExists(record)) << "another user's record was removed";
    ::unlink(record.c_str());
    ::unlink(previous.c_str());
  }
  // Once its owner removed it, the next pack goes ahead.
  EXPECT_EQ(Pack().status, 0);
}

// In a folder its owner does not keep to itself (world-writable with the sticky bit, or writable by
// a group the other user is in), a file another user put under a published name before the first
// publish is no file of the name's owner: the pack fails naming it and leaves it, so the archive is
// never made with that user's owner or mode.
TEST_F(SharedFolder, NamesTakenBeforeTheFirstPublishAreNamedAndLeftAsTheyAre) {
  SKIP_UNDER_WINE();
  struct Case {
    const char* folder;
    mode_t mode;
    gid_t group;  // of the folder
  };
  const Case cases[] = {{"world-writable with the sticky bit", 01777, 0},
                        {"writable by its group, the other user's", 0775, kOther}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    ASSERT_EQ(::chown(web.c_str(), 0, c.group), 0);
    ASSERT_EQ(::chmod(web.c_str(), c.mode), 0);
    for (const char* name : {"patch.z", "patch.z.digests"}) {
      SCOPED_TRACE(name);
      WriteFile(web + "/" + name, "the other user's file");
      GiveAway(web + "/" + name, 0666);
      ProgramRun run = Pack();
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(kBlocked), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(web + "/" + name), std::string::npos) << run.err;
      EXPECT_EQ(ReadFile(web + "/" + name), "the other user's file");
      EXPECT_EQ(FolderNames(web), std::string(name) + "\n") << "nothing else made, nothing left";
      ::unlink((web + "/" + name).c_str());
    }
  }
  // A file of the folder's owner is the name's own: replaced, and the new archive keeps its owner
  // and mode, so the web server still reads it.
  ASSERT_EQ(::chown(web.c_str(), kOther, kOther), 0);
  WriteFile(archive, "the owner's archive");
  GiveAway(archive, 0644);
  ProgramRun run = Pack();
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat st {};
  ASSERT_EQ(::lstat(archive.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOther);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Second names and temporaries of the archive that another user put there (before a pack, or
// beside a set's volumes) are named by the pack, by list and by test, and never removed.
TEST_F(SharedFolder, AnotherUsersSecondNamesAndTemporariesAreNamedAndNeverRemoved) {
  SKIP_UNDER_WINE();
  ASSERT_EQ(Pack().status, 0);
  const std::string live = ReadFile(archive);
  for (const char* name :
       {".previous-patch.z", ".previous-patch.z.digests", ".partial-patch.z.digests", ".lock-patch.z"}) {
    SCOPED_TRACE(name);
    const std::string planted = web + "/" + name;
    WriteFile(planted, "the other user's file");
    GiveAway(planted, 0644);
    for (const char* command : {"pack", "list", "test"}) {
      ProgramRun run =
          std::string(command) == "pack" ? Pack() : Program(std::string(command) + " " + ShellQuote(archive));
      EXPECT_EQ(run.status, 1) << command;
      EXPECT_NE(run.err.find(kBlocked), std::string::npos) << command << ": " << run.err;
      EXPECT_NE(run.err.find(planted), std::string::npos) << command << ": " << run.err;
    }
    EXPECT_EQ(ReadFile(planted), "the other user's file");
    EXPECT_EQ(ReadFile(archive), live);
    ::unlink(planted.c_str());
  }
  EXPECT_EQ(Pack().status, 0);
}

// A volume set never removes another user's file: a volume past the new set's end, or a temporary
// of one, is named and left.
TEST_F(SharedFolder, AVolumeSetNeverRemovesAnotherUsersVolumeOrTemporary) {
  SKIP_UNDER_WINE();
  const std::string packSet = "pack -q --volume-size 10000 " + ShellQuote(src) + " " + ShellQuote(archive);
  WriteFile(src + "/sub/b.txt", RandomBytes(25000, 3));
  ASSERT_EQ(Program(packSet).status, 0);
  ASSERT_TRUE(FileExists(archive + ".003"));
  WriteFile(src + "/sub/b.txt", "short now");  // the next set has one volume
  for (const char* name : {"patch.z.002", ".partial-patch.z.002", ".partial-patch.z.003"}) {
    SCOPED_TRACE(name);
    const std::string planted = web + "/" + name;
    if (!FileExists(planted)) WriteFile(planted, "the other user's file");
    const std::string content = ReadFile(planted);
    GiveAway(planted, 0644);
    const std::string before = FolderNames(web);
    ProgramRun run = Program(packSet);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(kBlocked), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(planted), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(planted), content);
    EXPECT_EQ(FolderNames(web), before);
    if (std::string(name) == "patch.z.002") {
      ASSERT_EQ(::lchown(planted.c_str(), 0, 0), 0);  // the packer's own again
    } else {
      ::unlink(planted.c_str());
    }
  }
  ASSERT_EQ(Program(packSet).status, 0);
  EXPECT_EQ(FolderNames(web), "patch.z.001\n");
}

// The same in a group's folder (2775): the operator's pack leaves another member's files alone.
TEST_F(SharedFolder, InAGroupsFolderTheOperatorsPackLeavesAnotherMembersFilesAlone) {
  SKIP_UNDER_WINE();
  ::chmod(src.c_str(), 0755);
  ::chmod((src + "/sub").c_str(), 0755);
  ASSERT_EQ(::chown(web.c_str(), 0, kOther), 0);
  ASSERT_EQ(::chmod(web.c_str(), 02775), 0);
  const std::string packAsOperator = "pack -q " + ShellQuote(src) + " " + ShellQuote(archive);
  ASSERT_EQ(ProgramAsUser(packAsOperator).status, 0);
  for (const char* name : {".previous-patch.z", ".previous-patch.z.digests"}) {
    SCOPED_TRACE(name);
    const std::string planted = web + "/" + name;
    WriteFile(planted, "another member's file");
    ASSERT_EQ(::chown(planted.c_str(), kOther - 1, kOther), 0);  // a member who is not the operator
    ProgramRun run = ProgramAsUser(packAsOperator);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(kBlocked), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(planted), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(planted), "another member's file");
    ::unlink(planted.c_str());
  }
}

TEST_F(SharedFolder, AnotherUsersFileUnderACompanionsNameIsNamedAsWhatStandsInTheWay) {
  SKIP_UNDER_WINE();
  // The publisher is an ordinary user here; root's private file stands under the digests' name.
  ::chmod(src.c_str(), 0755);
  ::chmod((src + "/sub").c_str(), 0755);
  WriteFile(web + "/patch.z.digests", "root's file");
  ASSERT_EQ(::chmod((web + "/patch.z.digests").c_str(), 0600), 0);
  ProgramRun run = ProgramAsUser("pack -q " + ShellQuote(src) + " " + ShellQuote(archive));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("A file this user did not make stands under a name the publish needs"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(web + "/patch.z.digests"), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(archive));
  EXPECT_EQ(ReadFile(web + "/patch.z.digests"), "root's file");
}

}  // namespace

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

TEST_F(SharedFolder, NamesTakenBeforeTheFirstPublishDoNotGiveTheArchiveAway) {
  SKIP_UNDER_WINE();
  for (const char* name : {"patch.z", "patch.z.digests"}) {
    WriteFile(web + "/" + name, "");
    GiveAway(web + "/" + name, 0666);
  }
  ProgramRun run = Pack();
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"patch.z", "patch.z.digests"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((web + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << name;
    EXPECT_EQ(st.st_mode & 022, 0u) << name << " can be written by others";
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

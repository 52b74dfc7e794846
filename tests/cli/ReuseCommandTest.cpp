// pack --reuse: a full archive that keeps the packed data of the previous one's unchanged files,
// alone and with --since, its summary, its refusals, and a kill in the middle that leaves the
// published archive it reads from as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

class ReuseCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    v1 = dir / "v1";
    MakeDirs(v1 + "/data");
    WriteFile(v1 + "/launcher.exe", MakeExecutable(120000));
    WriteFile(v1 + "/data/world.pak", RandomBytes(200000, 1));
    WriteFile(v1 + "/data/items.dat", RandomBytes(5000, 2));
    WriteFile(v1 + "/notes.txt", "release 1\n");
    // Release 2 made afresh: every time new, one file changed at its size, one added.
    v2 = dir / "v2";
    ASSERT_EQ(RunCommand("cp -r " + ShellQuote(v1) + " " + ShellQuote(v2)), 0);
    WriteFile(v2 + "/data/items.dat", RandomBytes(5000, 3));
    WriteFile(v2 + "/added.txt", "new in release 2\n");
    full = dir / "full.z";
    ASSERT_EQ(Program("pack -q " + ShellQuote(v1) + " " + ShellQuote(full)).status, 0);
  }
  TempDir dir;
  std::string v1, v2, full;
};

TEST_F(ReuseCommand, AFullArchiveReusesTheUnchangedFilesAndSaysHowMany) {
  // The published full archive is read while its successor is written, then replaced.
  ProgramRun run =
      Program("pack --reuse " + ShellQuote(full) + " " + ShellQuote(v2) + " " + ShellQuote(full));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("reused 3 files, 320010 bytes of " + full +
                         "; compressed 2 files, 5017 bytes; proven by its digests 3, by decoding 0\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(BsdtarRestores(full, dir / "out", v2));
}

// With --sign, the previous archive's digests stand as proof only when the same key signed them;
// otherwise the job decodes the items, and the archive is the same.
TEST_F(ReuseCommand, ASignedJobTrustsOnlyDigestsItsOwnKeySigned) {
  const std::string key = dir / "release.key", other = dir / "other.key";
  for (const std::string& k : {key, other})
    ASSERT_EQ(Program("keygen --no-password -p " + ShellQuote(k + ".pub") + " -s " + ShellQuote(k)).status,
              0);
  struct Case {
    const char* what;
    std::string signedWith;  // empty: the previous archive was not signed
    int byDigests;
  };
  const Case cases[] = {
      {"signed with the job's key", key, 3}, {"signed with another key", other, 0}, {"not signed", "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sign = c.signedWith.empty() ? "" : " --sign " + ShellQuote(c.signedWith);
    ASSERT_EQ(Program("pack -q" + sign + " " + ShellQuote(v1) + " " + ShellQuote(full)).status, 0);
    ASSERT_EQ(FileExists(full + ".digests.minisig"), !c.signedWith.empty());
    const std::string next = dir / "next.z";
    ProgramRun run = Program("pack --json --sign " + ShellQuote(key) + " --reuse " + ShellQuote(full) + " " +
                             ShellQuote(v2) + " " + ShellQuote(next));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"files\": 3, \"bytes\": 320010"), std::string::npos) << run.out;
    EXPECT_NE(
        run.out.find("\"proven_by_digests\": " + std::to_string(c.byDigests) + ", \"not_reusable\": 0}"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"signed_volumes\": 1"), std::string::npos) << run.out;
    // The next archive's digests are signed with it, for the release after.
    EXPECT_EQ(Program("verify " + ShellQuote(next + ".digests") + " -p " + ShellQuote(key + ".pub")).status,
              0);
    EXPECT_TRUE(BsdtarRestores(next, dir / "out", v2));
    ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(dir / "out") + " " + ShellQuote(full) + "*"), 0);
  }
}

TEST_F(ReuseCommand, CombinesWithSinceForAPatchInTheSameStep) {
  const std::string patch = dir / "patch.z";
  ProgramRun run = Program("pack --since " + ShellQuote(v1) + " --reuse " + ShellQuote(full) + " " +
                           ShellQuote(v2) + " " + ShellQuote(patch));
  ASSERT_EQ(run.status, 0) << run.err;
  // Only the changed and added files are in a patch, and neither equals a previous item.
  EXPECT_NE(run.out.find("reused 0 files, 0 bytes of " + full + "; compressed 2 files"), std::string::npos)
      << run.out;
  std::set<std::string> paths;
  for (auto& item : ListWith7zz(patch)) paths.insert(item["Path"]);
  EXPECT_EQ(paths, (std::set<std::string>{"added.txt", "data/items.dat"}));
}

TEST_F(ReuseCommand, AnUnusablePreviousArchiveFailsNamingItAndAMisplacedOptionIsAUsageError) {
  const std::string target = dir / "new.z";
  WriteFile(dir / "text.z", "no archive");
  ASSERT_EQ(RunCommand("cd " + ShellQuote(v1) + " && 7zz a -t7z -ms=on " + ShellQuote(dir / "solid.z") +
                       " . >/dev/null"),
            0);
  struct Case {
    std::string previous, says;
  };
  const Case cases[] = {
      {dir / "missing.z", "cannot be read as a whole 7z archive: " + dir / "missing.z" + ": No such file"},
      {dir / "text.z", "cannot be read as a whole 7z archive: " + dir / "text.z"},
      {dir / "solid.z", "is solid, encrypted or not LZMA: " + dir / "solid.z"},
  };
  for (const Case& c : cases) {
    ProgramRun run =
        Program("pack --reuse " + ShellQuote(c.previous) + " " + ShellQuote(v2) + " " + ShellQuote(target));
    EXPECT_EQ(run.status, 1) << c.previous;
    EXPECT_NE(run.err.find(Shown(c.says)), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(target));
  }
  ProgramRun misplaced = Program("list --reuse " + ShellQuote(full) + " " + ShellQuote(full));
  EXPECT_EQ(misplaced.status, 2);
  EXPECT_NE(misplaced.err.find("--reuse goes with pack"), std::string::npos) << misplaced.err;
}

// Killed while it proves, copies or compresses, the pack leaves the archive it reads from and
// would replace byte for byte, and the next pack of that name succeeds.
TEST_F(ReuseCommand, AKillWhileReusingLeavesThePreviousArchive) {
  WriteFile(v1 + "/big.bin", RandomBytes(12000000, 7));
  WriteFile(v1 + "/text.txt", std::string(3000000, 'x') + RandomBytes(3000000, 8));
  const std::string archive = dir / "live.z";
  ASSERT_EQ(Program("pack -q " + ShellQuote(v1) + " " + ShellQuote(archive)).status, 0);
  WriteFile(v1 + "/text.txt", std::string(3000000, 'y') + RandomBytes(3000000, 9));
  const std::string before = ReadFile(archive);
  auto start = [&] {
    pid_t child = ::fork();
    if (child == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1), ::dup2(null, 2);
      ::execl(ProgramUnderTest(), ProgramUnderTest(), "pack", "--reuse", archive.c_str(), v1.c_str(),
              archive.c_str(), nullptr);
      ::_exit(127);
    }
    return child;
  };
  auto wait = [](pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
  };
  // A copy of the archive to time a whole run against, the live one left for the kills.
  const std::string copy = dir / "copy.z";
  ASSERT_EQ(RunCommand("cp " + ShellQuote(archive) + " " + ShellQuote(copy)), 0);
  const Clock::time_point begin = Clock::now();
  ASSERT_EQ(
      Program("pack -q --reuse " + ShellQuote(copy) + " " + ShellQuote(v1) + " " + ShellQuote(copy)).status,
      0);
  const auto whole = Clock::now() - begin;
  // Killed while it proves (a tenth of a run in, before any temporary), once it writes, and when
  // most of the archive is written; each point is found by what the pack has written, not by
  // time alone, so a loaded machine cannot let the pack finish first.
  const std::string temp = dir / ".partial-live.z";
  struct Point {
    const char* what;
    uint64_t tempBytes;  // 0: a tenth of a whole run in
  };
  for (const Point& p :
       {Point{"proving", 0}, Point{"writing", 100000}, Point{"late", before.size() * 9 / 10}}) {
    pid_t child = start();
    if (p.tempBytes == 0) {
      std::this_thread::sleep_for(whole / 10);
    } else {
      const auto deadline = Clock::now() + std::chrono::seconds(120);
      while (Clock::now() < deadline && !(FileExists(temp) && uint64_t(FileSize(temp)) >= p.tempBytes))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child, SIGKILL);
    EXPECT_EQ(wait(child), SIGKILL) << p.what;
    EXPECT_TRUE(ReadFile(archive) == before) << p.what;
  }
  ProgramRun next =
      Program("pack -q --reuse " + ShellQuote(archive) + " " + ShellQuote(v1) + " " + ShellQuote(archive));
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(BsdtarRestores(archive, dir / "out", v1));
}

}  // namespace

// `test` stops promptly on Ctrl+C and SIGTERM, and publishing keeps the order that makes a power
// loss harmless: each new file is flushed before it takes the published name, and the folder is
// flushed after the renames.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

// Signals sent with kill, and system calls traced with strace: under wine the renames are made by
// wine's server, not by the program's process.
using Clock = std::chrono::steady_clock;

// Starts the program with its output discarded; its process id.
pid_t Start(const std::vector<std::string>& arguments) {
  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(ProgramUnderTest())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ProgramUnderTest(), argv.data());
    ::_exit(127);
  }
  return child;
}

int ExitStatus(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(Interrupt, TestOfALargeArchiveEndsPromptlyWithTheSignalsStatus) {
  SKIP_UNDER_WINE();
  TempDir dir;
  WriteFile(dir / "one.bin", RandomBytes(32000000, 41));
  WriteFile(dir / "two.bin", RandomBytes(32000000, 42));
  const std::string archive = dir / "big.z";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.Path()) +
                       " && 7zz a -t7z -m0=LZMA -mx=1 -ms=off big.z one.bin " + "two.bin >/dev/null"),
            0);
  Clock::time_point begin = Clock::now();
  ASSERT_EQ(ExitStatus(Start({"test", archive})), 0);
  const auto whole = Clock::now() - begin;

  for (auto [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    pid_t child = Start({"test", archive});
    std::this_thread::sleep_for(whole / 4);  // decoding by then
    Clock::time_point sent = Clock::now();
    ::kill(child, signal);
    EXPECT_EQ(ExitStatus(child), status) << strsignal(signal);
    const auto after = Clock::now() - sent;
    // A cancel that waited for the decoders to finish would take the rest of the whole test.
    EXPECT_LT(after, whole / 3) << strsignal(signal) << ": "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(after).count()
                                << " ms after the signal; the whole test takes "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()
                                << " ms";
  }
}

// A Ctrl+C that comes during the publish, past the last point where the job can still stop, when
// the folder then cannot be flushed: the archive stands published, and the program says so rather
// than that nothing was published (a library preloaded into the program sends the signal as the
// archive takes its name and fails the folder's flush from then on).
TEST(Interrupt, ACtrlCDuringThePublishDoesNotHideThatTheArchiveWasPublished) {
  SKIP_UNDER_WINE();
  TempDir dir;
  const std::string src = dir / "src", archive = dir / "patch.z";
  MakeDirs(src);
  WriteFile(src + "/readme.txt", "the patch");
  std::string err;
  const int status =
      RunCommand("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 LD_PRELOAD=" +
                     std::string(KILL_ON_RENAME) + " KILL_ON_RENAME_TO=/patch.z KILL_ON_RENAME_SIGNAL=" +
                     std::to_string(SIGINT) + " FAIL_FOLDER_FLUSH_AFTER_RENAME=1 " + ProgramUnderTest() +
                     " pack -q " + ShellQuote(src) + " " + ShellQuote(archive) + " 2>&1 >/dev/null",
                 &err);
  EXPECT_EQ(status, 130) << err;
  EXPECT_TRUE(FileExists(archive)) << err;
  EXPECT_TRUE(BsdtarRestores(archive, dir / "restored", src)) << "the published archive is whole";
  EXPECT_NE(err.find("Archive published, but its folder could not be flushed to disk"), std::string::npos)
      << err;
  EXPECT_EQ(err.find("nothing was published"), std::string::npos) << err;
}

// The calls of `strace -f -y` that flush or rename, one per line, in order.
std::vector<std::string> FlushesAndRenames(const std::string& arguments) {
  TempDir trace;
  const std::string log = trace / "trace";
  // LeakSanitizer cannot run under ptrace: leaks are looked for in the other tests of this build.
  int status = RunCommand("ASAN_OPTIONS=detect_leaks=0 strace -f -y -qq -o " + ShellQuote(log) +
                          " -e trace=fsync,fdatasync,rename,renameat,renameat2 " + ProgramUnderTest() + " " +
                          arguments + " >/dev/null 2>&1");
  EXPECT_EQ(status, 0) << arguments;
  std::vector<std::string> calls;
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);)
    if (line.find("sync(") != std::string::npos || line.find("rename") != std::string::npos)
      calls.push_back(line);
  return calls;
}

TEST(PublishOrder, EachFileIsFlushedBeforeItsRenameAndTheFolderAfterTheRenames) {
  SKIP_UNDER_WINE();
  if (RunCommand("strace -qq -o /dev/null true") != 0)
    GTEST_SKIP() << "no strace here (scripts/install-deps.sh)";
  TempDir dir;
  const std::string src = dir / "src", out = dir / "out";
  MakeDirs(src);
  MakeDirs(out);
  WriteFile(src + "/data.bin", RandomBytes(250000, 7));
  WriteFile(src + "/readme.txt", "the patch");
  struct Case {
    const char* kind;
    const char* options;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"one file", "", {"patch.z"}},
      {"volumes", "--volume-size 100000", {"patch.z.001", "patch.z.002", "patch.z.003"}},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {  // a new archive, then one replacing it
      const std::vector<std::string> calls = FlushesAndRenames(
          "pack -q " + std::string(c.options) + " " + ShellQuote(src) + " " + ShellQuote(out + "/patch.z"));
      auto find = [&](size_t from, auto&& matches) {
        for (size_t i = from; i < calls.size(); ++i)
          if (matches(calls[i])) return i;
        return calls.size();
      };
      auto flushOf = [](const std::string& line, const std::string& path) {
        return line.find("sync(") != std::string::npos && line.find("<" + path + ">") != std::string::npos &&
               line.find("= 0") != std::string::npos;
      };
      size_t lastRename = 0, firstRename = calls.size();
      for (const std::string& name : c.names) {
        const std::string partial = out + "/.partial-" + name;
        size_t rename = find(0, [&](const std::string& l) {
          return l.find("rename") != std::string::npos && l.find(partial + "\"") != std::string::npos &&
                 l.find(out + "/" + name + "\"") != std::string::npos && l.find("= 0") != std::string::npos;
        });
        ASSERT_LT(rename, calls.size()) << c.kind << ": no rename of " << partial << "\n"
                                        << ::testing::PrintToString(calls);
        // The file under its temporary name is flushed before that rename.
        size_t flush = find(0, [&](const std::string& l) { return flushOf(l, partial); });
        EXPECT_LT(flush, rename) << c.kind << ", " << name << "\n" << ::testing::PrintToString(calls);
        lastRename = std::max(lastRename, rename);
        firstRename = std::min(firstRename, rename);
      }
      // The archive and its digests are published as a set: its intent record is flushed, then the
      // folder that holds it, before the first rename (a power cut must never keep renames without
      // the record that repairs them).
      const size_t record =
          find(0, [&](const std::string& l) { return flushOf(l, out + "/.publish-patch.z"); });
      const size_t folderAfterRecord = find(record, [&](const std::string& l) { return flushOf(l, out); });
      EXPECT_LT(record, firstRename) << c.kind << ": the record is not flushed before the renames\n"
                                     << ::testing::PrintToString(calls);
      EXPECT_LT(folderAfterRecord, firstRename)
          << c.kind << ": the folder is not flushed before the renames\n"
          << ::testing::PrintToString(calls);
      size_t folder = find(lastRename, [&](const std::string& l) { return flushOf(l, out); });
      EXPECT_LT(folder, calls.size()) << c.kind << ": the folder is not flushed after the last rename\n"
                                      << ::testing::PrintToString(calls);
    }
    RunCommand("rm -f " + ShellQuote(out) + "/*");
  }
}

// Whether path exists within seconds.
bool Appears(const std::string& path, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (FileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Two packs of one name at once (cron and an operator): the second fails at once, naming the
// process of the first, and touches nothing; the first publishes a whole set; nothing of either
// is left beside it.
TEST(TwoPackers, TheSecondPackOfANameFailsAtOnceNamingTheFirstWhichPublishesAWholeSet) {
  SKIP_UNDER_WINE();
  TempDir dir;
  const std::string src = dir / "src", out = dir / "out", archive = out + "/patch.z";
  MakeDirs(src);
  MakeDirs(out);
  for (int i = 0; i < 3; ++i)
    WriteFile(src + "/part" + std::to_string(i) + ".bin", RandomBytes(2000000, 50 + i));
  const std::string pack = "pack -q --volume-size 1000000 " + ShellQuote(src) + " " + ShellQuote(archive);
  ASSERT_EQ(Program(pack).status, 0);
  WriteFile(src + "/part1.bin", RandomBytes(2000000, 60));
  const pid_t first = Start({"pack", "-q", "--volume-size", "1000000", src, archive});
  ASSERT_TRUE(Appears(out + "/.partial-patch.z.001", 10));  // the first is writing
  ProgramRun second = Program(pack);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("Another packer is making this archive now"), std::string::npos) << second.err;
  EXPECT_NE(second.err.find(archive), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("(process " + std::to_string(first) + " holds its lock)"), std::string::npos)
      << second.err;
  EXPECT_EQ(ExitStatus(first), 0);
  EXPECT_EQ(RunCommand("7zz t " + ShellQuote(archive + ".001") + " >/dev/null 2>&1"), 0);
  TempDir x;
  ASSERT_EQ(
      RunCommand("7zz x -y -o" + ShellQuote(x.Path()) + " " + ShellQuote(archive + ".001") + " >/dev/null"),
      0);
  EXPECT_EQ(ReadFile(x / "part1.bin"), ReadFile(src + "/part1.bin")) << "the first pack's set is published";
  EXPECT_EQ(FolderNames(out).find(".lock-"), std::string::npos) << FolderNames(out);
  EXPECT_EQ(FolderNames(out).find(".partial-"), std::string::npos) << FolderNames(out);
}

// A packer killed while it holds the name leaves no lock behind: the next pack goes ahead.
TEST(TwoPackers, AKilledPackersLockNeedsNobodyToRemoveIt) {
  SKIP_UNDER_WINE();
  TempDir dir;
  const std::string src = dir / "src", out = dir / "out", archive = out + "/patch.z";
  MakeDirs(src);
  MakeDirs(out);
  for (int i = 0; i < 3; ++i)
    WriteFile(src + "/part" + std::to_string(i) + ".bin", RandomBytes(2000000, 70 + i));
  const pid_t first = Start({"pack", "-q", src, archive});
  ASSERT_TRUE(Appears(out + "/.partial-patch.z", 10));
  ::kill(first, SIGKILL);
  EXPECT_EQ(ExitStatus(first), 1000 + SIGKILL);
  ProgramRun next = Program("pack -q " + ShellQuote(src) + " " + ShellQuote(archive));
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(FolderNames(out), "patch.z\npatch.z.digests\n");
}

}  // namespace

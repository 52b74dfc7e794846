// The POSIX program started by the test itself: standard input copied to a $TMPDIR of its own,
// signals that interrupt a pack, and the progress it shows on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PatchTreeFixture.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

using CommandLine = PatchTreeFixture;

// Cases for the POSIX program only: a file system mounted in a namespace of the child's own (wine's
// server, started outside it, would not see it), signals sent with kill, and a pseudo-terminal,
// where wine's own console stands between the terminal and a Windows program and draws it its way.

// An archive piped in is copied to $TMPDIR only while that file system keeps a reserve free (5% of
// it): the program runs with $TMPDIR on a tmpfs of 64 MiB of its own mount namespace, reading an
// endless-looking input whose offset, shared with the test, tells how much it took.
TEST_F(CommandLine, StandardInputIsCopiedOnlyWhileItsFileSystemKeepsAReserve) {
  SKIP_UNDER_WINE();
  const std::string input = dir / "huge-input", temporary = dir / "tmp";
  ASSERT_EQ(RunCommand("truncate -s 1G " + ShellQuote(input)), 0);  // sparse: no disk taken
  MakeDirs(temporary);
  const int in = ::open(input.c_str(), O_RDONLY),
            err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_TRUE(in >= 0 && err >= 0);
  pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", temporary.c_str(), "tmpfs", 0, "size=64m") != 0)
      ::_exit(77);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::dup2(in, 0), ::dup2(err, 2);
    ::execl(ProgramUnderTest(), ProgramUnderTest(), "test", "-", (char*)nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const off_t taken = ::lseek(in, 0, SEEK_CUR);
  ::close(in), ::close(err);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace may be made here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(ReadFile(dir / "err")
                .find("cannot read standard input: its copy in " + temporary +
                      " was stopped to keep 5% of that file system free"),
            std::string::npos)
      << ReadFile(dir / "err");
  EXPECT_GT(taken, off_t(32) << 20) << "copied up to the reserve";
  EXPECT_LT(taken, off_t(62) << 20) << "the reserve, 3.2 MiB, kept free";
}

// Starts the program packing a large tree, waits until its archive is being written, then sends
// the signal; its exit status.
int InterruptedPack(const std::string& source, const std::string& archive, std::vector<int> sent) {
  pid_t child = ::fork();
  if (child == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1), ::dup2(null, 2);
    ::execl(ProgramUnderTest(), ProgramUnderTest(), "pack", source.c_str(), archive.c_str(), (char*)nullptr);
    ::_exit(127);
  }
  std::string temp =
      archive.substr(0, archive.rfind('/') + 1) + ".partial-" + archive.substr(archive.rfind('/') + 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && (!FileExists(temp) || FileSize(temp) < 100000))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  for (int signal : sent) ::kill(child, signal);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST_F(CommandLine, CtrlCAndTerminateCancelCleanlyAndKeepThePreviousArchive) {
  SKIP_UNDER_WINE();
  std::string archive = dir / "out/patch.z";
  MakeDirs(dir / "out");
  ASSERT_EQ(Program("pack -q " + ShellQuote(source) + " " + ShellQuote(archive)).status, 0);
  const std::string previous = ReadFile(archive);
  WriteFile(source + "/big.bin", RandomBytes(16000000, 11));
  for (int signal : {SIGINT, SIGTERM}) {
    EXPECT_EQ(InterruptedPack(source, archive, {signal}), 128 + signal);
    EXPECT_TRUE(ReadFile(archive) == previous) << signal;
    EXPECT_EQ(FolderNames(dir / "out"), "patch.z\npatch.z.digests\n") << signal;
  }
  // Signals that end the process at once (a closed terminal or pipe; a second Ctrl+C takes the same
  // path, but two sent at once may arrive as one) still remove the temporary before it ends.
  const std::vector<std::vector<int>> ending = {{SIGHUP}, {SIGPIPE}};
  for (const std::vector<int>& sent : ending) {
    EXPECT_EQ(InterruptedPack(source, archive, sent), -sent.back());
    EXPECT_TRUE(ReadFile(archive) == previous) << sent.back();
    EXPECT_EQ(FolderNames(dir / "out"), "patch.z\npatch.z.digests\n") << sent.back();
  }
}

// Columns a line takes on a terminal: CJK characters two, every other character one.
int DisplayColumns(const std::string& utf8) {
  int columns = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) == 0x80) continue;           // a continuation byte
    columns += c >= 0xE3 && c <= 0xE9 ? 2 : 1;  // U+3000..U+9FFF: wide
  }
  return columns;
}

// What the program writes to a terminal of 80 columns while it packs; its exit status in status.
std::string PackOnTerminal(const std::string& source, const std::string& archive, const char* term,
                           int& status) {
  int master = -1;
  winsize size{};
  size.ws_row = 24, size.ws_col = 80;
  pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("TERM", term, 1);
    ::execl(ProgramUnderTest(), ProgramUnderTest(), "pack", source.c_str(), archive.c_str(), (char*)nullptr);
    ::_exit(127);
  }
  std::string screen;
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, size_t(n));
  ::close(master);
  ::waitpid(child, &status, 0);
  return screen;
}

TEST_F(CommandLine, ProgressIsShownOnATerminalOnly) {
  SKIP_UNDER_WINE();
  // A name of 156 columns: the line is cut by columns, never by characters, so it never wraps.
  std::string longName;
  for (int i = 0; i < 13; ++i) longName += "补丁数据文件";
  WriteFile(source + "/" + longName + ".bin", RandomBytes(6000000, 12));
  struct Case {
    const char* term;
    bool escapes;  // cursor controls; a dumb terminal gets spaces instead
  };
  bool verifyingShown = false;
  for (const Case& c : {Case{"xterm", true}, Case{"dumb", false}}) {
    int status = 0;
    const std::string screen = PackOnTerminal(source, dir / (std::string(c.term) + ".z"), c.term, status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    if (c.escapes)
      EXPECT_NE(screen.find("\r\033[K"), std::string::npos) << c.term;
    else
      EXPECT_EQ(screen.find("\033["), std::string::npos) << c.term;
    EXPECT_NE(screen.find("packed 8 files"), std::string::npos) << screen;
    bool cjkShown = false;
    size_t lines = 0;
    int lastPercent = 0;
    for (size_t start = 0; start < screen.size();) {
      size_t end = screen.find_first_of("\r\n", start);
      if (end == std::string::npos) end = screen.size();
      std::string line = screen.substr(start, end - start);
      start = end + 1;
      if (line.rfind("\033[K", 0) == 0) line.erase(0, 3);
      if (line.find("MB/s") == std::string::npos) continue;
      ++lines;
      while (!line.empty() && line.back() == ' ') line.pop_back();  // a dumb terminal's blanking
      EXPECT_LE(DisplayColumns(line), 79) << c.term << ": " << line;
      cjkShown = cjkShown || line.find("补丁") != std::string::npos;
      // Verifying is a stage of the same progress: the percentage never goes back.
      const int percent = std::atoi(line.c_str());
      EXPECT_GE(percent, lastPercent) << c.term << ": " << line;
      lastPercent = percent;
      verifyingShown = verifyingShown || line.find("left  verifying") != std::string::npos;
    }
    EXPECT_GT(lines, 0u) << c.term << ": " << screen;
    EXPECT_TRUE(cjkShown) << c.term << ": " << screen;
  }
  EXPECT_TRUE(verifyingShown) << "the verification stage was shown on neither terminal";

  ProgramRun piped = Program("pack " + ShellQuote(source) + " " + ShellQuote(dir / "pipe.z"));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace

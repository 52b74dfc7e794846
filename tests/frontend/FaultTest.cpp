// Faults while the packing job runs: each ends with a clear result, the files of that job are
// removed, and the next job works. Also many cancels and many cycles in one process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <random>

#include "JobFixture.h"

namespace {

long ResidentKiB() {
  std::string statm = ReadFile("/proc/self/statm");
  long pages = 0, resident = 0;
  std::sscanf(statm.c_str(), "%ld %ld", &pages, &resident);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class Faults : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    MakeDirs(dir / "out");
    window.Source = Q(source);
    window.Archive = Q(dir / "out/patch.z");
  }
  // Runs a job and expects it to fail with a warning holding `reason`, leaving no archive.
  void ExpectFailedJob(const std::string& reason) {
    window.Warnings.clear();
    job.Click();
    EXPECT_EQ(window.Caption, kPackCaption);
    EXPECT_FALSE(job.Running());
    ASSERT_EQ(window.Warnings.size(), 1u);
    EXPECT_NE(window.Warnings[0].toStdString().find(reason), std::string::npos)
        << window.Warnings[0].toStdString();
    EXPECT_FALSE(FileExists(dir / "out/patch.z"));
  }
  void ExpectNextJobWorks() {
    window.OnPump = nullptr;
    window.Warnings.clear();
    job.Click();
    EXPECT_TRUE(window.Warnings.empty()) << window.Warnings.front().toStdString();
    EXPECT_EQ(window.Rows.size(), 7u);
    EXPECT_EQ(RunCommand("7zz t -t7z " + ShellQuote(dir / "out/patch.z") + " >/dev/null 2>&1"), 0);
  }
};

TEST_F(Faults, FullDisk) {
  WriteFile(source + "/big.bin", RandomBytes(3000000, 5));
  {
    FileSizeLimit limit(1 << 20);
    ExpectFailedJob("File too large");
  }
  ::unlink((source + "/big.bin").c_str());
  ExpectNextJobWorks();
}

TEST_F(Faults, OutputFolderRemovedWhilePacking) {
  window.OnPump = [&](int pump) {
    if (pump == 2) RunCommand("rm -rf " + ShellQuote(dir / "out"));
  };
  ExpectFailedJob("File not found");  // written to a file that no longer has a name
  MakeDirs(dir / "out");
  ExpectNextJobWorks();
}

TEST_F(Faults, SourceFilesRemovedWhilePacking) {
  window.OnPump = [&](int pump) {
    if (pump == 2) RunCommand("find " + ShellQuote(source) + " -type f -delete");
  };
  ExpectFailedJob("No such file or directory");
  MakePatchTree(source);
  ExpectNextJobWorks();
}

TEST_F(Faults, SourceFilesLockedByAnotherProgramWhilePacking) {
  std::vector<int> locks;
  window.OnPump = [&](int pump) {
    if (pump != 2) return;
    std::string files;
    RunCommand("find " + ShellQuote(source) + " -type f", &files);
    std::istringstream lines(files);
    for (std::string f; std::getline(lines, f);) {
      int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) locks.push_back(fd);
    }
  };
  ExpectFailedJob("Resource temporarily unavailable");
  for (int fd : locks) ::close(fd);
  ExpectNextJobWorks();
}

TEST_F(Faults, CancelAtFiftyRandomPointsLeavesNothingOpenOrBehind) {
  // How many reports a whole job makes.
  int reports = 0;
  window.OnPump = [&](int pump) { reports = pump; };
  job.Click();
  ASSERT_GT(reports, 3);
  const std::string previous = ReadFile(dir / "out/patch.z");
  std::mt19937 random(20261212);
  const int descriptors = OpenDescriptorCount();
  for (int round = 0; round < 50; ++round) {
    int at = std::uniform_int_distribution<int>(1, reports)(random);
    window.Pumps = 0;
    window.OnPump = [&](int pump) {
      if (pump == at) job.Click();
    };
    job.Click();
    EXPECT_EQ(window.Caption, kPackCaption) << "cancel at report " << at;
    EXPECT_FALSE(zip.CancelRequested);
    EXPECT_TRUE(window.Warnings.empty());
    if (zip.ErrCode == 6) {
      EXPECT_TRUE(ReadFile(dir / "out/patch.z") == previous) << "cancel at report " << at;
      EXPECT_TRUE(window.Rows.empty());
    }
    EXPECT_EQ(FolderNames(dir / "out"), "patch.z\n") << "cancel at report " << at;
    zip.ErrCode = 0;
    EXPECT_EQ(OpenDescriptorCount(), descriptors) << "cancel at report " << at;
  }
  ExpectNextJobWorks();
}

TEST_F(Faults, TwoHundredPackAndListCyclesHoldMemoryAndDescriptors) {
  window.OnPump = nullptr;
  for (int i = 0; i < 20; ++i) job.Click();  // warm up
  const int descriptors = OpenDescriptorCount();
  const long resident = ResidentKiB();
  for (int i = 0; i < 200; ++i) {
    job.Click();
    ASSERT_EQ(window.Rows.size(), 7u) << "cycle " << i;
    ASSERT_TRUE(window.Warnings.empty()) << "cycle " << i;
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(ResidentKiB() - resident, 4096) << "resident memory grew";
#endif
  std::printf("soak: 200 cycles, descriptors %d -> %d, resident %ld -> %ld KiB\n", descriptors,
              OpenDescriptorCount(), resident, ResidentKiB());
}

}  // namespace

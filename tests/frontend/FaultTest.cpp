// Faults while the packing job runs: each ends with a clear result, the files of that job are
// removed, and the next job works. Also many cancels and many cycles in one process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

#include "JobFixture.h"

namespace {

class Faults : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    MakeDirs(dir / "out");
    window.Source = source;
    window.Archive = dir / "out/patch.z";
  }
  // Runs a job and expects it to fail with a warning holding `reason`, leaving no archive.
  void ExpectFailedJob(const std::string& reason) {
    window.Warnings.clear();
    job.Click();
    EXPECT_EQ(window.Caption, kPackCaption);
    EXPECT_FALSE(job.Running());
    ASSERT_EQ(window.Warnings.size(), 1u);
    EXPECT_NE(window.Warnings[0].find(reason), std::string::npos) << window.Warnings[0];
    EXPECT_FALSE(FileExists(dir / "out/patch.z"));
  }
  void ExpectNextJobWorks() {
    window.OnPump = nullptr;
    window.Warnings.clear();
    job.Click();
    EXPECT_TRUE(window.Warnings.empty()) << window.Warnings.front();
    EXPECT_EQ(window.Rows.size(), 7u);
    EXPECT_EQ(RunCommand("7zz t -t7z " + ShellQuote(dir / "out/patch.z") + " >/dev/null 2>&1"), 0);
  }
};

TEST_F(Faults, FullDisk) {
  if (kWindows) GTEST_SKIP() << "Windows has no per-process limit on file sizes to stand for a full disk";
  WriteFile(source + "/big.bin", RandomBytes(3000000, 5));
  {
    FileSizeLimit limit(1 << 20);
    ExpectFailedJob("File too large");
  }
  ::unlink((source + "/big.bin").c_str());
  ExpectNextJobWorks();
}

TEST_F(Faults, WhatGoesWrongWhilePackingFailsTheJobWithItsReasonAndTheNextJobWorks) {
  HeldFiles locks;
  struct Fault {
    const char* what;
    std::function<void()> strike;  // at the second report
    std::string reason;
    std::function<void()> repair;
  };
  const Fault faults[] = {
      // Written to a file that no longer has a name. Windows removes no folder that holds an open
      // file: under wine, removed from the Linux side, the writer's opening of its archive again
      // to check it meets the loss first, and the system's reason is what both texts show.
      {"output folder removed", [&] { RunCommand("rm -rf " + ShellQuote(dir / "out")); },
       kWindows ? "No such file or directory" : "File not found", [&] { MakeDirs(dir / "out"); }},
      {"source files removed", [&] { RunCommand("find " + ShellQuote(source) + " -type f -delete"); },
       "No such file or directory", [&] { MakePatchTree(source); }},
      {"source files locked by another program",
       [&] {
         // Root ignores file modes: a lock stands in for a file that cannot be read (on Windows
         // an open that shares nothing, which the C runtime's text for EBUSY tells).
         std::string files;
         RunCommand("find " + ShellQuote(source) + " -type f", &files);
         std::istringstream lines(files);
         for (std::string f; std::getline(lines, f);) locks.Hold(f);
       },
       kWindows ? std::strerror(EBUSY) : "Resource temporarily unavailable", [&] { locks.Release(); }},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    window.Pumps = 0;
    window.OnPump = [&](int pump) {
      if (pump == 2) f.strike();
    };
    ExpectFailedJob(f.reason);
    f.repair();
    ExpectNextJobWorks();
    ::unlink((dir / "out/patch.z").c_str());
  }
}

TEST_F(Faults, CancelAtFiftyRandomPointsLeavesNothingOpenOrBehind) {
  // How many reports a whole job makes.
  int reports = 0;
  window.OnPump = [&](int pump) { reports = pump; };
  job.Click();
  ASSERT_GT(reports, 3);
  // Under wine the first cancel at some stages makes handles that the process keeps for its life
  // (a thread, an event, the debug output's mutex), which no later cancel adds to: a cancel at each
  // report makes them before the count is taken, and each round then shows what it left open.
  if (kWindows) {
    for (int at = 1; at <= reports; ++at) {
      window.Pumps = 0;
      window.OnPump = [&](int pump) {
        if (pump == at) job.Click();
      };
      job.Click();
      zip.ClearErrors();
    }
  }
  // The tree changes after the first job, so an archive published despite a cancel differs from
  // the one kept (the same tree would give the same bytes).
  WriteFile(source + "/added after the first job.txt", "a change");
  const std::string first = ReadFile(dir / "out/patch.z");
  std::string kept = first;
  std::mt19937 random(20261212);
  const int descriptors = OpenDescriptorCount();
  int cancelled = 0;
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
      ++cancelled;
      EXPECT_TRUE(ReadFile(dir / "out/patch.z") == kept) << "cancel at report " << at;
      EXPECT_TRUE(window.Rows.empty());
    } else {
      // Too late to cancel: the job completed and published the changed tree.
      EXPECT_EQ(zip.ErrCode, 0) << "cancel at report " << at;
      kept = ReadFile(dir / "out/patch.z");
      EXPECT_FALSE(kept == first) << "cancel at report " << at;
    }
    EXPECT_EQ(FolderNames(dir / "out"), "patch.z\npatch.z.digests\n") << "cancel at report " << at;
    zip.ClearErrors();
    EXPECT_EQ(SettledDescriptorCount(descriptors), descriptors) << "cancel at report " << at;
  }
  // A cancel at any report before the publish takes effect: nearly every round is cancelled.
  EXPECT_GE(cancelled, 40);
  ::unlink((source + "/added after the first job.txt").c_str());
  ExpectNextJobWorks();
}

TEST_F(Faults, TwoHundredPackAndListCyclesHoldMemoryAndDescriptors) {
  window.OnPump = nullptr;
#if defined(__SANITIZE_ADDRESS__)
  // Under the sanitizers LeakSanitizer checks for leaks; a shorter soak keeps the run short.
  const int cycles = 60, settled = 20;
#else
  const int cycles = 200, settled = 50;
#endif
  // Growth is measured once the allocator and the library's threads have settled.
  int descriptors = 0;
  long resident = 0, inUse = 0;
  for (int i = 0; i < cycles; ++i) {
    if (i == settled) descriptors = OpenDescriptorCount(), resident = ResidentKiB(), inUse = HeapInUseKiB();
    job.Click();
    ASSERT_EQ(window.Rows.size(), 7u) << "cycle " << i;
    ASSERT_TRUE(window.Warnings.empty()) << "cycle " << i;
  }
  EXPECT_EQ(SettledDescriptorCount(descriptors), descriptors);
#if !defined(__SANITIZE_ADDRESS__)
  // 150 cycles that leaked two kilobytes each would grow it by more than this.
  EXPECT_LT(HeapInUseKiB() - inUse, 256) << "memory in use grew";
#endif
  std::printf(
      "soak: %d cycles, from cycle %d descriptors %d -> %d, heap in use %ld -> %ld KiB, resident %ld -> "
      "%ld KiB\n",
      cycles, settled, descriptors, OpenDescriptorCount(), inUse, HeapInUseKiB(), resident, ResidentKiB());
}

}  // namespace

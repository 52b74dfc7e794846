// What happens to a job that reuses a previous archive while it runs: the previous archive written
// or replaced under its name, a reused file changed after its proof, a cancel, a handler that
// throws. Each fails the job with nothing published that was not proven.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "ItemDigests.h"
#include "Messages.h"
#include "ReuseFixture.h"
#include "ReuseProof.h"
#include "SevenZip.h"
#include "TestSupport.h"

namespace {

// Somebody who may write the previous archive rewrites an item's packed bytes once the new
// archive's temporary appears (its proof is over, the handler is about to copy): the new archive
// never carries them, whether the item was proven by its digests or by decoding. The job fails,
// naming the previous archive, unless it was published before the write, whole and sound.
TEST_F(Reuse, BytesWrittenIntoThePreviousArchiveDuringTheJobNeverReachTheNewOne) {
  WriteFile(release + "/big.bin", RandomBytes(12 << 20, 77));
  struct Case {
    const char* what;
    bool digests;
  };
  for (const Case c : {Case{"proven by its digests", true}, Case{"proven by decoding", false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PackFolder(zip, release, previous), 0);
    if (!c.digests) {
      ASSERT_EQ(::unlink((previous + ".digests").c_str()), 0);
    }
    const std::string archive = dir / "new.z";
    auto items = ByPath(previous);
    uint64_t end = 32;  // the end of big.bin's packed bytes: streams lie in block order
    for (auto& [path, item] : items)
      if (!item["Block"].empty() && std::stoi(item["Block"]) <= std::stoi(items["big.bin"]["Block"]))
        end += std::stoull(item["Packed Size"]);
    std::atomic<bool> finished{false}, wrote{false};
    std::thread writer([&] {
      const std::string partial = dir / ".partial-new.z";
      while (!finished) {
        if (FileExists(partial)) {
          const int fd = ::open(previous.c_str(), O_WRONLY);
          const std::string junk = RandomBytes(4096, 5);
          wrote = fd >= 0 && ::pwrite(fd, junk.data(), junk.size(), off_t(end - junk.size())) == 4096;
          ::close(fd);
          return;
        }
        std::this_thread::yield();
      }
    });
    codes.clear();
    const int32_t result = PackReusing(archive, previous);
    finished = true;
    writer.join();
    ASSERT_TRUE(wrote);
    EXPECT_GT(zip.ReuseFigures.ReusedFiles, 0);
    if (result == 0) {
      EXPECT_EQ(RunCommand("7zz t " + ShellQuote(archive) + " >/dev/null 2>&1"), 0);
      EXPECT_TRUE(BsdtarRestores(archive, dir / "out", release));
    } else {
      EXPECT_EQ(codes, std::vector<int>{kErrFileChanged});
      EXPECT_FALSE(FileExists(archive));
      EXPECT_FALSE(FileExists(archive + ".digests"));
    }
    ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(dir / "out") + " " + ShellQuote(archive) + "*"), 0);
    zip.ClearErrors();
  }
}

// A cancel during the proof (its first progress report comes before the handler starts), or
// while the handler copies and compresses, leaves the archive as it was.
TEST_F(Reuse, ACancelWhileReusingLeavesThePreviousArchive) {
  const std::string archive = dir / "patch.z";
  ASSERT_EQ(RunCommand("cp " + ShellQuote(previous) + " " + ShellQuote(archive)), 0);
  const std::string before = ReadFile(archive);
  for (bool duringProof : {true, false}) {
    SCOPED_TRACE(duringProof ? "during the proof" : "while the handler writes");
    bool handlerStarted = false;
    zip.OnAddfile = [&](TObject*, const WideString&, int64_t) { handlerStarted = true; };
    zip.OnProgress = [&](TObject*, const WideString&, int64_t, int64_t) {
      if (duringProof || handlerStarted) zip.Cancel();
    };
    codes.clear();
    EXPECT_NE(PackReusing(archive, archive), 0);
    EXPECT_EQ(handlerStarted, !duringProof);
    zip.OnProgress = nullptr;
    zip.OnAddfile = nullptr;
    EXPECT_EQ(zip.ErrCode, kErrUserCanceled);
    EXPECT_TRUE(ReadFile(archive) == before);
    EXPECT_EQ(FolderNames(dir.Path()).find(".partial"), std::string::npos);
    zip.ClearErrors();
  }
}

// A progress handler that throws during the proof stops it; Add raises the exception after
// clean-up, with nothing written.
TEST_F(Reuse, AnExceptionOfAProgressHandlerDuringTheProofPassesThroughAdd) {
  const std::string archive = dir / "patch.z";
  ASSERT_EQ(RunCommand("cp " + ShellQuote(previous) + " " + ShellQuote(archive)), 0);
  const std::string before = ReadFile(archive);
  zip.OnProgress = [&](TObject*, const WideString&, int64_t, int64_t) {
    throw std::runtime_error("handler");
  };
  EXPECT_THROW(PackReusing(archive, archive), std::runtime_error);
  zip.OnProgress = nullptr;
  EXPECT_TRUE(ReadFile(archive) == before);
  EXPECT_EQ(FolderNames(dir.Path()).find(".partial"), std::string::npos);
  EXPECT_FALSE(zip.CancelRequested);
}

// A reused file is checked for changes as a compressed one is: one rewritten at its size after
// the proof read it fails the job.
TEST_F(Reuse, AReusedFileChangedAfterItsProofFailsTheJob) {
  const std::string archive = dir / "patch.z", victim = release + "/game.exe";
  bool changed = false;
  zip.OnTestProgress = [&](TObject*, const WideString&, int64_t, int64_t) {
    if (changed) return;
    changed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's tick
    WriteFile(victim, MakeExecutable(240000).replace(1000, 4, "XXXX"));
  };
  EXPECT_EQ(PackReusing(archive, previous), -1);
  EXPECT_TRUE(changed);
  EXPECT_EQ(zip.ErrCode, kErrFileChanged);
  EXPECT_FALSE(FileExists(archive));
}

// Another job renames a newer archive over the previous one while this job proves its files, or
// while it compresses (the proof is over, the previous archive being also the name published, as
// a full pack that reuses itself): the job fails, naming the previous archive, publishes nothing it
// did not prove and never replaces the newer archive with one built from the older.
TEST_F(Reuse, APreviousArchiveReplacedUnderItsNameDuringTheJobFailsItAndTheNewerOneStands) {
  const std::string other = dir / "other.z";
  struct Case {
    const char* when;
    bool duringProof;     // else once the handler writes
    std::string archive;  // the name published
  };
  const Case cases[] = {{"during the proof", true, dir / "new.z"},
                        {"while compressing, over the name published", false, previous}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    ::unlink(previous.c_str());
    ASSERT_EQ(RunCommand("cd " + ShellQuote(source) + " && 7zz a -t7z -m0=LZMA -mx1 -ms=off " +
                         ShellQuote(previous) + " . >/dev/null"),
              0);
    WriteFile(release + "/version.txt", "newer release");
    ASSERT_EQ(PackFolder(zip, release, other), 0);
    const std::string newer = ReadFile(other);
    ::unlink((release + "/version.txt").c_str());
    bool replaced = false;
    auto replace = [&] {
      replaced = true;
#ifdef _WIN32
      std::filesystem::rename(other, previous);  // the C runtime's rename replaces nothing
#else
      ASSERT_EQ(::rename(other.c_str(), previous.c_str()), 0);
#endif
    };
    zip.OnProgress = [&](TObject*, const WideString& name, int64_t, int64_t) {
      // The proof reports under the previous archive's name.
      if (!replaced && c.duringProof && U8(name) == previous) replace();
    };
    zip.OnAddfile = [&](TObject*, const WideString&, int64_t) {
      if (!replaced && !c.duringProof) replace();
    };
    codes.clear();
    EXPECT_EQ(PackReusing(c.archive, previous), -1);
    zip.OnProgress = nullptr;
    zip.OnAddfile = nullptr;
    EXPECT_TRUE(replaced);
    EXPECT_EQ(codes, std::vector<int>{kErrFileChanged});
    EXPECT_TRUE(ReadFile(previous) == newer) << "the newer archive was replaced";
    if (c.archive != previous) {
      EXPECT_FALSE(FileExists(c.archive));
    }
    EXPECT_EQ(FolderNames(dir.Path()).find(".partial"), std::string::npos);
    zip.ClearErrors();
  }
}

}  // namespace

// Faults that only the checks of Test and of verification before publishing catch: a stored item
// whose CRC is wrong, a file changed after it was read without changing its size, leftovers of a
// killed job inside the folder being packed, a cancel that must stop the decoders themselves, and a
// share of a test whose library stopped early yet reported success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "Messages.h"
#include "PatchTreeFixture.h"
#include "SevenZip.h"
#include "TestShares.h"
#include "TestSupport.h"

namespace {

class VerificationFaults : public VerifyingPackFixture {};

// Copy-method items decode whatever their bytes are, so a flipped byte reaches the CRC check: the
// verdict is the CRC's, never a data error, and it names the damaged item, not its neighbour.
TEST_F(VerificationFaults, AStoredItemWithAFlippedByteIsACrcErrorNamingThatItem) {
  TempDir stored;
  const std::string first = RandomBytes(30000, 21), second = RandomBytes(30000, 22);
  WriteFile(stored / "first.bin", first);
  WriteFile(stored / "second.bin", second);
  const std::string archive = dir / "stored.7z";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(stored.Path()) + " && 7zz a -t7z -m0=Copy -ms=off " +
                       ShellQuote(archive) + " first.bin second.bin >/dev/null"),
            0);
  zip.SZFileName = W(archive);
  ASSERT_EQ(zip.Test(), 2);

  std::string bytes = ReadFile(archive);
  const size_t at = bytes.find(second.substr(0, 64));
  ASSERT_NE(at, std::string::npos) << "the copy method keeps the data as it is";
  bytes[at + 12345] = char(bytes[at + 12345] ^ 0x01);
  WriteFile(archive, bytes);
  messages.clear();
  EXPECT_EQ(zip.Test(), -1);
  EXPECT_EQ(messages, std::vector<std::string>{"3 second.bin"});
  EXPECT_EQ(zip.ErrCode, 3);
}

// A file changed after the packer read it, keeping its size: only its identity (times) tells.
TEST_F(VerificationFaults, AFileChangedAfterItWasReadFailsTheJobNamingIt) {
  const std::string victim = source + "/sub/deeper/data.bin";
#ifdef _WIN32
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;  // 1970 in the system's 100 ns units since 1601
  auto modified = [](const std::string& path) {
    const uint64_t since = WindowsWriteTime(path) - kUnixEpoch;
    return timespec{time_t(since / 10000000), long(since % 10000000 * 100)};
  };
  auto setModified = [](const std::string& path, timespec when) {
    SetWindowsWriteTime(path, kUnixEpoch + uint64_t(when.tv_sec) * 10000000 + uint64_t(when.tv_nsec) / 100);
  };
#else
  auto modified = [](const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
  };
  auto setModified = [](const std::string& path, timespec when) {
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
#endif
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"same-size content, new time", [&] { WriteFile(victim, RandomBytes(size_t(FileSize(victim)), 77)); }},
      {"same-size content, its time put back",  // only the change time tells
       [&] {
         timespec before = modified(victim);
         WriteFile(victim, RandomBytes(size_t(FileSize(victim)), 78));
         setModified(victim, before);
       }},
      {"the time alone",
       [&] {
         setModified(victim, {1700000000, 0});
       }},
      {"grown by a byte, its time put back",  // read only up to the size it was opened with
       [&] {
         timespec before = modified(victim);
         const int fd = ::open(victim.c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(::write(fd, "x", 1), 1);
         ::close(fd);
         setModified(victim, before);
       }},
  };
  const std::string archive = dir / "patch.z";
  for (const Case& c : cases) {
    ASSERT_EQ(PackFolder(zip, source, archive), 0) << c.what;
    const std::string previous = ReadFile(archive);
    bool changed = false;
    // Verification decodes the written archive: every file has been read by then.
    zip.OnTestProgress = [&](TObject*, const WideString&, int64_t, int64_t) {
      if (changed) return;
      changed = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's tick
      c.change();
    };
    messages.clear();
    EXPECT_EQ(PackFolder(zip, source, archive), -1) << c.what;
    zip.OnTestProgress = nullptr;
    EXPECT_TRUE(changed) << c.what;
    EXPECT_EQ(messages, std::vector<std::string>{"16 " + victim}) << c.what;
    EXPECT_TRUE(ReadFile(archive) == previous) << c.what;
    zip.ClearErrors();
  }
}

// A killed job leaves its temporaries; when the archive is written into the folder it packs, the
// next job must not take them (nor its own temporary) for files of the patch.
TEST_F(VerificationFaults, LeftoverTemporariesInsideTheSourceFolderAreNeverPacked) {
  struct Case {
    const char* kind;
    int32_t volumeSize;
    const char* firstVolume;
  };
  const Case cases[] = {{"one file", 0, "patch.z"}, {"volumes", 300000, "patch.z.001"}};
  for (const Case& c : cases) {
    for (const char* leftover :
         {".partial-patch.z", ".partial-patch.z.001", ".partial-patch.z.002", ".partial-patch.z.003"})
      WriteFile(source + "/" + leftover, RandomBytes(250000, 5));
    // Files of the same names in a subfolder are the patch's own files, not the archive's.
    for (const char* own : {"sub/patch.z", "sub/patch.z.digests", "sub/.partial-patch.z"})
      WriteFile(source + "/" + own, "a file of the patch named like the archive");
    zip.SetVolumeSize(c.volumeSize);
    zip.LZMACompressType = TCompressType::LZMA;
    zip.LZMACompressStrength = TCompressStrength::MAXIMUM;
    zip.AddOptions = AddOpts{AddOptsEnum::AddRecurseDirs};
    zip.SZFileName = W(source + "/patch.z");
    zip.AddRootDir = W(source);
    zip.FileList.Clear();
    zip.FileList.Add(W(source) + u"\\*.*");
    messages.clear();
    ASSERT_EQ(zip.Add(), 0) << c.kind << ": " << (messages.empty() ? "" : messages.front());
    std::vector<std::string> paths;
    for (auto& item : ListWith7zz(source + "/" + c.firstVolume)) paths.push_back(item["Path"]);
    EXPECT_EQ(paths.size(), 14u) << c.kind;
    for (const std::string& p : paths)
      EXPECT_TRUE(p.find("partial") == std::string::npos || p == "sub/.partial-patch.z")
          << c.kind << ": " << p;
    for (const char* own : {"sub/patch.z", "sub/patch.z.digests", "sub/.partial-patch.z"})
      EXPECT_EQ(std::count(paths.begin(), paths.end(), own), 1) << c.kind << ": " << own;
    RunCommand("rm -f " + ShellQuote(source) + "/.partial-* " + ShellQuote(source) + "/patch.z*");
  }
}

// A cancel must stop the decoders, not only the wait for them: when Test returns after an early
// cancel, most of the data has not been decoded.
TEST_F(VerificationFaults, ACancelOfTestStopsTheDecodersLongBeforeTheEnd) {
  TempDir big;
  WriteFile(big / "one.bin", RandomBytes(24000000, 31));
  WriteFile(big / "two.bin", RandomBytes(24000000, 32));
  const std::string archive = dir / "big.7z";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(big.Path()) + " && 7zz a -t7z -m0=LZMA -mx=1 -ms=off " +
                       ShellQuote(archive) + " one.bin two.bin >/dev/null"),
            0);
  zip.SZFileName = W(archive);
  int64_t done = -1, total = -1;
  zip.OnTestProgress = [&](TObject*, const WideString&, int64_t d, int64_t t) {
    if (done < 0) zip.Cancel();
    done = d, total = t;
  };
  EXPECT_EQ(zip.Test(), -1);
  EXPECT_EQ(zip.ErrCode, 6);
  ASSERT_EQ(total, 48000000);
  // The last report is made once every decoder has returned: it is the work they did.
  EXPECT_LT(done, total / 2) << "decoded " << done << " of " << total << " after the cancel";
}

// A job never publishes another method than it asked for: settings the library refuses (it would
// write its default, LZMA2, which the launchers' readers cannot read) fail it before anything is
// written, and an item the new archive's header lists with another method fails verification.
TEST_F(VerificationFaults, AMethodOtherThanTheOneAskedForIsNeverPublished) {
  const std::string archive = dir / "patch.z";
  WriteFile(archive, "the live patch");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string named;
  };
  const Case cases[] = {
      {"a dictionary the library refuses", [&] { zip.LZMAStrength = 40; }, archive},
      {"an item listed with LZMA2",
       [] {
         SetHeaderItemsFault([](std::vector<TArchiveItem>& items) {
           for (TArchiveItem& item : items)
             if (item.Path == u"readme.txt") item.Method = u"LZMA2:24";
         });
       },
       "readme.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    messages.clear();
    EXPECT_EQ(PackFolder(zip, source, archive), -1);
    SetHeaderItemsFault(nullptr);
    zip.LZMAStrength = 0;
    EXPECT_EQ(messages, std::vector<std::string>{std::to_string(kErrUnsupportedMethod) + " " + c.named});
    EXPECT_EQ(ReadFile(archive), "the live patch");
    EXPECT_EQ(FolderNames(dir.Path()), "patch\npatch.z\n");
    zip.ClearErrors();
  }
}

// The verdict of a test gathered from its shares: a share passes only when its library reported
// success and every item dealt to it got a good verdict; the earliest failing item is named.
TEST(TestShares, AShareThatStoppedBeforeJudgingEveryItemIsNoPass) {
  struct TShareRun {
    std::vector<uint32_t> indices;  // the items dealt to the share
    std::vector<int32_t> verdicts;  // the results its library gave, in order (0: good)
    HRESULT status;                 // what its Extract returned
  };
  struct Case {
    const char* what;
    std::vector<TShareRun> shares;
    int code;
    uint32_t failedItem;
  };
  constexpr uint32_t kNone = TMyArchiveExtractCallback::kNoItem;
  const Case cases[] = {
      {"every item judged good", {{{0, 2}, {0, 0}, S_OK}, {{1}, {0}, S_OK}}, 0, kNone},
      {"a share that stopped after its first item, its library reporting success",
       {{{0, 2}, {0}, S_OK}, {{1}, {0}, S_OK}},
       kErrDataError,
       kNone},
      {"a share whose library reported a failure",
       {{{0, 2}, {0, 0}, S_OK}, {{1}, {0}, E_ABORT}},
       kErrDataError,
       kNone},
      {"a CRC error", {{{0, 2}, {0, 0}, S_OK}, {{1}, {3}, S_OK}}, kErrCrcError, 1},
      {"the earliest of two failing items", {{{0, 2}, {0, 2}, S_OK}, {{1}, {3}, S_OK}}, kErrCrcError, 1},
  };
  const std::atomic<bool> stop{false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TTestShare> shares(c.shares.size());
    for (size_t s = 0; s < shares.size(); ++s) {
      shares[s].Indices = c.shares[s].indices;
      shares[s].Status = c.shares[s].status;
      shares[s].Callback = ComPtr<TMyArchiveExtractCallback>(TMyArchiveExtractCallback::Create(&stop));
      for (size_t v = 0; v < c.shares[s].verdicts.size(); ++v) {
        ISequentialOutStream* out = nullptr;
        ASSERT_EQ(shares[s].Callback->GetStream(c.shares[s].indices[v], &out, 1), S_OK);
        ASSERT_EQ(shares[s].Callback->SetOperationResult(c.shares[s].verdicts[v]), S_OK);
      }
    }
    uint32_t failedItem = 0;
    EXPECT_EQ(JudgeShares(shares, failedItem), c.code);
    EXPECT_EQ(failedItem, c.failedItem);
  }
}

}  // namespace

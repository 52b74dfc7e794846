// Verification while the archive is written: every item is decoded by liblzma from the temporary
// as soon as its packed stream is there (small items in batches, large ones as their bytes come),
// a stream damaged after it was written fails the job naming its item, a method liblzma is not
// given is left to the library's own test, and a cancel leaves the previous archive. The decoder
// itself, driven without a job: OverlappedVerifierTest.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "OverlappedVerifier.h"
#include "PatchTreeFixture.h"
#include "SevenZip.h"
#include "TestShares.h"
#include "TestSupport.h"
#include "ThreadPriority.h"

namespace {

// What the read seam does: notes the packed streams a decoder starts on (by their offsets in the
// temporary), flips one byte in the middle of the stream at TargetOffset once the writer has
// written it and begun the next, and cancels the job once CancelAfter streams were started on.
struct TFlipPlan {
  std::string Temporary;
  int64_t TargetOffset = -1;
  uint64_t Packed = 0;  // of the target stream
  std::mutex Lock;      // decoders call the seam from several threads
  std::set<int64_t> Started;
  std::atomic<bool> Flipped{false};
  std::string Replacement;  // written over the whole stream instead of flipping a byte, when set
  size_t CancelAfter = 0;
  std::atomic<bool>* CancelFlag = nullptr;
};
TFlipPlan gPlan;

int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

void FlipWhenWritten(int64_t fileOffset) {
  {
    std::lock_guard<std::mutex> guard(gPlan.Lock);
    gPlan.Started.insert(fileOffset);
    if (gPlan.CancelFlag != nullptr && gPlan.Started.size() >= gPlan.CancelAfter) *gPlan.CancelFlag = true;
  }
  if (fileOffset != gPlan.TargetOffset || gPlan.Flipped) return;
  const int64_t end = fileOffset + int64_t(gPlan.Packed);
  for (int i = 0; i < 2000 && SizeOf(gPlan.Temporary) <= end; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int fd = ::open(gPlan.Temporary.c_str(), O_RDWR);
  if (fd < 0) return;
  const int64_t at = fileOffset + int64_t(gPlan.Packed / 2);
  char byte = 0;
  if (!gPlan.Replacement.empty()) {
    if (::pwrite(fd, gPlan.Replacement.data(), gPlan.Replacement.size(), fileOffset) ==
        ssize_t(gPlan.Replacement.size()))
      gPlan.Flipped = true;
  } else if (::pread(fd, &byte, 1, at) == 1) {
    byte = char(byte ^ 0x10);
    if (::pwrite(fd, &byte, 1, at) == 1) gPlan.Flipped = true;
  }
  ::close(fd);
}

class OverlappedVerification : public VerifyingPackFixture {
 protected:
  void SetUp() override {
    VerifyingPackFixture::SetUp();
    gPlan.Temporary = dir / ".partial-patch.z";
    Aim(-1, 0);
    SetOverlappedReadFault(FlipWhenWritten);
  }
  void TearDown() override {
    SetOverlappedReadFault(nullptr);
    SetHeaderItemsFault(nullptr);
    gPlan.CancelFlag = nullptr;
  }

  // The packed streams of an archive, which follow its 32-byte start header in the order of their
  // folders: each item's offset and packed size, by its path.
  struct TStream {
    int64_t Offset;
    uint64_t Packed;
  };
  static std::map<std::string, TStream> Streams(const std::string& archive) {
    std::vector<std::tuple<uint32_t, std::string, uint64_t>> blocks;
    for (auto& item : ListWith7zz(archive))
      if (!item["Block"].empty())
        blocks.emplace_back(uint32_t(std::stoul(item["Block"])), item["Path"],
                            std::stoull(item["Packed Size"]));
    std::sort(blocks.begin(), blocks.end());
    std::map<std::string, TStream> streams;
    int64_t offset = 32;
    for (auto& [block, path, packed] : blocks) {
      streams[path] = {offset, packed};
      offset += int64_t(packed);
    }
    return streams;
  }
  // The stream to damage (none at -1); forgets the streams started so far.
  static void Aim(int64_t offset, uint64_t packed) {
    std::lock_guard<std::mutex> guard(gPlan.Lock);
    gPlan.TargetOffset = offset;
    gPlan.Packed = packed;
    gPlan.Started.clear();
    gPlan.Flipped = false;
    gPlan.Replacement.clear();
  }
  static size_t StreamsStarted() {
    std::lock_guard<std::mutex> guard(gPlan.Lock);
    return gPlan.Started.size();
  }

  const std::string archive = dir / "patch.z";
};

// The tree has x86 programs (BCJ), an empty file and an empty folder, text and random data: the
// second decoder decodes every stream, none is left to the library.
TEST_F(OverlappedVerification, EveryStreamIsDecodedByTheSecondDecoderAndNoneIsLeftToTheLibrary) {
  ASSERT_EQ(PackFolder(zip, source, archive), 0) << (messages.empty() ? "" : messages.front());
  EXPECT_EQ(StreamsStarted(), Streams(archive).size());
  EXPECT_EQ(zip.ItemsTestedByLibrary, 0);
  bool x86 = false, empty = false;
  for (auto& item : ListWith7zz(archive)) {
    if (item["Path"] == "game.exe") x86 = item["Method"].rfind("BCJ LZMA:", 0) == 0;
    if (item["Path"] == "empty.dat") empty = item["Size"] == "0";
  }
  EXPECT_TRUE(x86) << "7-Zip put the program through its x86 filter";
  EXPECT_TRUE(empty);
}

// The damage is written into the temporary from outside: on Windows the component holds it
// with no share for writers, so no other open may write it.
#ifndef _WIN32
// A byte flipped in the temporary after the writer wrote the stream (and began the next one)
// fails the job naming that item, a plain LZMA item and an x86 one alike; nothing is published.
// The same for a folder of tiny files, whose streams are all decoded after the header.
TEST_F(OverlappedVerification, AByteFlippedInAWrittenStreamFailsTheJobNamingItsItem) {
  const std::string tiny = dir / "tiny";
  MakeDirs(tiny);
  for (int i = 0; i < 40; ++i)
    WriteFile(tiny + "/setting" + std::to_string(i) + ".ini",
              std::string(1500 + 37 * i, char('a' + i % 26)) + RandomBytes(200, 100 + i));
  for (const auto& [folder, victims] :
       {std::pair<std::string, std::vector<const char*>>{tiny, {"setting17.ini"}},
        {source, {"sub/deeper/data.bin", "sub/engine.dll"}}}) {
    ASSERT_EQ(PackFolder(zip, folder, archive), 0);
    const std::string previous = ReadFile(archive);
    const auto streams = Streams(archive);
    for (const char* victim : victims) {
      ASSERT_EQ(streams.count(victim), 1u) << victim;
      Aim(streams.at(victim).Offset, streams.at(victim).Packed);
      messages.clear();
      EXPECT_EQ(PackFolder(zip, folder, archive), -1) << victim;
      EXPECT_TRUE(gPlan.Flipped) << victim;
      ASSERT_EQ(messages.size(), 1u) << victim;
      EXPECT_TRUE(messages[0] == std::string("2 ") + victim || messages[0] == std::string("3 ") + victim)
          << messages[0];
      EXPECT_TRUE(ReadFile(archive) == previous) << victim;
      EXPECT_FALSE(FileExists(gPlan.Temporary)) << victim;
      zip.ClearErrors();
    }
    Aim(-1, 0);
  }
}
#endif

// A stream replaced, once written, by another sound stream of the same packed size that decodes
// cleanly to other bytes of the same size: what the second decoder decodes while the archive is
// written is compared with what was read, so the job fails naming the item. The writer is held (in
// a progress report of a later file) until the decoder has gone past the item: on a busy machine
// the decoder, which runs on idle time, might otherwise reach it only after the header, where the
// header's CRC would catch it and the comparison would go unexercised.
// The damage is written into the temporary from outside: on Windows the component holds it
// with no share for writers, so no other open may write it.
#ifndef _WIN32
TEST_F(OverlappedVerification, AStreamThatDecodesCleanlyToOtherBytesWhileWrittenFailsTheJobNamingItsItem) {
  const std::string tree = dir / "twins";
  MakeDirs(tree);
  // Two files of one byte repeated compress to streams of one length that differ in their bytes;
  // a larger file after them gives the reports in which the writer waits.
  WriteFile(tree + "/a.dat", std::string(300000, 'a'));
  WriteFile(tree + "/b.dat", std::string(300000, 'b'));
  WriteFile(tree + "/z.dat", RandomBytes(3 << 20, 44));
  ASSERT_EQ(PackFolder(zip, tree, archive), 0);
  const std::string previous = ReadFile(archive);
  const auto streams = Streams(archive);
  const TStream a = streams.at("a.dat"), b = streams.at("b.dat"), z = streams.at("z.dat");
  ASSERT_EQ(a.Packed, b.Packed) << "the twins' streams differ in length";
  ASSERT_LT(a.Offset, b.Offset);
  ASSERT_LT(b.Offset, z.Offset) << "the large file is not written last";
  const std::string other = previous.substr(size_t(b.Offset), b.Packed);
  ASSERT_NE(previous.substr(size_t(a.Offset), a.Packed), other);
  Aim(a.Offset, a.Packed);
  gPlan.Replacement = other;
  // Holds the writer in the large file's reports, once a megabyte is written (the decoder wakes
  // for batches of written bytes far smaller), until the decoder has started on a stream after the
  // twin's: it has then judged the twin while following the writer.
  bool held = false, followed = false;
  zip.OnProgress = [&](TObject*, const WideString& name, int64_t, int64_t) {
    if (followed || Slashes(U8(name)).find("/z.dat") == std::string::npos ||
        SizeOf(gPlan.Temporary) < (1 << 20))
      return;
    held = true;
    for (int i = 0; i < 120000 && !followed; ++i) {
      {
        std::lock_guard<std::mutex> guard(gPlan.Lock);
        followed = !gPlan.Started.empty() && *gPlan.Started.rbegin() > a.Offset;
      }
      if (!followed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  messages.clear();
  EXPECT_EQ(PackFolder(zip, tree, archive), -1);
  zip.OnProgress = nullptr;
  EXPECT_TRUE(held);
  EXPECT_TRUE(followed) << "the decoder never went past the twin while the archive was written";
  EXPECT_TRUE(gPlan.Flipped);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0] == "3 a.dat" || messages[0] == "17 a.dat") << messages[0];
  EXPECT_TRUE(ReadFile(archive) == previous);
  Aim(-1, 0);
}
#endif

// The header (as the library lists it) records a CRC other than that of the bytes read for an item
// the second decoder proved while it was written: the job fails naming the item, for the header is
// what every reader checks the data against.
TEST_F(OverlappedVerification, AHeaderRecordingAnotherCrcThanWasReadFailsTheJobNamingItsItem) {
  ASSERT_EQ(PackFolder(zip, source, archive), 0);
  const std::string previous = ReadFile(archive);
  SetHeaderItemsFault([](std::vector<TArchiveItem>& items) {
    for (TArchiveItem& item : items)
      if (item.Path == u"readme.txt") item.Crc ^= 1;
  });
  messages.clear();
  EXPECT_EQ(PackFolder(zip, source, archive), -1);
  SetHeaderItemsFault(nullptr);
  EXPECT_EQ(messages, std::vector<std::string>{"17 readme.txt"});
  EXPECT_TRUE(ReadFile(archive) == previous);
}

// The header (as the library lists it) records a path other than the one handed to the library
// for an item: the job fails, for a launcher would write that item under the other name. The paths
// differ by one unit at most, among them a "\\" in place of the "/" between two folders (a name
// holding a backslash on Linux).
TEST_F(OverlappedVerification, AHeaderRecordingAnotherPathThanWasHandedFailsTheJob) {
  ASSERT_EQ(PackFolder(zip, source, archive), 0);
  const std::string previous = ReadFile(archive);
  const struct {
    std::u16string handed, recorded;
  } cases[] = {
      {u"readme.txt", u"readme.txu"},
      {u"sub/config.ini", u"sub\\config.ini"},
      {u"中文目录/补丁说明.txt", u"中文目录/补丁说明.tx"},
      {u"sub/deeper/data.bin", u"sub/deeper/data.bin/"},
  };
  static std::u16string handed, recorded;  // for the seam, which takes no capture
  for (const auto& c : cases) {
    handed = c.handed, recorded = c.recorded;
    SetHeaderItemsFault([](std::vector<TArchiveItem>& items) {
      for (TArchiveItem& item : items)
        if (item.Path == handed) item.Path = recorded;
    });
    messages.clear();
    EXPECT_EQ(PackFolder(zip, source, archive), -1) << U8(c.recorded);
    SetHeaderItemsFault(nullptr);
    ASSERT_EQ(messages.size(), 1u) << U8(c.recorded);
    EXPECT_EQ(messages.front().rfind("17 ", 0), 0u) << messages.front();
    EXPECT_TRUE(ReadFile(archive) == previous) << U8(c.recorded);
  }
}

// The damage is written into the temporary from outside: on Windows the component holds it
// with no share for writers, so no other open may write it.
#ifndef _WIN32
// An ARM64 program gets 7-Zip's ARM64 filter, which the second decoder lacks: that item is tested
// by the library (and counted), so its stream damaged once the header is written (as the check of
// the header begins) still fails the job.
TEST_F(OverlappedVerification, AMethodTheSecondDecoderLacksIsTestedByTheLibrary) {
  WriteFile(source + "/arm64.exe", MakeExecutable(300000, TMachine::Arm64));
  ASSERT_EQ(PackFolder(zip, source, archive), 0) << (messages.empty() ? "" : messages.front());
  EXPECT_EQ(zip.ItemsTestedByLibrary, 1);
  const auto streams = Streams(archive);
  for (auto& item : ListWith7zz(archive))
    if (item["Path"] == "arm64.exe") {
      EXPECT_EQ(item["Method"].rfind("ARM64", 0), 0u) << item["Method"];
    }

  const std::string previous = ReadFile(archive);
  ASSERT_EQ(streams.count("arm64.exe"), 1u);
  bool flipped = false;
  zip.OnTestProgress = [&](TObject*, const WideString&, int64_t, int64_t) {
    if (flipped) return;
    const int64_t at = streams.at("arm64.exe").Offset + int64_t(streams.at("arm64.exe").Packed / 2);
    std::string bytes = ReadFile(gPlan.Temporary);
    ASSERT_GT(int64_t(bytes.size()), at);
    const int fd = ::open(gPlan.Temporary.c_str(), O_WRONLY);
    const char byte = char(bytes[size_t(at)] ^ 0x10);
    flipped = fd >= 0 && ::pwrite(fd, &byte, 1, at) == 1;
    if (fd >= 0) ::close(fd);
  };
  messages.clear();
  EXPECT_EQ(PackFolder(zip, source, archive), -1);
  EXPECT_TRUE(flipped);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0] == "2 arm64.exe" || messages[0] == "3 arm64.exe") << messages[0];
  EXPECT_TRUE(ReadFile(archive) == previous);
}
#endif

// A cancel that comes while the second decoder is at work (from the decoder's own thread, once it
// has started on a few streams) stops the job and leaves the previous archive and no temporary.
TEST_F(OverlappedVerification, ACancelWhileTheSecondDecoderWorksLeavesThePreviousArchive) {
  MakeDirs(source + "/media");
  for (int i = 0; i < 8; ++i)
    WriteFile(source + "/media/pack" + std::to_string(i) + ".pak", RandomBytes(400000, 40 + i));
  ASSERT_EQ(PackFolder(zip, source, archive), 0);
  const std::string previous = ReadFile(archive);
  Aim(-1, 0);
  gPlan.CancelAfter = 3;
  gPlan.CancelFlag = zip.CancelFlag();
  messages.clear();
  EXPECT_NE(PackFolder(zip, source, archive), 0);
  EXPECT_EQ(zip.ErrCode, 6);
  EXPECT_TRUE(ReadFile(archive) == previous);
  EXPECT_FALSE(FileExists(gPlan.Temporary));
}

}  // namespace

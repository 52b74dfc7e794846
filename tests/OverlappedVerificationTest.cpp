// Verification while the archive is written: every item is decoded by liblzma from the temporary
// as soon as its packed stream is there, a stream damaged after it was written fails the job
// naming its item, a method liblzma is not given is left to the library's own test, and a
// cancel leaves the previous archive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "OverlappedVerifier.h"
#include "PatchTreeFixture.h"
#include "SevenZip.h"
#include "TestSupport.h"

namespace {

// What the read seam does: counts the packed streams the decoder starts on, and flips one byte in
// the middle of stream number Target once that stream and the start of the next are written.
struct TFlipPlan {
  std::string Temporary;
  int Target = -1;
  uint64_t Packed = 0;
  std::atomic<int> Streams{0};
  std::atomic<bool> Flipped{false};
};
TFlipPlan gPlan;

int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

void FlipWhenWritten(uint32_t, int64_t fileOffset) {
  if (gPlan.Streams++ != gPlan.Target) return;
  const int64_t end = fileOffset + int64_t(gPlan.Packed);
  for (int i = 0; i < 2000 && SizeOf(gPlan.Temporary) <= end; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int fd = ::open(gPlan.Temporary.c_str(), O_RDWR);
  if (fd < 0) return;
  const int64_t at = fileOffset + int64_t(gPlan.Packed / 2);
  char byte = 0;
  if (::pread(fd, &byte, 1, at) == 1) {
    byte = char(byte ^ 0x10);
    if (::pwrite(fd, &byte, 1, at) == 1) gPlan.Flipped = true;
  }
  ::close(fd);
}

// A Windows program for ARM64 (a PE32+ header, then branch-heavy code): 7-Zip puts it through its
// ARM64 filter, which the second decoder is not given.
std::string MakeArm64Executable(size_t size) {
  std::string pe(0x200, '\0');
  auto put16 = [&](size_t at, uint16_t v) { pe[at] = char(v), pe[at + 1] = char(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, uint16_t(v)), put16(at + 2, uint16_t(v >> 16)); };
  pe[0] = 'M', pe[1] = 'Z';
  put32(0x3C, 0x40);
  pe[0x40] = 'P', pe[0x41] = 'E';
  put16(0x44, 0xAA64);  // machine: ARM64
  put16(0x46, 1);
  put16(0x54, 0xF0);
  put16(0x56, 0x22);
  put16(0x58, 0x20B);  // PE32+
  uint32_t x = 5;
  while (pe.size() < size) {
    x = x * 1103515245u + 12345u;
    const uint32_t words[2] = {0x94000000u | ((x >> 8) & 0xFFFF), 0xD503201Fu};  // BL, NOP
    pe.append(reinterpret_cast<const char*>(words), sizeof words);
  }
  pe.resize(size);
  return pe;
}

class OverlappedVerification : public PatchTreeFixture {
 protected:
  void SetUp() override {
    PatchTreeFixture::SetUp();
    zip.VerifyBeforePublish = true;
    zip.OnMessage = [&](TObject*, int code, const std::string&, const WideString& name) {
      std::string path = U8(name);
      std::replace(path.begin(), path.end(), '\\', '/');
      messages.push_back(std::to_string(code) + " " + path);
    };
    gPlan.Temporary = dir / ".partial-patch.z";
    gPlan.Target = -1;
    gPlan.Streams = 0;
    gPlan.Flipped = false;
    SetOverlappedReadFault(FlipWhenWritten);
  }
  void TearDown() override { SetOverlappedReadFault(nullptr); }

  // The archive's items with data, in the order of their packed streams: path and packed size.
  static std::vector<std::pair<std::string, uint64_t>> Streams(const std::string& archive) {
    std::vector<std::pair<uint32_t, std::pair<std::string, uint64_t>>> blocks;
    for (auto& item : ListWith7zz(archive))
      if (!item["Block"].empty())
        blocks.push_back(
            {uint32_t(std::stoul(item["Block"])), {item["Path"], std::stoull(item["Packed Size"])}});
    std::sort(blocks.begin(), blocks.end());
    std::vector<std::pair<std::string, uint64_t>> list;
    for (auto& b : blocks) list.push_back(b.second);
    return list;
  }
  static int StreamNumber(const std::vector<std::pair<std::string, uint64_t>>& streams,
                          const std::string& path) {
    for (size_t k = 0; k < streams.size(); ++k)
      if (streams[k].first == path) return int(k);
    return -1;
  }

  TSevenZip zip{nullptr};
  std::vector<std::string> messages;
  const std::string archive = dir / "patch.z";
};

// The tree has x86 programs (BCJ), an empty file and an empty folder, text and random data: each
// stream is decoded by the second decoder, none is left to the library.
TEST_F(OverlappedVerification, EveryStreamIsDecodedWhileTheArchiveIsWrittenAndNoneIsLeftToTheLibrary) {
  ASSERT_EQ(PackFolder(zip, source, archive), 0) << (messages.empty() ? "" : messages.front());
  const auto streams = Streams(archive);
  EXPECT_EQ(gPlan.Streams, int(streams.size()));
  EXPECT_EQ(zip.ItemsTestedByLibrary, 0);
  bool x86 = false, empty = false;
  for (auto& item : ListWith7zz(archive)) {
    if (item["Path"] == "game.exe") x86 = item["Method"].rfind("BCJ LZMA:", 0) == 0;
    if (item["Path"] == "empty.dat") empty = item["Size"] == "0";
  }
  EXPECT_TRUE(x86) << "7-Zip put the program through its x86 filter";
  EXPECT_TRUE(empty);
}

// A byte flipped in the temporary after the writer wrote the stream (and began the next one)
// fails the job naming that item, a plain LZMA item and an x86 one alike; nothing is published.
TEST_F(OverlappedVerification, AByteFlippedInAWrittenStreamFailsTheJobNamingItsItem) {
  ASSERT_EQ(PackFolder(zip, source, archive), 0);
  const std::string previous = ReadFile(archive);
  const auto streams = Streams(archive);
  for (const char* victim : {"sub/deeper/data.bin", "sub/engine.dll"}) {
    gPlan.Target = StreamNumber(streams, victim);
    ASSERT_GE(gPlan.Target, 0) << victim;
    gPlan.Packed = streams[size_t(gPlan.Target)].second;
    gPlan.Streams = 0;
    gPlan.Flipped = false;
    messages.clear();
    EXPECT_EQ(PackFolder(zip, source, archive), -1) << victim;
    EXPECT_TRUE(gPlan.Flipped) << victim;
    ASSERT_EQ(messages.size(), 1u) << victim;
    EXPECT_TRUE(messages[0] == std::string("2 ") + victim || messages[0] == std::string("3 ") + victim)
        << messages[0];
    EXPECT_TRUE(ReadFile(archive) == previous) << victim;
    EXPECT_FALSE(FileExists(gPlan.Temporary)) << victim;
    zip.ClearErrors();
  }
}

// An ARM64 program gets 7-Zip's ARM64 filter, which the second decoder lacks: that item is tested
// by the library (and counted), so a damaged stream of it still fails the job.
TEST_F(OverlappedVerification, AMethodTheSecondDecoderLacksIsTestedByTheLibrary) {
  WriteFile(source + "/arm64.exe", MakeArm64Executable(300000));
  ASSERT_EQ(PackFolder(zip, source, archive), 0) << (messages.empty() ? "" : messages.front());
  EXPECT_EQ(zip.ItemsTestedByLibrary, 1);
  const auto streams = Streams(archive);
  for (auto& item : ListWith7zz(archive))
    if (item["Path"] == "arm64.exe") {
      EXPECT_EQ(item["Method"].rfind("ARM64", 0), 0u) << item["Method"];
    }

  const std::string previous = ReadFile(archive);
  gPlan.Target = StreamNumber(streams, "arm64.exe");
  ASSERT_GE(gPlan.Target, 0);
  gPlan.Packed = streams[size_t(gPlan.Target)].second;
  gPlan.Streams = 0;
  messages.clear();
  EXPECT_EQ(PackFolder(zip, source, archive), -1);
  EXPECT_TRUE(gPlan.Flipped);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0] == "2 arm64.exe" || messages[0] == "3 arm64.exe") << messages[0];
  EXPECT_TRUE(ReadFile(archive) == previous);
}

// A cancel while the decoder follows the writer (some streams decoded, others still to come)
// stops it and leaves the previous archive and no temporary.
TEST_F(OverlappedVerification, ACancelWhileTheDecoderFollowsTheWriterLeavesThePreviousArchive) {
  MakeDirs(source + "/media");
  for (int i = 0; i < 8; ++i)
    WriteFile(source + "/media/pack" + std::to_string(i) + ".pak", RandomBytes(400000, 40 + i));
  ASSERT_EQ(PackFolder(zip, source, archive), 0);
  const std::string previous = ReadFile(archive);
  int added = 0;
  zip.OnAddfile = [&](TObject*, const WideString&, int64_t) {
    if (++added == 8) zip.Cancel();
  };
  messages.clear();
  gPlan.Streams = 0;
  EXPECT_NE(PackFolder(zip, source, archive), 0);
  EXPECT_EQ(zip.ErrCode, 6);
  EXPECT_GT(gPlan.Streams, 0);
  EXPECT_TRUE(ReadFile(archive) == previous);
  EXPECT_FALSE(FileExists(gPlan.Temporary));
}

}  // namespace

// The decoder that follows the writer, driven directly: woken by batches of work, it follows tiny
// and large items before the writer's end and proves each at its place, keeping no more of an item
// than the dictionary it is given or the header declares.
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

// Packs data as 7-Zip packs a non-solid item: raw LZMA1 (lc 3, lp 0, pb 2) with no end marker.
std::string PackAsLzmaItem(const std::string& data) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  options.ext_flags = 0;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string packed(data.size() + data.size() / 2 + 4096, '\0');
  size_t used = 0;
  const lzma_ret ret =
      lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                             reinterpret_cast<uint8_t*>(packed.data()), &used, packed.size());
  EXPECT_EQ(ret, LZMA_OK);
  packed.resize(used);
  return packed;
}

// The streams the decoder following the writer has started on, by their offsets.
struct TFollowed {
  std::mutex Lock;
  std::set<int64_t> Started;
} gFollowed;

void NoteFollowedStream(int64_t fileOffset) {
  // A busy machine could leave the idle-time thread without a core for long: this test is about
  // what wakes it, not about when it gets to run.
  ASSERT_EQ(platform::RunNormally(::pthread_self()), 0);
  std::lock_guard<std::mutex> guard(gFollowed.Lock);
  gFollowed.Started.insert(fileOffset);
}

// The decoder is woken by batches of work, not by every item or write. It still follows the writer,
// before the writer's end, through a run of tiny items (that only their number wakes it for: their
// bytes are far fewer than a large item's) and through large items (written in pieces, with only a
// few items announced), and proves every item at its place.
TEST(OverlappedVerifier, FollowsTinyAndLargeItemsBeforeTheWritersEnd) {
  TempDir dir;
  const std::string path = dir / "temporary";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  struct TCleanUp {
    int Fd;
    ~TCleanUp() {
      SetOverlappedReadFault(nullptr);
      ::close(Fd);
    }
  } cleanUp{fd};
  {
    std::lock_guard<std::mutex> guard(gFollowed.Lock);
    gFollowed.Started.clear();
  }
  SetOverlappedReadFault(NoteFollowedStream);

  struct TWritten {
    uint64_t Offset, Size, Packed;
  };
  std::vector<TWritten> written;
  uint64_t frontier = 32;  // behind the start header
  ASSERT_EQ(::pwrite(fd, std::string(32, '\0').data(), 32, 0), 32);
  std::atomic<bool> cancel{false};
  TOverlappedVerifier verifier(PlatformDescriptor(fd), 0, cancel);
  verifier.Written(frontier);
  // As the handler and the writer report an item: its stream taken, the file read, the packed
  // bytes written in pieces.
  auto writeItem = [&](const std::string& data) {
    const uint32_t index = uint32_t(written.size());
    const std::string packed = PackAsLzmaItem(data);
    verifier.StreamStarted(index, data.size(), false);
    verifier.StreamRead(index, data.size(),
                        lzma_crc32(reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0), true);
    written.push_back({frontier, data.size(), packed.size()});
    for (size_t at = 0; at < packed.size(); at += 65536) {
      const size_t piece = std::min<size_t>(65536, packed.size() - at);
      ASSERT_EQ(::pwrite(fd, packed.data() + at, piece, off_t(frontier)), ssize_t(piece));
      frontier += piece;
      verifier.Written(frontier);
    }
  };
  auto decoderReaches = [&](size_t item) {
    for (int i = 0; i < 6000; ++i) {
      {
        std::lock_guard<std::mutex> guard(gFollowed.Lock);
        if (gFollowed.Started.count(int64_t(written[item].Offset))) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };

  // Runs of items the writer writes before it pauses, and the item the decoder must then reach.
  struct TRun {
    const char* What;
    std::vector<std::string> Items;
    size_t Reached;  // counted from the run's first item
  };
  std::vector<std::string> tiny, large;
  for (int i = 0; i < 300; ++i)
    tiny.push_back("key" + std::to_string(i) + "=" + std::to_string(i * 7919) + "\nname=item" +
                   std::to_string(i) + "\n");
  large = {RandomBytes(1 << 20, 3), "a small file between two large ones\n", RandomBytes(1 << 20, 4)};
  const TRun runs[] = {{"300 tiny items", tiny, 150}, {"large items", large, 2}};
  for (const TRun& run : runs) {
    const size_t first = written.size();
    for (const std::string& data : run.Items) writeItem(data);
    ASSERT_TRUE(decoderReaches(first + run.Reached)) << run.What;
  }

  verifier.WriterDone();
  const std::vector<TOverlappedVerifier::TItemProof> proofs = verifier.Finish();
  ASSERT_EQ(proofs.size(), written.size());
  for (size_t k = 0; k < written.size(); ++k) {
    // The last item may not be reached before Finish: the job's header check decodes it.
    if (k + 1 == written.size() && !proofs[k].Placed) continue;
    EXPECT_TRUE(proofs[k].Proven && proofs[k].Placed) << k;
    EXPECT_EQ(proofs[k].Offset, written[k].Offset) << k;
    EXPECT_EQ(proofs[k].Packed, written[k].Packed) << k;
    EXPECT_FALSE(proofs[k].X86) << k;
  }
}

// The decoder following the writer keeps no more of an item than the dictionary it is given (the
// largest the handler uses), however large the item: a stream that reaches further back is left
// unproven rather than failed. Decoded after the header, a stream is held to the dictionary its
// item declares: a match beyond it is a data error, as it is for a reader of that declaration.
TEST(OverlappedVerifier, HoldsTheDecoderToTheDictionaryItIsGivenOrTheHeaderDeclares) {
  TempDir dir;
  const std::string path = dir / "temporary";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  struct TCleanUp {
    int Fd;
    ~TCleanUp() {
      SetOverlappedReadFault(nullptr);
      ::close(Fd);
    }
  } cleanUp{fd};
  SetOverlappedReadFault(NoteFollowedStream);
  // Random bytes twice: the second half is one match 64 KiB back. Then a small item, which the
  // decoder starts on only once it is done with the first.
  const std::string block = RandomBytes(64 << 10, 11);
  const std::string items[] = {block + block, "a small file after it\n"};
  std::string archive(32, '\0');
  std::vector<TOverlappedVerifier::TRange> ranges;
  for (const std::string& data : items) {
    const std::string packed = PackAsLzmaItem(data);
    ranges.push_back({archive.size(), packed.size(), data.size(), false,
                      lzma_crc32(reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0), 0});
    archive += packed;
  }
  ASSERT_EQ(::pwrite(fd, archive.data(), archive.size(), 0), ssize_t(archive.size()));

  const struct {
    uint32_t Dictionary;  // given to the verifier
    bool Proven;          // the first item, while following
  } follows[] = {{16 << 10, false}, {128 << 10, true}, {0, true}};
  for (const auto& c : follows) {
    SCOPED_TRACE(c.Dictionary);
    {
      std::lock_guard<std::mutex> guard(gFollowed.Lock);
      gFollowed.Started.clear();
    }
    std::atomic<bool> cancel{false};
    TOverlappedVerifier verifier(PlatformDescriptor(fd), 0, cancel, true, c.Dictionary);
    for (uint32_t k = 0; k < 2; ++k) {
      verifier.StreamStarted(k, ranges[k].Size, false);
      verifier.StreamRead(k, ranges[k].Size, ranges[k].Crc, true);
    }
    verifier.Written(archive.size());
    // Two items and a few kilobytes wake no decoder that sleeps for a batch: the writer's end does.
    // Until Finish it still follows, with the dictionary it was given.
    verifier.WriterDone();
    bool secondStarted = false;
    for (int i = 0; i < (c.Proven ? 6000 : 200) && !secondStarted; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::lock_guard<std::mutex> guard(gFollowed.Lock);
      secondStarted = gFollowed.Started.count(int64_t(ranges[1].Offset)) != 0;
    }
    EXPECT_EQ(secondStarted, c.Proven);
    const std::vector<TOverlappedVerifier::TItemProof> proofs = verifier.Finish();
    ASSERT_EQ(proofs.size(), 2u);
    EXPECT_EQ(proofs[0].Proven, c.Proven);
  }

  const struct {
    uint32_t Declared;
    TOverlappedVerifier::TVerdict Verdict;
  } declared[] = {{16 << 10, TOverlappedVerifier::TVerdict::DataError},
                  {128 << 10, TOverlappedVerifier::TVerdict::Good},
                  {0, TOverlappedVerifier::TVerdict::Good}};
  std::atomic<bool> cancel{false};
  TOverlappedVerifier verifier(PlatformDescriptor(fd), 0, cancel, false);
  verifier.WriterDone();
  verifier.Finish();
  for (const auto& c : declared) {
    SCOPED_TRACE(c.Declared);
    TOverlappedVerifier::TRange range = ranges[0];
    range.Dictionary = c.Declared;
    EXPECT_EQ(verifier.DecodeRanges({range}, cancel), std::vector<TOverlappedVerifier::TVerdict>{c.Verdict});
  }
}

}  // namespace

/*
 * Runs a second decoder at idle priority on its own thread, following the archive while it is
 * written, to prove each packed item matches what the reader saw. The writer reports each stream
 * in order (StreamStarted), each read (StreamRead), the bytes written so far (Written), and the
 * end (WriterDone). Run places items back to back, decodes each as its bytes arrive, and compares
 * size and CRC with the read. Finish stops the thread and returns the proofs; DecodeRanges later
 * re-decodes recorded ranges in parallel.
 */
#include "OverlappedVerifier.h"

#include <algorithm>
#include <system_error>

#include "SecondDecoder.h"
#include "platform/FileSystem.h"
#include "platform/ThreadPriority.h"

namespace {

constexpr size_t kReadChunk = 1 << 16;
// Offsets count from the archive start, and the first packed stream follows the 7z start header.
constexpr uint64_t kStartHeaderSize = 32;

// Test hook: when set, it is called with the absolute file offset before each item is decoded.
std::atomic<TOverlappedReadFault> gReadFault{nullptr};

}  // namespace

void SetOverlappedReadFault(TOverlappedReadFault fault) {
  gReadFault = fault;
}

TOverlappedVerifier::TOverlappedVerifier(int fd, int64_t archiveStart, const std::atomic<bool>& cancel)
    : FFd(fd), FStart(archiveStart), FCancel(cancel), FThread([this] { Run(); }) {}

TOverlappedVerifier::~TOverlappedVerifier() {
  Stop();
}

// The frontier only moves forward; a value at or below it wakes no one.
void TOverlappedVerifier::Written(uint64_t frontier) {
  if (frontier <= FFrontier.load()) return;  // one writer: nobody else moves it
  FFrontier.store(frontier);
  Signal();
}

// Counting events lets WaitForBytes detect a signal sent between its checks and its wait, so none
// is lost.
void TOverlappedVerifier::Signal() {
  FEvents.fetch_add(1);
  FEvents.notify_all();
}

void TOverlappedVerifier::StreamStarted(uint32_t index, uint64_t size, bool x86Likely) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    TItemProof item;
    item.Index = index;
    item.Size = size;
    item.X86Likely = x86Likely;
    FItems.push_back(item);
  }
  FChanged.notify_all();
}

// Searches from the newest item, and only the first report for an index counts.
void TOverlappedVerifier::StreamRead(uint32_t index, uint64_t size, uint32_t crc, bool whole) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    auto item =
        std::find_if(FItems.rbegin(), FItems.rend(), [&](const TItemProof& p) { return p.Index == index; });
    if (item == FItems.rend() || item->ReadDone) return;
    item->ReadDone = true;
    item->ReadWhole = whole;
    item->ReadSize = size;
    item->ReadCrc = crc;
  }
  FChanged.notify_all();
}

void TOverlappedVerifier::WriterDone() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FWriterDone = true;
  }
  FChanged.notify_all();
  Signal();
}

// Sets both flags: FStop for the lock-free checks while decoding, FStopped for the condition waits
// under FLock.
void TOverlappedVerifier::Stop() {
  FStop = true;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStopped = true;
  }
  FChanged.notify_all();
  Signal();
  if (FThread.joinable()) {
    // A busy machine may leave an idle-time thread waiting long for a core: it stops at once.
    platform::RunNormally(FThread.native_handle());
    FThread.join();
  }
}

std::vector<TOverlappedVerifier::TItemProof> TOverlappedVerifier::Finish() {
  Stop();
  // Locks after the join, since a late reader can still write into FItems.
  std::lock_guard<std::mutex> guard(FLock);  // a reader the handler let go late may still report
  return FItems;
}

// Returns how many written bytes lie past offset, or 0 once stopped or once the writer is done
// with none beyond: frontier 1000 and offset 900 give 100.
uint64_t TOverlappedVerifier::WaitForBytes(uint64_t offset) {
  for (;;) {
    const uint32_t seen = FEvents.load();
    if (FStop) return 0;
    const uint64_t frontier = FFrontier.load();
    if (frontier > offset) return frontier - offset;
    if (FWriterDone) return 0;
    FEvents.wait(seen);  // returns once an event came after seen
  }
}

bool TOverlappedVerifier::DecodeItem(size_t k, bool x86, uint64_t& packed, uint32_t& crc) {
  uint64_t offset, size;
  {
    std::lock_guard<std::mutex> guard(FLock);
    offset = FItems[k].Offset;
    size = FItems[k].Size;
  }
  TSecondDecoder decoder(size, x86);
  std::vector<uint8_t> buffer(kReadChunk);
  for (uint64_t pos = offset;;) {
    if (FStop || FCancel) return false;
    const uint64_t available = WaitForBytes(pos);
    if (available == 0) return false;  // stopped, or the archive ended before the item did
    size_t got = 0;
    if (platform::ReadAt(FFd, buffer.data(), size_t(std::min<uint64_t>(available, kReadChunk)),
                         FStart + int64_t(pos), got) != 0 ||
        got == 0)
      return false;
    size_t used = 0;
    const TSecondDecoder::TState state = decoder.Feed(buffer.data(), got, used);
    // Advances by what the decoder used, not by what was read, so unused bytes are read again on
    // the next pass.
    pos += used;
    if (state == TSecondDecoder::TState::Failed) return false;
    if (state == TSecondDecoder::TState::Finished) break;
  }
  packed = decoder.Consumed();
  crc = decoder.Crc();
  return true;
}

void TOverlappedVerifier::Run() {
  // Compression is the job's critical path: the decoder takes only the time it leaves idle.
  platform::RunWhenIdle();
  uint64_t next = kStartHeaderSize;
  for (size_t k = 0;; ++k) {
    TItemProof item;
    {
      std::unique_lock<std::mutex> guard(FLock);
      FChanged.wait(guard, [&] { return FStopped || k < FItems.size() || FWriterDone; });
      // Returns when stopped, or when the writer is done and item k was never started.
      if (FStopped || k >= FItems.size()) return;
      FItems[k].Offset = next;
      item = FItems[k];
    }
    if (item.Size == 0) continue;  // an empty file has no packed stream
    if (const TOverlappedReadFault fault = gReadFault.load()) fault(FStart + int64_t(next));

    // The likelier filter first; the packed bytes are the same LZMA stream either way.
    bool x86 = item.X86Likely;
    uint64_t packed = 0;
    uint32_t crc = 0;
    // A stream whose end cannot be found leaves the following ones unplaced: the header's
    // check decodes them.
    if (!DecodeItem(k, x86, packed, crc)) return;
    auto matchesRead = [&](uint32_t decodedCrc) {
      std::unique_lock<std::mutex> guard(FLock);
      FChanged.wait(guard, [&] { return FStopped || FItems[k].ReadDone || FWriterDone; });
      const TItemProof& read = FItems[k];
      return read.ReadDone && read.ReadWhole && read.ReadSize == item.Size && read.ReadCrc == decodedCrc;
    };
    // Proven only when the read was whole and its size and CRC equal the decoded ones; the other
    // filter is tried only if it packs to the same length.
    bool proven = matchesRead(crc);
    if (!proven && !FStop) {
      uint64_t otherPacked = 0;
      uint32_t otherCrc = 0;
      if (DecodeItem(k, !x86, otherPacked, otherCrc) && otherPacked == packed && matchesRead(otherCrc))
        proven = true, x86 = !x86;
    }
    {
      std::lock_guard<std::mutex> guard(FLock);
      TItemProof& done = FItems[k];
      done.Placed = true;
      done.Packed = packed;
      done.Proven = proven;
      done.X86 = x86;
    }
    // The next item starts right after this one: an item at 32 with 500 packed bytes puts the next
    // at 532.
    next += packed;
  }
}

// Workers take ranges through a shared counter, up to 4 threads counting the caller; a cancel
// leaves the untaken ranges NotDecoded.
std::vector<TOverlappedVerifier::TVerdict> TOverlappedVerifier::DecodeRanges(
    const std::vector<TRange>& ranges, const std::atomic<bool>& cancel) const {
  std::vector<TVerdict> verdicts(ranges.size(), TVerdict::NotDecoded);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; !cancel && (k = next++) < ranges.size();) verdicts[k] = DecodeRange(ranges[k]);
  };
  {
    std::vector<std::jthread> helpers;  // joined when the block ends
    // hardware_concurrency may report 0; the clamp makes that 1, so only the caller decodes.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (unsigned i = 1; i < cores && i < ranges.size(); ++i) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: fewer decode
      }
    }
    work();
  }
  return verdicts;
}

TOverlappedVerifier::TVerdict TOverlappedVerifier::DecodeRange(const TRange& range) const {
  const uint64_t offset = range.Offset, packed = range.Packed;
  if (const TOverlappedReadFault fault = gReadFault.load()) fault(FStart + int64_t(offset));
  TSecondDecoder decoder(range.Size, range.X86);
  std::vector<uint8_t> buffer(kReadChunk);
  for (uint64_t pos = offset; pos < offset + packed;) {
    size_t got = 0;
    if (platform::ReadAt(FFd, buffer.data(), size_t(std::min<uint64_t>(offset + packed - pos, kReadChunk)),
                         FStart + int64_t(pos), got) != 0 ||
        got == 0)
      return TVerdict::DataError;
    size_t used = 0;
    const TSecondDecoder::TState state = decoder.Feed(buffer.data(), got, used);
    pos += used;
    if (state == TSecondDecoder::TState::Failed) return TVerdict::DataError;
    if (state == TSecondDecoder::TState::Finished) {
      // A stream that ends before its recorded length is a data error, even if its CRC would
      // match.
      if (decoder.Consumed() != packed) return TVerdict::DataError;
      return decoder.Crc() == range.Crc ? TVerdict::Good : TVerdict::CrcError;
    }
  }
  return TVerdict::DataError;  // the stream ran past its recorded end
}

#include "OverlappedVerifier.h"

#include <algorithm>
#include <system_error>

#include "FileSystem.h"
#include "ThreadPriority.h"
#include "WakeCount.h"

namespace {

// Packed bytes read at once: the streams of many small items, or a part of a large one.
constexpr size_t kReadBlock = 1 << 18;
constexpr uint64_t kStartHeaderSize = 32;
// A decoder that has caught up with the writer sleeps until this much more is written, or this
// many more items are announced: small items are decoded in batches, not one wake-up each.
constexpr uint64_t kBatchBytes = 1 << 18;
constexpr uint64_t kBatchItems = 64;
// Ranges a thread of DecodeRanges takes at a time, consecutive so that they share its reads.
constexpr size_t kRangesPerClaim = 32;

std::atomic<TOverlappedReadFault> gReadFault{nullptr};

}  // namespace

void SetOverlappedReadFault(TOverlappedReadFault fault) {
  gReadFault = fault;
}

TOverlappedVerifier::TOverlappedVerifier(int fd, int64_t archiveStart, const std::atomic<bool>& cancel,
                                         bool follow, uint32_t dictionary)
    : FFd(fd), FStart(archiveStart), FDictionary(dictionary), FCancel(cancel) {
  if (follow) FThread = std::jthread([this] { Run(); });
}

TOverlappedVerifier::~TOverlappedVerifier() {
  Stop();
}

void TOverlappedVerifier::Written(uint64_t frontier) {
  if (frontier <= FFrontier.load()) return;  // one writer: nobody else moves it
  FFrontier.store(frontier);
  if (frontier >= FWakeFrontier.load() && FWakeFrontier.exchange(kNever) != kNever) Signal();
}

void TOverlappedVerifier::Signal() {
  FEvents.fetch_add(1);
  platform::WakeAll(FEvents);
}

void TOverlappedVerifier::StreamStarted(uint32_t index, uint64_t size, bool x86Likely) {
  size_t count;
  {
    std::lock_guard<std::mutex> guard(FLock);
    TItemProof item;
    item.Index = index;
    item.Size = size;
    item.X86Likely = x86Likely;
    FItems.push_back(item);
    count = FItems.size();
    FAnnounced.store(count);
  }
  if (count >= FWakeItems.load() && FWakeItems.exchange(kNever) != kNever) Signal();
}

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
  if (index == FWakeRead.load() && FWakeRead.exchange(kNever) != kNever) Signal();
}

void TOverlappedVerifier::WriterDone() {
  FWriterDone = true;
  Signal();
}

void TOverlappedVerifier::Stop() {
  FStop = true;
  Signal();
  if (FThread.joinable()) {
    // A busy machine may leave an idle-time thread waiting long for a core: it stops at once. When
    // the system refuses, it still stops, only later.
    (void)platform::RunNormally(FThread.native_handle());
    FThread.join();
  }
}

void TOverlappedVerifier::Reserve(size_t files) {
  std::lock_guard<std::mutex> guard(FLock);
  FItems.reserve(files);
}

std::vector<TOverlappedVerifier::TItemProof> TOverlappedVerifier::Finish() {
  Stop();
  std::lock_guard<std::mutex> guard(FLock);  // a reader the handler let go late may still report
  return std::move(FItems);                  // a late report then finds no item to change
}

// Each wait below takes the event count first, then sets what wakes it, then looks again: a
// change the writer made before it saw the wake condition is seen by that look, and one it made
// after has moved the count, so the wait returns at once.

uint64_t TOverlappedVerifier::WaitForBytes(uint64_t offset) {
  for (;;) {
    const uint32_t seen = FEvents.load();
    for (bool armed = false;; armed = true) {
      if (FStop) return 0;
      const uint64_t frontier = FFrontier.load();
      if (frontier > offset) return frontier - offset;
      if (FWriterDone) return 0;
      if (armed) break;
      FWakeFrontier.store(offset + kBatchBytes);
      // A run of items announced since means this item's stream is written, as a rule.
      FWakeItems.store(FAnnounced.load() + kBatchItems);
    }
    platform::WaitWhileEqual(FEvents, seen);  // returns once an event came after seen
  }
}

bool TOverlappedVerifier::WaitForItem(size_t k, uint64_t offset, TItemProof& item) {
  for (;;) {
    const uint32_t seen = FEvents.load();
    for (bool armed = false;; armed = true) {
      if (FStop) return false;
      {
        std::lock_guard<std::mutex> guard(FLock);
        if (k < FItems.size()) {
          FItems[k].Offset = offset;
          item = FItems[k];
          return true;
        }
      }
      if (FWriterDone) return false;
      if (armed) break;
      FWakeItems.store(k + kBatchItems);
      FWakeFrontier.store(offset + kBatchBytes);  // a large item announced comes as bytes
    }
    platform::WaitWhileEqual(FEvents, seen);
  }
}

TOverlappedVerifier::TItemProof TOverlappedVerifier::WaitForRead(size_t k) {
  for (;;) {
    const uint32_t seen = FEvents.load();
    for (bool armed = false;; armed = true) {
      {
        std::lock_guard<std::mutex> guard(FLock);
        if (FStop || FItems[k].ReadDone || FWriterDone) return FItems[k];
        if (armed) break;
        FWakeRead.store(FItems[k].Index);
      }
    }
    platform::WaitWhileEqual(FEvents, seen);
  }
}

bool TOverlappedVerifier::FeedFrom(TBlock& block, uint64_t& pos, uint64_t readable, uint64_t limit,
                                   TSecondDecoder& decoder, TSecondDecoder::TState& state) const {
  if (pos < block.Pos || pos >= block.Pos + block.Length) {
    if (block.Data.empty()) block.Data.resize(kReadBlock);
    size_t got = 0;
    if (platform::ReadAt(FFd, block.Data.data(), size_t(std::min<uint64_t>(readable, kReadBlock)),
                         FStart + int64_t(pos), got) != 0 ||
        got == 0) {
      block.Length = 0;
      return false;
    }
    block.Pos = pos;
    block.Length = got;
  }
  const size_t at = size_t(pos - block.Pos);
  const size_t given = size_t(std::min<uint64_t>(block.Length - at, limit));
  size_t used = 0;
  state = decoder.Feed(block.Data.data() + at, given, used);
  pos += used;
  return true;
}

bool TOverlappedVerifier::DecodeItem(uint64_t offset, uint64_t size, bool x86, TSecondDecoder& decoder,
                                     TBlock& block, uint64_t& packed, uint32_t& crc) {
  decoder.Reset(size, x86, FDictionary);
  for (uint64_t pos = offset;;) {
    if (FStop || FCancel) return false;
    // Only what the writer has written is read: the block ends at the frontier it saw.
    const uint64_t available = WaitForBytes(pos);
    if (available == 0) return false;  // stopped, or the archive ended before the item did
    TSecondDecoder::TState state;
    if (!FeedFrom(block, pos, available, available, decoder, state) ||
        state == TSecondDecoder::TState::Failed)
      return false;
    if (state == TSecondDecoder::TState::Finished) break;
  }
  packed = decoder.Consumed();
  crc = decoder.Crc();
  return true;
}

void TOverlappedVerifier::Run() {
  // Compression is the job's critical path: the decoder takes only the time it leaves idle. When
  // the system refuses, the decoder runs at the normal share: slower packing, the same result.
  (void)platform::RunWhenIdle();
  TSecondDecoder decoder;
  TBlock block;
  uint64_t next = kStartHeaderSize;
  for (size_t k = 0;; ++k) {
    TItemProof item;
    if (!WaitForItem(k, next, item)) return;
    if (item.Size == 0) continue;  // an empty file has no packed stream
    if (const TOverlappedReadFault fault = gReadFault.load()) {
      fault(FStart + int64_t(next));
      block.Length = 0;  // the stream is read after the seam, not from an earlier block
    }

    // The likelier filter first; the packed bytes are the same LZMA stream either way.
    bool x86 = item.X86Likely;
    uint64_t packed = 0;
    uint32_t crc = 0;
    // A stream whose end cannot be found leaves the following ones unplaced: the header's
    // check decodes them.
    if (!DecodeItem(next, item.Size, x86, decoder, block, packed, crc)) return;
    auto matchesRead = [&](uint32_t decodedCrc) {
      const TItemProof read = WaitForRead(k);
      return read.ReadDone && read.ReadWhole && read.ReadSize == item.Size && read.ReadCrc == decodedCrc;
    };
    bool proven = matchesRead(crc);
    if (!proven && !FStop) {
      uint64_t otherPacked = 0;
      uint32_t otherCrc = 0;
      if (DecodeItem(next, item.Size, !x86, decoder, block, otherPacked, otherCrc) && otherPacked == packed &&
          matchesRead(otherCrc))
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
    next += packed;
  }
}

std::vector<TOverlappedVerifier::TVerdict> TOverlappedVerifier::DecodeRanges(
    const std::vector<TRange>& ranges, const std::atomic<bool>& cancel) const {
  std::vector<TVerdict> verdicts(ranges.size(), TVerdict::NotDecoded);
  std::atomic<size_t> next{0};
  // Each thread claims a run of consecutive ranges and decodes them with one decoder, reading
  // their packed bytes in blocks they share.
  auto work = [&] {
    TSecondDecoder decoder;
    TBlock block;
    for (size_t first; !cancel && (first = next.fetch_add(kRangesPerClaim)) < ranges.size();)
      for (size_t k = first; k < std::min(first + kRangesPerClaim, ranges.size()) && !cancel; ++k)
        verdicts[k] = DecodeRange(ranges[k], decoder, block);
  };
  {
    std::vector<std::jthread> helpers;  // joined when the block ends
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    const size_t claims = (ranges.size() + kRangesPerClaim - 1) / kRangesPerClaim;
    for (unsigned i = 1; i < cores && i < claims; ++i) {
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

TOverlappedVerifier::TVerdict TOverlappedVerifier::DecodeRange(const TRange& range, TSecondDecoder& decoder,
                                                               TBlock& block) const {
  const uint64_t offset = range.Offset, packed = range.Packed;
  if (const TOverlappedReadFault fault = gReadFault.load()) {
    fault(FStart + int64_t(offset));
    block.Length = 0;  // read after the seam
  }
  decoder.Reset(range.Size, range.X86, range.Dictionary);
  for (uint64_t pos = offset; pos < offset + packed;) {
    TSecondDecoder::TState state;
    // The block may run on into the ranges after this one; the decoder gets only this one's bytes.
    if (!FeedFrom(block, pos, kReadBlock, offset + packed - pos, decoder, state) ||
        state == TSecondDecoder::TState::Failed)
      return TVerdict::DataError;
    if (state == TSecondDecoder::TState::Finished) {
      if (decoder.Consumed() != packed) return TVerdict::DataError;
      return decoder.Crc() == range.Crc ? TVerdict::Good : TVerdict::CrcError;
    }
  }
  return TVerdict::DataError;  // the stream ran past its recorded end
}

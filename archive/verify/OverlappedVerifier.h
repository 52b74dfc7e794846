// TOverlappedVerifier: decodes each item of a new non-solid archive while the handler is still
// compressing the items after it, with the second decoder (SecondDecoder.h), from the bytes
// written to the temporary file, and compares what it decodes with what was read from the source.
// Its thread runs only on time the compression leaves idle; once the archive is written, the
// items it has not reached are decoded from the header's placement on every core (DecodeRanges).
// It is woken by batches of work (a run of small items, or a quarter megabyte written), not by
// each item or write, and reads the temporary in blocks that consecutive small items share.
//
// The handler writes one packed stream per file with data, in the order in which it asks for the
// files' streams, directly behind the 32-byte start header; the decoder's end of one item is the
// start of the next. Which items proved out, and where their streams lie, is checked against the
// header once it is written (TSevenZip::VerifyNewArchive): whatever this could not prove is
// decoded again from the header's placement, or tested by the library itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "SecondDecoder.h"

class TOverlappedVerifier {
 public:
  // What became of a file whose stream the handler took, in the handler's order.
  // One is kept for every file of the job: the fields are ordered so that it takes 48 bytes.
  struct TItemProof {
    uint32_t Index = 0;      // the item's index in the update table
    uint32_t ReadCrc = 0;    // CRC-32 of the bytes read from the source
    uint64_t Size = 0;       // gathered size: what the decoder expects
    uint64_t ReadSize = 0;   // bytes read from the source
    uint64_t Offset = 0;     // of the packed stream, from the archive's start
    uint64_t Packed = 0;     // packed bytes the decoder consumed
    bool X86Likely = false;  // tried through the x86 filter first
    bool ReadDone = false;   // the reader reached the end of the file
    bool ReadWhole = false;  // it read the file once, front to back, so ReadCrc is the file's
    bool Placed = false;     // the decoder found the stream's end: Offset and Packed hold
    bool Proven = false;     // decoded to the bytes read, through the filter X86 says
    bool X86 = false;
  };

  // Reads the temporary through fd; the archive starts at archiveStart in it. A cancel stops the
  // decoder as Stop does. Without follow, nothing is decoded while the archive is written: the
  // items are recorded as the reader read them, and all are decoded after the header, on every core
  // (cheaper for tiny items, whose decoding each costs less than waking a thread to do it).
  // dictionary: the largest the handler gives an item (0: not known). Following the writer, the
  // decoder keeps no more than that of an item's bytes, not as many as a large item has: a stream
  // that reaches further back is left unproven, and decoded after the header with the dictionary
  // the header declares.
  TOverlappedVerifier(int fd, int64_t archiveStart, const std::atomic<bool>& cancel, bool follow = true,
                      uint32_t dictionary = 0);
  ~TOverlappedVerifier();  // stops the decoder and waits for it
  TOverlappedVerifier(const TOverlappedVerifier&) = delete;
  TOverlappedVerifier& operator=(const TOverlappedVerifier&) = delete;

  // Room for the streams of this many files, made before the handler starts, so that their record
  // is not copied as it grows.
  void Reserve(size_t files);
  // The writer wrote the archive's bytes up to frontier (from the archive's start) without a gap.
  void Written(uint64_t frontier);
  // The handler took the stream of item index, which was gathered with size bytes.
  void StreamStarted(uint32_t index, uint64_t size, bool x86Likely);
  // The reader of item index came to its end after reading size bytes with crc.
  void StreamRead(uint32_t index, uint64_t size, uint32_t crc, bool whole);
  // The handler has returned: no more items and no more bytes come.
  void WriterDone();
  // Stops the decoder at its next step (a cancel or a failure) and waits for it.
  void Stop();
  // Stops the decoder (once the archive is written, what it has not proven yet is decoded from
  // the header's placement, on every core); the items in the handler's order, handed over (a
  // second call gives none).
  std::vector<TItemProof> Finish();

  // Packed bytes at Offset (from the archive's start) that must decode to an item of Size bytes
  // whose CRC-32 is Crc.
  struct TRange {
    uint64_t Offset = 0, Packed = 0, Size = 0;
    bool X86 = false;
    uint32_t Crc = 0;
    uint32_t Dictionary = 0;  // the one the header declares; 0: none
  };
  enum class TVerdict { Good, DataError, CrcError, NotDecoded };
  // Decodes ranges after Finish, on the calling thread and on threads of its own; a cancel
  // leaves the rest NotDecoded.
  std::vector<TVerdict> DecodeRanges(const std::vector<TRange>& ranges,
                                     const std::atomic<bool>& cancel) const;

 private:
  // Packed bytes read from the temporary in one block, which a run of small items shares.
  struct TBlock {
    std::vector<uint8_t> Data;
    uint64_t Pos = 0;  // from the archive's start
    size_t Length = 0;
  };
  // Feeds at most limit packed bytes at pos to decoder and moves pos past those it took: from
  // block when it holds pos, else from up to readable bytes read there into it. False on a read
  // error.
  bool FeedFrom(TBlock& block, uint64_t& pos, uint64_t readable, uint64_t limit, TSecondDecoder& decoder,
                TSecondDecoder::TState& state) const;
  TVerdict DecodeRange(const TRange& range, TSecondDecoder& decoder, TBlock& block) const;
  void Run();
  // Waits until item k was announced; false when stopped or no more come.
  bool WaitForItem(size_t k, uint64_t offset, TItemProof& item);
  // Waits until the reader of item k reported its end (or none can come any more).
  TItemProof WaitForRead(size_t k);
  // Decodes an item from offset; false when stopped or its end was not found.
  bool DecodeItem(uint64_t offset, uint64_t size, bool x86, TSecondDecoder& decoder, TBlock& block,
                  uint64_t& packed, uint32_t& crc);
  // Waits until bytes past offset are written or no more come; the bytes available there.
  uint64_t WaitForBytes(uint64_t offset);
  void Signal();  // wakes the decoder's wait

  const int FFd;               // the temporary; the writer owns it and outlives this
  const int64_t FStart;        // where the archive starts in the file
  const uint32_t FDictionary;  // bounds the decoder's dictionary while it follows; 0: none
  const std::atomic<bool>& FCancel;
  // The writer reports every write: it never takes the lock, which the decoder's thread (that runs
  // only on idle time) may hold when it is preempted. The decoder waits on FEvents.
  std::atomic<uint64_t> FFrontier{0};
  std::atomic<uint32_t> FEvents{0};  // counts the wake-ups: a batch of work, the writer's end, Stop
  std::atomic<bool> FWriterDone{false};
  std::atomic<bool> FStop{false};  // read by the decoder between steps
  // What wakes a waiting decoder, set by it before it waits: the frontier reaching FWakeFrontier,
  // FWakeItems items announced, or the end of the read of item FWakeRead. A tiny item neither
  // wakes it nor costs the writer a system call: it is woken once per batch of them.
  static constexpr uint64_t kNever = UINT64_MAX;
  std::atomic<uint64_t> FWakeFrontier{kNever};
  std::atomic<uint64_t> FWakeItems{kNever};
  std::atomic<uint64_t> FWakeRead{kNever};
  std::atomic<uint64_t> FAnnounced{0};  // items announced (FItems' size)
  std::mutex FLock;                     // guards everything below it
  std::vector<TItemProof> FItems;
  std::jthread FThread;  // last: it starts once everything above is ready (not without follow)
};

// A test's seam: called before a decoder reads the first bytes of a packed stream (while it follows
// the writer, or from the header's placement), with the stream's offset in the temporary file.
using TOverlappedReadFault = void (*)(int64_t fileOffset);
void SetOverlappedReadFault(TOverlappedReadFault fault);

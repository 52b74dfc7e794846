// TOverlappedVerifier: decodes each item of a new non-solid archive while the handler is still
// compressing the items after it, with the second decoder (SecondDecoder.h), from the bytes
// written to the temporary file, and compares what it decodes with what was read from the source.
// Its thread runs only on time the compression leaves idle; once the archive is written, the
// items it has not reached are decoded from the header's placement on every core (DecodeRanges).
//
// The handler writes one packed stream per file with data, in the order in which it asks for the
// files' streams, directly behind the 32-byte start header; the decoder's end of one item is the
// start of the next. Which items proved out, and where their streams lie, is checked against the
// header once it is written (TSevenZip::VerifyNewArchive): whatever this could not prove is
// decoded again from the header's placement, or tested by the library itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class TOverlappedVerifier {
 public:
  // What became of a file whose stream the handler took, in the handler's order.
  struct TItemProof {
    uint32_t Index = 0;      // the item's index in the update table
    uint64_t Size = 0;       // gathered size: what the decoder expects
    bool X86Likely = false;  // tried through the x86 filter first
    bool ReadDone = false;   // the reader reached the end of the file
    bool ReadWhole = false;  // it read the file once, front to back, so ReadCrc is the file's
    uint64_t ReadSize = 0;   // bytes read from the source
    uint32_t ReadCrc = 0;    // CRC-32 of those bytes
    bool Placed = false;     // the decoder found the stream's end: Offset and Packed hold
    uint64_t Offset = 0;     // of the packed stream, from the archive's start
    uint64_t Packed = 0;     // packed bytes the decoder consumed
    bool Proven = false;     // decoded to the bytes read, through the filter X86 says
    bool X86 = false;
  };

  // Reads the temporary through fd; the archive starts at archiveStart in it. A cancel stops the
  // decoder as Stop does.
  TOverlappedVerifier(int fd, int64_t archiveStart, const std::atomic<bool>& cancel);
  ~TOverlappedVerifier();  // stops the decoder and waits for it
  TOverlappedVerifier(const TOverlappedVerifier&) = delete;
  TOverlappedVerifier& operator=(const TOverlappedVerifier&) = delete;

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
  // the header's placement, on every core); the items in the handler's order.
  std::vector<TItemProof> Finish();

  // Packed bytes at Offset (from the archive's start) that must decode to an item of Size bytes
  // whose CRC-32 is Crc.
  struct TRange {
    uint64_t Offset = 0, Packed = 0, Size = 0;
    bool X86 = false;
    uint32_t Crc = 0;
  };
  enum class TVerdict { Good, DataError, CrcError, NotDecoded };
  // Decodes ranges after Finish, on the calling thread and on threads of its own; a cancel
  // leaves the rest NotDecoded.
  std::vector<TVerdict> DecodeRanges(const std::vector<TRange>& ranges,
                                     const std::atomic<bool>& cancel) const;
  TVerdict DecodeRange(const TRange& range) const;

 private:
  void Run();
  // Decodes one item from FNext; false when stopped or its end was not found.
  bool DecodeItem(size_t k, bool x86, uint64_t& packed, uint32_t& crc);
  // Waits until bytes past offset are written or no more come; the bytes available there.
  uint64_t WaitForBytes(uint64_t offset);
  void Signal();  // wakes a wait for bytes

  const int FFd;         // the temporary; the writer owns it and outlives this
  const int64_t FStart;  // where the archive starts in the file
  const std::atomic<bool>& FCancel;
  // The writer reports every write: it never takes the lock, which the decoder's thread (that runs
  // only on idle time) may hold when it is preempted. A wait for bytes watches FEvents.
  std::atomic<uint64_t> FFrontier{0};
  std::atomic<uint32_t> FEvents{0};  // counts the frontier's moves, the writer's end and Stop
  std::atomic<bool> FWriterDone{false};
  std::atomic<bool> FStop{false};  // read by the decoder between steps
  std::mutex FLock;                // guards everything below it
  std::condition_variable FChanged;
  std::vector<TItemProof> FItems;
  bool FStopped = false;
  std::jthread FThread;  // last: it starts once everything above is ready
};

// A test's seam: called before a decoder reads the first bytes of a packed stream (while it follows
// the writer, or from the header's placement), with the stream's offset in the temporary file.
using TOverlappedReadFault = void (*)(int64_t fileOffset);
void SetOverlappedReadFault(TOverlappedReadFault fault);

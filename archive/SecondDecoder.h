// TSecondDecoder: decodes one packed item of a non-solid 7z archive with liblzma, an
// implementation independent of the library that wrote it: a raw LZMA1 stream (lc 3, lp 0, pb 2,
// no end marker), optionally behind the x86 filter, whose uncompressed size is known. The
// bytes decoded are counted and their CRC-32 computed; nothing is kept. One decoder can take item
// after item (Reset): liblzma then keeps its coder and dictionary, and the output buffer is kept, so
// a tiny item costs no allocation.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class TSecondDecoder {
 public:
  enum class TState { Running, Finished, Failed };

  // Ready for an item of size bytes, through the x86 filter when x86 is set.
  TSecondDecoder(uint64_t size, bool x86);
  TSecondDecoder();  // Reset gives it its first item
  // Ready for the next item, whatever became of the one before.
  void Reset(uint64_t size, bool x86);
  ~TSecondDecoder();
  TSecondDecoder(const TSecondDecoder&) = delete;
  TSecondDecoder& operator=(const TSecondDecoder&) = delete;

  // Decodes from the packed bytes given; consumed says how many of them it took (all of them while
  // Running, unless it stopped after a few megabytes of output). Once Finished the item's bytes
  // are all decoded and the rest of data belongs to what follows.
  TState Feed(const uint8_t* data, size_t size, size_t& consumed);
  // The packed bytes consumed so far, the bytes decoded and their CRC-32.
  uint64_t Consumed() const { return FConsumed; }
  uint64_t Decoded() const { return FDecoded; }
  uint32_t Crc() const { return FCrc; }

 private:
  lzma_stream FStream = LZMA_STREAM_INIT;
  lzma_options_lzma FOptions{};
  std::vector<uint8_t> FOutput;  // decoded bytes pass through here to the CRC
  uint64_t FSize = 0;
  uint64_t FConsumed = 0;
  uint64_t FDecoded = 0;
  uint32_t FCrc = 0;
  TState FState = TState::Failed;  // until Reset
};

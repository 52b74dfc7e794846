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
#include <functional>
#include <vector>

#include "ArchiveTypes.h"

class TSecondDecoder {
 public:
  enum class TState { Running, Finished, Failed };

  // Whether it takes an item of this method (as the handler names it): LZMA, optionally behind the
  // x86 filter, with the default literal and position bits (a method string names other ones).
  // dictionary: the size the method declares, 0 when it names none.
  static bool Takes(const WideString& method, bool& x86, uint32_t& dictionary);

  // Ready for an item of size bytes, through the x86 filter when x86 is set.
  TSecondDecoder(uint64_t size, bool x86);
  TSecondDecoder();  // Reset gives it its first item
  // Ready for the next item, whatever became of the one before. dictionary: the one the item
  // declares, so a match reaching further back than a reader of that declaration could follow
  // fails here too (or the largest its writer gives, to keep no more memory than needed); 0 lets
  // every match within the item stand, at the cost of a dictionary as large as the item.
  void Reset(uint64_t size, bool x86, uint32_t dictionary = 0);
  // Where the decoded bytes go besides their CRC (null: nowhere), until the next Reset.
  void SetOutput(std::function<void(const uint8_t* data, size_t size)> output) { FSink = std::move(output); }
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
  std::function<void(const uint8_t*, size_t)> FSink;
  uint64_t FSize = 0;
  uint64_t FConsumed = 0;
  uint64_t FDecoded = 0;
  uint32_t FCrc = 0;
  TState FState = TState::Failed;  // until Reset
};

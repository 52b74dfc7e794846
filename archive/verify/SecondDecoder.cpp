#include "SecondDecoder.h"

#include <algorithm>
#include <bit>

namespace {

constexpr size_t kOutputChunk = 1 << 18;
// Bytes decoded per call at most, so a caller that checks for a cancel between calls sees it soon
// even in data that expands a thousandfold.
constexpr uint64_t kOutputPerFeed = uint64_t(1) << 22;

}  // namespace

TSecondDecoder::TSecondDecoder() : FOutput(kOutputChunk) {}

TSecondDecoder::TSecondDecoder(uint64_t size, bool x86) : TSecondDecoder() {
  Reset(size, x86);
}

bool TSecondDecoder::Takes(const WideString& method, bool& x86, uint32_t& dictionary) {
  WideString rest = method;
  dictionary = 0;
  x86 = rest.rfind(u"BCJ ", 0) == 0;
  if (x86) rest.erase(0, 4);
  if (rest == u"LZMA") return true;
  if (rest.rfind(u"LZMA:", 0) != 0 || rest.find_first_of(u": ", 5) != WideString::npos) return false;
  // The dictionary as the handler writes it: a power of two as its exponent ("24"), else a count
  // of mebibytes, kibibytes or bytes ("3m", "192k", "1000b").
  WideString size = rest.substr(5);
  uint32_t unit = 0;
  if (!size.empty() && (size.back() == u'm' || size.back() == u'k' || size.back() == u'b')) {
    unit = size.back() == u'm' ? 20 : size.back() == u'k' ? 10 : 0;
    size.pop_back();
  } else {
    unit = 32;  // an exponent
  }
  if (size.empty() || size.size() > 10) return true;  // no size it can read: none declared
  uint64_t value = 0;
  for (char16_t c : size) {
    if (c < u'0' || c > u'9') return true;
    value = value * 10 + uint64_t(c - u'0');
  }
  if (unit == 32)
    value = value < 32 ? uint64_t(1) << value : 0;
  else
    value <<= unit;
  dictionary = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
  return true;
}

void TSecondDecoder::Reset(uint64_t size, bool x86, uint32_t dictionary) {
  FSink = nullptr;
  FSize = size;
  FConsumed = FDecoded = 0;
  FCrc = 0;
  FState = TState::Running;
  // Matches lie within the item (each is a stream of its own), so a dictionary of its size holds
  // every one, whatever the writer's dictionary was. Rounded up to a power of two, so that items of
  // similar sizes (all those under 4 KiB alike) keep the dictionary liblzma already has.
  FOptions.dict_size =
      uint32_t(std::bit_ceil(std::clamp<uint64_t>(size, LZMA_DICT_SIZE_MIN, uint64_t(1) << 30)));
  if (dictionary != 0)
    FOptions.dict_size = std::min(FOptions.dict_size, std::max<uint32_t>(dictionary, LZMA_DICT_SIZE_MIN));
  FOptions.lc = 3;
  FOptions.lp = 0;
  FOptions.pb = 2;
  FOptions.ext_flags = 0;  // no end marker: the size ends the stream
  FOptions.ext_size_low = uint32_t(size);
  FOptions.ext_size_high = uint32_t(size >> 32);
  lzma_filter filters[3];
  size_t n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA1EXT, &FOptions};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  // On a stream that decoded before, liblzma re-initialises its coders in place.
  if (lzma_raw_decoder(&FStream, filters) != LZMA_OK) FState = TState::Failed;
}

TSecondDecoder::~TSecondDecoder() {
  lzma_end(&FStream);
}

TSecondDecoder::TState TSecondDecoder::Feed(const uint8_t* data, size_t size, size_t& consumed) {
  consumed = 0;
  if (FState != TState::Running) return FState;
  FStream.next_in = data;
  FStream.avail_in = size;
  // Decodes until the input is used up (more is needed), the item ends, or enough was decoded.
  for (uint64_t decoded = 0; decoded < kOutputPerFeed;) {
    FStream.next_out = FOutput.data();
    FStream.avail_out = FOutput.size();
    const lzma_ret ret = lzma_code(&FStream, LZMA_RUN);
    const size_t produced = FOutput.size() - FStream.avail_out;
    FCrc = lzma_crc32(FOutput.data(), produced, FCrc);
    if (FSink && produced > 0) FSink(FOutput.data(), produced);
    FDecoded += produced;
    decoded += produced;
    if (ret == LZMA_STREAM_END) {
      FState = FDecoded == FSize ? TState::Finished : TState::Failed;
      break;
    }
    if (ret != LZMA_OK || FDecoded > FSize) {
      FState = TState::Failed;
      break;
    }
    if (FStream.avail_in == 0 && FStream.avail_out != 0) break;
  }
  consumed = size - FStream.avail_in;
  FConsumed += consumed;
  return FState;
}

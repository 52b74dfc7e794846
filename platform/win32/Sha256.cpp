#include "Sha256.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>
#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

namespace {

bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// The algorithm provider, opened once for the process (CNG's providers are thread-safe) and kept:
// opening one costs more than hashing a small file.
BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{};
    return handle;
  }();
  return provider;
}

// Whether the processor has the SHA extensions (and SSSE3 and SSE4.1, which the rounds below use
// beside them). Where it has, the digest is computed here with them, several times faster than
// CNG computes it in plain code (wine's CNG always does): every packed file is hashed as it is read.
bool HasShaInstructions() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_SSSE3) == 0 || (c & bit_SSE4_1) == 0) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & bit_SHA) != 0;
  }();
  return has;
}

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
alignas(16) constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The compression function over whole 64-byte blocks. The instructions keep the eight words as
// two halves, ABEF and CDGH; each step of the loop is four rounds, and the message schedule for
// the steps ahead is made from the four latest groups of words.
__attribute__((target("sha,ssse3,sse4.1"))) void CompressBlocks(uint32_t state[8], const uint8_t* data,
                                                                size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
  __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
  __m128i abef = _mm_alignr_epi8(dcba, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, dcba, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefBefore = abef, cdghBefore = cdgh;
    __m128i words[4];
    for (int step = 0; step < 16; ++step) {
      if (step < 4)
        words[step] =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * step)), byteSwap);
      __m128i message =
          _mm_add_epi32(words[step % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(&kRound[4 * step])));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      if (step >= 3 && step <= 14) {
        const __m128i shifted = _mm_alignr_epi8(words[step % 4], words[(step + 3) % 4], 4);
        words[(step + 1) % 4] =
            _mm_sha256msg2_epu32(_mm_add_epi32(words[(step + 1) % 4], shifted), words[step % 4]);
      }
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
      if (step >= 1 && step <= 12)
        words[(step + 3) % 4] = _mm_sha256msg1_epu32(words[(step + 3) % 4], words[step % 4]);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace

struct Sha256Hasher::Context {
  BCRYPT_HASH_HANDLE Hash = nullptr;  // CNG's hash, where the processor has no SHA extensions
  uint32_t State[8];                  // the running digest, computed here otherwise
  uint8_t Pending[64];                // bytes given that do not fill a block yet
  size_t PendingSize = 0;
  uint64_t Total = 0;  // bytes given since the start
  ~Context() {
    if (Hash != nullptr) BCryptDestroyHash(Hash);
  }
  void Start() {
    std::memcpy(State, kInitial, sizeof State);
    PendingSize = 0;
    Total = 0;
  }
  void Add(const uint8_t* bytes, size_t size) {
    Total += size;
    if (PendingSize > 0) {
      const size_t part = std::min(size, sizeof Pending - PendingSize);
      std::memcpy(Pending + PendingSize, bytes, part);
      PendingSize += part;
      bytes += part;
      size -= part;
      if (PendingSize < sizeof Pending) return;
      CompressBlocks(State, Pending, 1);
      PendingSize = 0;
    }
    CompressBlocks(State, bytes, size / 64);
    std::memcpy(Pending, bytes + size / 64 * 64, size % 64);
    PendingSize = size % 64;
  }
};

Sha256Hasher::Sha256Hasher() : FContext(std::make_unique<Context>()) {
  if (HasShaInstructions()) {
    FContext->Start();
    return;
  }
  // A reusable hash object starts again after each BCryptFinishHash.
  const BCRYPT_ALG_HANDLE provider = Provider();
  if (provider == nullptr || !Succeeded(BCryptCreateHash(provider, &FContext->Hash, nullptr, 0, nullptr, 0,
                                                         BCRYPT_HASH_REUSABLE_FLAG)))
    throw std::bad_alloc();
}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::Update(const void* data, size_t size) {
  const auto* bytes = static_cast<const UCHAR*>(data);
  if (FContext->Hash == nullptr) {
    FContext->Add(bytes, size);
    return;
  }
  // BCryptHashData takes at most 4 GiB - 1 bytes a call.
  while (size > 0) {
    const ULONG part = size > 0x40000000 ? 0x40000000 : ULONG(size);
    BCryptHashData(FContext->Hash, const_cast<UCHAR*>(bytes), part, 0);
    bytes += part;
    size -= part;
  }
}

Sha256Digest Sha256Hasher::Final() {
  Sha256Digest digest{};
  if (FContext->Hash != nullptr) {
    BCryptFinishHash(FContext->Hash, digest.data(), ULONG(digest.size()), 0);
    return digest;
  }
  // The padding: a one bit, zeros up to 8 bytes short of a block's end, and the length in bits.
  Context& c = *FContext;
  const uint64_t bits = c.Total * 8;
  uint8_t tail[72] = {0x80};
  const size_t zeros = c.PendingSize < 56 ? 56 - c.PendingSize : 120 - c.PendingSize;
  for (int i = 0; i < 8; ++i) tail[zeros + size_t(i)] = uint8_t(bits >> (56 - 8 * i));
  c.Add(tail, zeros + 8);
  for (size_t i = 0; i < 8; ++i)
    for (size_t j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(c.State[i] >> (24 - 8 * j));
  c.Start();
  return digest;
}

}  // namespace platform

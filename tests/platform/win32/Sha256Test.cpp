// The platform's SHA-256 on Windows: the published test vectors, and any data given in any pieces
// against CNG's digest of it in one piece (the hasher computes it itself where the processor can).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Sha256.h"

namespace {

std::string Hex(const platform::Sha256Digest& digest) {
  std::string text;
  char pair[3];
  for (uint8_t byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

platform::Sha256Digest DigestOfCng(const std::vector<uint8_t>& data) {
  platform::Sha256Digest digest{};
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  EXPECT_GE(BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0), 0);
  EXPECT_GE(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0), 0);
  BCryptHashData(hash, const_cast<UCHAR*>(data.data()), ULONG(data.size()), 0);
  BCryptFinishHash(hash, digest.data(), ULONG(digest.size()), 0);
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(provider, 0);
  return digest;
}

TEST(Sha256Test, PublishedVectorsAndTheHasherStartsAgainAfterEachDigest) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: the length needs a block
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  platform::Sha256Hasher hasher;  // one for all: each Final starts it again
  for (const Case& c : cases) {
    hasher.Update(c.message.data(), c.message.size());
    EXPECT_EQ(Hex(hasher.Final()), c.digest) << c.message.size() << " bytes";
  }
}

TEST(Sha256Test, DataInAnyPiecesGivesCngsDigestOfItWhole) {
  std::mt19937 random(20261214);
  std::vector<uint8_t> data(300000);
  for (uint8_t& byte : data) byte = uint8_t(random());
  // Sizes about a block's edges and the padding's (55, 56, 64 bytes), given in pieces that start
  // and end anywhere within a block.
  const size_t sizes[] = {1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 4097, 300000};
  const size_t pieces[] = {1, 3, 64, 100, 1 << 20};
  for (size_t size : sizes) {
    const std::vector<uint8_t> whole(data.begin(), data.begin() + std::ptrdiff_t(size));
    const std::string expected = Hex(DigestOfCng(whole));
    for (size_t piece : pieces) {
      if (piece < 64 && size > 5000) continue;  // the small pieces are tried on the small sizes
      platform::Sha256Hasher hasher;
      for (size_t at = 0; at < size; at += piece)
        hasher.Update(whole.data() + at, std::min(piece, size - at));
      EXPECT_EQ(Hex(hasher.Final()), expected) << size << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace

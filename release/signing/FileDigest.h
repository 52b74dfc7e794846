// The hashes a signature needs of a file, in one streaming pass: BLAKE2b-512 (what minisign signs)
// and, for the trusted comment, SHA-256 and the size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "MinisignSignature.h"

struct TFileDigest {
  TFileHash Blake2b{};
  std::array<uint8_t, 32> Sha256{};
  int64_t Size = 0;
};

// Reads path once; SHA-256 only when asked for.
TFileDigest DigestFile(const std::string& path, bool withSha256);
TFileHash Blake2bOf(std::string_view bytes);
std::string HexText(const uint8_t* bytes, size_t size);

// Base64 (the original alphabet, with padding) as minisign's key and signature lines use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

std::string Base64Encode(const uint8_t* data, size_t size);
// Decodes text that must be base64 of exactly size bytes, nothing before or after; false when it
// is not.
bool Base64Decode(std::string_view text, uint8_t* out, size_t size);

/*
 * Thin wrappers over libsodium's base64 in the original variant with padding, for minisign's key
 * and signature lines.
 */
#include "Base64.h"

#include <sodium.h>

std::string Base64Encode(const uint8_t* data, size_t size) {
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  // ENCODED_LEN counts the terminating zero that sodium_bin2base64 writes, so dropping it leaves
  // only the base64 characters.
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

bool Base64Decode(std::string_view text, uint8_t* out, size_t size) {
  size_t decoded = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &decoded, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  // A short decode, or text left unread after it, means the text was not base64 of exactly size
  // bytes.
  return decoded == size && end == text.data() + text.size();
}

/*
 * Writes and reads the text record of item digests, and hashes whole files for it. Text writes the
 * first line, the archive line, then one item line per map entry in ascending index order. Parse
 * accepts only that exact shape and fills out only after every line has passed. DigestsName and
 * ArchiveOfDigests convert between an archive's name and its record's name by the suffix.
 */
#include "ItemDigests.h"

#include <charconv>
#include <cstdio>
#include <new>
#include <vector>

#include "FileSystem.h"

namespace {

const WideString kDigestsSuffix = u".digests";

}  // namespace

namespace {

// Compared with the whole first line, so any other version or trailing space is rejected.
constexpr std::string_view kFirstLine = "patchpacker-digests 1";

// Two lower-case digits per byte, high half first: 0x3A gives "3a".
std::string Hex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The fields of one line, split at single spaces.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t space = line.find(' ', start);
    fields.push_back(line.substr(start, space == std::string_view::npos ? space : space - start));
    if (space == std::string_view::npos) return fields;
    start = space + 1;
  }
}

template <class T>
bool Number(std::string_view text, T& value, int base = 10) {
  // Written as this tool writes it: decimal, or lower-case hex of the type's full width.
  if (text.empty() || text.find_first_not_of(base == 16 ? "0123456789abcdef" : "0123456789") != text.npos ||
      (base == 16 && text.size() != 2 * sizeof(T)))
    return false;
  // from_chars fails on a value too large for T, such as "18446744073709551616" for uint64_t.
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return err == std::errc() && end == text.data() + text.size();
}

bool Sha(std::string_view text, TSha256& sha) {
  // 32 bytes as 64 digits. Each pair is checked for lower case first, since from_chars alone would
  // also accept upper-case digits.
  if (text.size() != 64) return false;
  for (size_t i = 0; i < sha.size(); ++i) {
    const std::string_view pair = text.substr(2 * i, 2);
    if (pair.find_first_not_of("0123456789abcdef") != std::string_view::npos ||
        std::from_chars(pair.data(), pair.data() + 2, sha[i], 16).ec != std::errc())
      return false;
  }
  return true;
}

}  // namespace

std::string TItemDigests::Text() const {
  std::string text(kFirstLine);
  text += "\narchive " + std::to_string(ArchiveSize) + " " + Hex(ArchiveSha.data(), ArchiveSha.size()) + "\n";
  for (const auto& [index, item] : Items) {
    char crc[9];
    // Eight digits, the full width Number requires when reading: CRC 0x1f is written "0000001f".
    std::snprintf(crc, sizeof crc, "%08x", item.Crc);
    text += "item " + std::to_string(index) + " " + std::to_string(item.Size) + " " + crc + " " +
            Hex(item.Sha.data(), item.Sha.size()) + "\n";
  }
  return text;
}

bool TItemDigests::Parse(std::string_view text, TItemDigests& out) {
  TItemDigests read;
  size_t lineNo = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // A text whose last line has no newline is rejected.
    if (end == std::string_view::npos) return false;  // every line ends, the last one too
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::vector<std::string_view> f = Fields(line);
    if (lineNo == 0) {
      if (line != kFirstLine) return false;
    } else if (lineNo == 1) {
      if (f.size() != 3 || f[0] != "archive" || !Number(f[1], read.ArchiveSize) ||
          !Sha(f[2], read.ArchiveSha))
        return false;
    } else {
      uint32_t index = 0;
      TItemDigest item;
      if (f.size() != 5 || f[0] != "item" || !Number(f[1], index) || !Number(f[2], item.Size) ||
          !Number(f[3], item.Crc, 16) || !Sha(f[4], item.Sha) || !read.Items.emplace(index, item).second)
        return false;
    }
    ++lineNo;
  }
  // The first line and the archive line are required; a record with no items is accepted.
  if (lineNo < 2) return false;
  out = std::move(read);
  return true;
}

int HashOpenFile(int fd, uint64_t& size, TSha256& sha) {
  std::vector<uint8_t> buffer(1 << 20);
  TSha256Hasher hasher;
  size = 0;
  for (;;) {
    size_t got = 0;
    // Reads by position from 0, so the descriptor's own position does not matter. On an error, sha
    // is left unchanged and size holds the bytes read so far.
    if (int err = platform::ReadAt(fd, buffer.data(), buffer.size(), int64_t(size), got)) return err;
    if (got == 0) break;
    hasher.Update(buffer.data(), got);
    size += got;
  }
  sha = hasher.Final();
  return 0;
}

WideString DigestsName(const WideString& archiveName) {
  return archiveName + kDigestsSuffix;
}

WideString ArchiveOfDigests(const WideString& digestsName) {
  // A name no longer than the suffix, or not ending in it, gives empty: "a.7z.digests" gives
  // "a.7z", ".digests" gives empty.
  if (digestsName.size() <= kDigestsSuffix.size() ||
      digestsName.compare(digestsName.size() - kDigestsSuffix.size(), kDigestsSuffix.size(),
                          kDigestsSuffix) != 0)
    return {};
  return digestsName.substr(0, digestsName.size() - kDigestsSuffix.size());
}

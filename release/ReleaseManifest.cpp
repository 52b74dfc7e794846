#include "ReleaseManifest.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "DateTime.h"
#include "DisplayPath.h"
#include "FileSystem.h"
#include "FolderWalker.h"
#include "Json.h"
#include "Messages.h"
#include "NativeNames.h"
#include "Sha256.h"

namespace {

using platform::kBackslashInName;  // how the component carries a "\" byte of a name

WideString Join(const WideString& folder, const WideString& relative) {
  return folder + u"/" + relative;
}

// Last-write times stay in FILETIME ticks (100 ns since 1601), which reach the year 30828;
// nanoseconds since 1970 in 64 bits would wrap after 2262.
uint64_t ReleaseTime(uint64_t ticks) {
  return ticks;
}

// Hashes one file; its size and time as read.
void HashFile(const WideString& full, TReleaseFile& file) {
  platform::UniqueFd fd;
  if (int err = platform::OpenFile(full, platform::Access::Read, platform::Disposition::OpenExisting,
                                   platform::Sharing::ShareRead, fd))
    throw TReleaseError("cannot read " + DisplayPath(full) + ": " + platform::ErrorText(err));
  platform::FileStatus status;
  if (int err = platform::StatHandle(fd.Get(), status))
    throw TReleaseError("cannot read " + DisplayPath(full) + ": " + platform::ErrorText(err));
  platform::Sha256Hasher hasher;
  std::vector<unsigned char> buffer(1 << 20);
  int64_t offset = 0;
  for (;;) {
    size_t got = 0;
    if (int err = platform::ReadAt(fd.Get(), buffer.data(), buffer.size(), offset, got))
      throw TReleaseError("cannot read " + DisplayPath(full) + ": " + platform::ErrorText(err));
    if (got == 0) break;
    hasher.Update(buffer.data(), got);
    offset += int64_t(got);
  }
  const platform::Sha256Digest digest = hasher.Final();
  static const char* const kHex = "0123456789abcdef";
  file.Sha256.clear();
  for (const unsigned char byte : digest) file.Sha256 += {kHex[byte >> 4], kHex[byte & 15]};
  file.Size = offset;  // what was read, which is what the hash covers
  file.LastWrite = ReleaseTime(status.LastWrite);
}

std::string TimeText(uint64_t ticks) {
  const int64_t sinceEpoch = int64_t(ticks) - int64_t(kUnixEpochFileTime);  // 100 ns units
  int64_t seconds = sinceEpoch >= 0 ? sinceEpoch / 10000000 : -((-sinceEpoch + 9999999) / 10000000);
  int64_t fraction = (sinceEpoch - seconds * 10000000) * 100;
  const TCalendarTime utc = UtcCalendar(seconds);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", utc.Year, utc.Month, utc.Day,
                utc.Hour, utc.Minute, utc.Second, (long long)fraction);
  return text;
}

// A manifest path: relative, "/"-separated, no empty, "." or ".." part; "\" is part of a name.
WideString ManifestPath(const json::TValue& value, const char* what) {
  const std::string text = value.Utf8();
  WideString path = value.String;
  for (char16_t& c : path)
    if (c == u'\uF05C')
      c = platform::kF05CInName;
    else if (c == u'\\')
      c = kBackslashInName;
  if (path.empty() || path.front() == u'/')
    throw TReleaseError(std::string("manifest: ") + what + " path is empty or absolute: " + text);
  size_t start = 0;
  for (;;) {
    size_t end = path.find(u'/', start);
    WideString part = path.substr(start, end == WideString::npos ? WideString::npos : end - start);
    if (part.empty() || part == u"." || part == u".." || part.find(u'\0') != WideString::npos)
      throw TReleaseError(std::string("manifest: ") + what + " path leaves the folder: " + text);
    if (end == WideString::npos) break;
    start = end + 1;
  }
  return path;
}

}  // namespace

TRelease WalkRelease(const WideString& folder, const TFolderWalker::TSkip& skip, bool followOutsideLinks) {
  // The component's walker: the same refusals as packing, so a manifest never names what a
  // patch could not carry, nor leaves out what it could.
  TFolderWalker walker(folder, followOutsideLinks);
  TRelease release;
  const bool walked = walker.Walk(true, {}, skip, [&](const TWalkEntry& entry) {
    WideString path = entry.Path;
    std::replace(path.begin(), path.end(), u'\\', u'/');
    if (entry.Folder)
      release.Folders.push_back(path);
    else
      release.Files.push_back({path, entry.Size, ReleaseTime(entry.LastWrite), {}});
    return true;
  });
  if (!walked) {
    std::string text = std::string(kMessages[walker.FailCode]) + ": " + DisplayPath(walker.FailName);
    if (walker.FailError != 0) text += ": " + platform::ErrorText(walker.FailError);
    throw TReleaseError(text);
  }
  std::sort(release.Files.begin(), release.Files.end(),
            [](const TReleaseFile& a, const TReleaseFile& b) { return a.Path < b.Path; });
  std::sort(release.Folders.begin(), release.Folders.end());
  return release;
}

void HashRelease(const WideString& folder, TRelease& release,
                 const std::function<bool(const TReleaseFile&)>& want) {
  std::vector<TReleaseFile*> work;
  for (TReleaseFile& f : release.Files)
    if (!want || want(f)) work.push_back(&f);
  // Largest first, so the cores finish together.
  std::sort(work.begin(), work.end(),
            [](const TReleaseFile* a, const TReleaseFile* b) { return a->Size > b->Size; });
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::string failure;
  std::mutex lock;
  auto worker = [&] {
    for (size_t i; !failed && (i = next++) < work.size();) {
      try {
        HashFile(Join(folder, work[i]->Path), *work[i]);
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> guard(lock);
        if (!failed.exchange(true)) failure = e.what();
      }
    }
  };
  const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < cores && t < work.size(); ++t) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
  if (failed) throw TReleaseError(failure);
}

std::string ManifestText(const TRelease& release) {
  std::string out =
      "{\n  \"format\": \"patchpacker-manifest\",\n  \"version\": " + std::to_string(kManifestVersion) +
      ",\n  \"hash\": \"sha256\",\n  \"files\": [";
  for (size_t i = 0; i < release.Files.size(); ++i) {
    const TReleaseFile& f = release.Files[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"path\": " + json::Quote(f.Path) + ", \"size\": " + std::to_string(f.Size) +
           ", \"modified\": \"" + TimeText(f.LastWrite) + "\", \"sha256\": \"" + f.Sha256 + "\"}";
  }
  out += release.Files.empty() ? "],\n  \"folders\": [" : "\n  ],\n  \"folders\": [";
  for (size_t i = 0; i < release.Folders.size(); ++i)
    out += (i == 0 ? "\n    " : ",\n    ") + json::Quote(release.Folders[i]);
  out += release.Folders.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

std::string ReadManifestFile(const WideString& path) {
  platform::UniqueFd fd;
  // Only a regular file: a FIFO or device (/dev/zero) would block or never end.
  if (int err = platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                                   platform::Sharing::ShareRead, fd))
    throw TReleaseError(
        "cannot read " + DisplayPath(path) + ": " +
        (err == 22 /* EINVAL */ ? std::string("not a regular file") : platform::ErrorText(err)));
  platform::FileStatus status;
  if (int err = platform::StatHandle(fd.Get(), status))
    throw TReleaseError("cannot read " + DisplayPath(path) + ": " + platform::ErrorText(err));
  if (status.Size > int64_t(kMaxManifestBytes))
    throw TReleaseError("manifest: too large: " + DisplayPath(path) + " has more than " +
                        std::to_string(kMaxManifestBytes) + " bytes");
  std::string text(size_t(status.Size), '\0');
  size_t got = 0;
  if (int err = platform::ReadAt(fd.Get(), text.data(), text.size(), 0, got))
    throw TReleaseError("cannot read " + DisplayPath(path) + ": " + platform::ErrorText(err));
  text.resize(got);
  return text;
}

TRelease ParseManifest(const std::string& text) {
  json::TValue root;
  try {
    root = json::Parse(text);
  } catch (const json::TParseError& e) {
    throw TReleaseError(std::string("manifest: not JSON: ") + e.what());
  }
  if (root["format"].Utf8() != "patchpacker-manifest")
    throw TReleaseError("manifest: not a patchpacker manifest");
  const double version = root["version"].NumberOr(-1);
  if (version != kManifestVersion)
    throw TReleaseError(
        "manifest: version " + std::to_string(int64_t(version >= -1 && version < 1e9 ? version : -1)) +
        " is not supported (this program reads version " + std::to_string(kManifestVersion) + ")");
  if (root["hash"].Utf8() != "sha256") throw TReleaseError("manifest: unknown hash");
  if (!root["files"].IsArray() || !root["folders"].IsArray())
    throw TReleaseError("manifest: files or folders missing");
  TRelease release;
  std::set<WideString> seen;
  for (const json::TValue& o : root["files"].Array) {
    TReleaseFile f;
    f.Path = ManifestPath(o["path"], "a file's");
    const double size = o["size"].NumberOr(-1);
    f.Sha256 = o["sha256"].Utf8();
    // Checked against the range before any conversion: a size of 1e300 is no file's.
    if (!(size >= 0 && size < 9007199254740992.0) || size != double(int64_t(size)) || f.Sha256.size() != 64 ||
        f.Sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
      throw TReleaseError("manifest: bad size or hash for " + o["path"].Utf8());
    f.Size = int64_t(size);
    if (!seen.insert(f.Path).second) throw TReleaseError("manifest: path listed twice: " + o["path"].Utf8());
    release.Files.push_back(std::move(f));
  }
  for (const json::TValue& v : root["folders"].Array) {
    WideString path = ManifestPath(v, "a folder's");
    if (!seen.insert(path).second) throw TReleaseError("manifest: path listed twice: " + v.Utf8());
    release.Folders.push_back(std::move(path));
  }
  std::sort(release.Files.begin(), release.Files.end(),
            [](const TReleaseFile& a, const TReleaseFile& b) { return a.Path < b.Path; });
  std::sort(release.Folders.begin(), release.Folders.end());
  return release;
}

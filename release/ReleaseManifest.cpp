#include "ReleaseManifest.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "DateTime.h"
#include "DisplayPath.h"
#include "FileSystem.h"
#include "FolderWalker.h"
#include "Json.h"
#include "Messages.h"
#include "NativeNames.h"
#include "Sha256.h"
#include "Unicode.h"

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

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) unicode::AppendUtf8(out, unicode::CodePointAt(text, i));
  return out;
}

// A manifest's path as a message shows it: quoted as JSON writes it, so a NUL or a line break in
// it is seen, not a cut or a forged line.
std::string ShownPath(const WideString& path) {
  return json::Quote(path);
}

// A manifest path: relative, "/"-separated, no empty, "." or ".." part; "\" is part of a name.
WideString ManifestPath(const std::u16string& text, const char* what) {
  WideString path = text;
  for (char16_t& c : path)
    if (c == u'\uF05C')
      c = platform::kF05CInName;
    else if (c == u'\\')
      c = kBackslashInName;
  if (path.empty() || path.front() == u'/')
    throw TReleaseError(std::string("manifest: ") + what + " path is empty or absolute: " + ShownPath(path));
  size_t start = 0;
  for (;;) {
    size_t end = path.find(u'/', start);
    WideString part = path.substr(start, end == WideString::npos ? WideString::npos : end - start);
    if (part.empty() || part == u"." || part == u".." || part.find(u'\0') != WideString::npos)
      throw TReleaseError(std::string("manifest: ") + what + " path leaves the folder: " + ShownPath(path));
    if (end == WideString::npos) break;
    start = end + 1;
  }
  return path;
}

// One entry of a manifest's files: its path, size and hash; other members are passed over.
TReleaseFile ManifestFile(json::TReader& reader) {
  using TKind = json::TReader::TKind;
  if (reader.Peek() != TKind::Object) throw TReleaseError("manifest: a file's entry is not an object");
  std::u16string path;
  double size = -1;
  std::u16string sha256;
  reader.EnterObject();
  for (std::string key; reader.NextKey(key);) {
    const TKind kind = reader.Peek();
    if (key == "path" && kind == TKind::String)
      path = reader.ReadString();
    else if (key == "size" && kind == TKind::Number)
      size = reader.ReadNumber();
    else if (key == "sha256" && kind == TKind::String)
      sha256 = reader.ReadString();
    else {
      if (key == "path") path.clear();
      if (key == "size") size = -1;
      if (key == "sha256") sha256.clear();
      reader.Skip();
    }
  }
  TReleaseFile f;
  f.Path = ManifestPath(path, "a file's");
  // Checked against the range before any conversion: a size of 1e300 is no file's.
  if (!(size >= 0 && size < 9007199254740992.0) || size != double(int64_t(size)) || sha256.size() != 64 ||
      sha256.find_first_not_of(u"0123456789abcdef") != std::u16string::npos)
    throw TReleaseError("manifest: bad size or hash for " + ShownPath(f.Path));
  f.Size = int64_t(size);
  f.Sha256.assign(sha256.begin(), sha256.end());
  return f;
}

// Refuses a path listed twice, as files or folders or one of each; both lists are sorted.
void RefuseRepeatedPaths(const TRelease& release) {
  auto twice = [](const WideString& path) {
    return TReleaseError("manifest: path listed twice: " + ShownPath(path));
  };
  for (size_t i = 1; i < release.Files.size(); ++i)
    if (release.Files[i].Path == release.Files[i - 1].Path) throw twice(release.Files[i].Path);
  for (size_t i = 1; i < release.Folders.size(); ++i)
    if (release.Folders[i] == release.Folders[i - 1]) throw twice(release.Folders[i]);
  size_t f = 0;
  for (const WideString& folder : release.Folders) {
    while (f < release.Files.size() && release.Files[f].Path < folder) ++f;
    if (f < release.Files.size() && release.Files[f].Path == folder) throw twice(folder);
  }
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
  // Two passes over the text: the first checks the whole document and reads its header, keeping
  // nothing else, so a document that is no manifest is refused before anything is built; the
  // second keeps each entry as a release file, so memory follows what the manifest describes,
  // never the number of values it spells.
  std::string format, hash;
  double version = -1;
  bool haveFiles = false, haveFolders = false;
  size_t fileCount = 0, folderCount = 0;
  try {
    json::TReader reader(text);
    reader.EnterObject();
    for (std::string key; reader.NextKey(key);) {
      const json::TReader::TKind kind = reader.Peek();
      if ((key == "format" || key == "hash") && kind == json::TReader::TKind::String) {
        (key == "format" ? format : hash) = Utf8(reader.ReadString());
      } else if (key == "version" && kind == json::TReader::TKind::Number) {
        version = reader.ReadNumber();
      } else if ((key == "files" || key == "folders") && kind == json::TReader::TKind::Array) {
        size_t& count = key == "files" ? fileCount : folderCount;
        (key == "files" ? haveFiles : haveFolders) = true;
        count = 0;
        for (reader.EnterArray(); reader.NextItem(); ++count) reader.Skip();
      } else {
        if (key == "format" || key == "hash") (key == "format" ? format : hash).clear();
        if (key == "version") version = -1;
        if (key == "files") haveFiles = false;
        if (key == "folders") haveFolders = false;
        reader.Skip();
      }
    }
    reader.Finish();
  } catch (const json::TParseError& e) {
    throw TReleaseError(std::string("manifest: not JSON: ") + e.what());
  }
  if (format != "patchpacker-manifest") throw TReleaseError("manifest: not a patchpacker manifest");
  if (version != kManifestVersion)
    throw TReleaseError(
        "manifest: version " + std::to_string(int64_t(version >= -1 && version < 1e9 ? version : -1)) +
        " is not supported (this program reads version " + std::to_string(kManifestVersion) + ")");
  if (hash != "sha256") throw TReleaseError("manifest: unknown hash");
  if (!haveFiles || !haveFolders) throw TReleaseError("manifest: files or folders missing");

  TRelease release;
  json::TReader reader(text);  // checked whole above: it throws no parse error now
  reader.EnterObject();
  for (std::string key; reader.NextKey(key);) {
    if (key == "files" && reader.Peek() == json::TReader::TKind::Array) {
      release.Files.clear();  // a repeated key keeps its last value
      release.Files.reserve(fileCount);
      for (reader.EnterArray(); reader.NextItem();) release.Files.push_back(ManifestFile(reader));
    } else if (key == "folders" && reader.Peek() == json::TReader::TKind::Array) {
      release.Folders.clear();
      release.Folders.reserve(folderCount);
      for (reader.EnterArray(); reader.NextItem();) {
        if (reader.Peek() != json::TReader::TKind::String)
          throw TReleaseError("manifest: a folder's path is not a string");
        release.Folders.push_back(ManifestPath(reader.ReadString(), "a folder's"));
      }
    } else {
      reader.Skip();
    }
  }
  auto byPath = [](const TReleaseFile& a, const TReleaseFile& b) { return a.Path < b.Path; };
  std::sort(release.Files.begin(), release.Files.end(), byPath);
  std::sort(release.Folders.begin(), release.Folders.end());
  RefuseRepeatedPaths(release);
  return release;
}

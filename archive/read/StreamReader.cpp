/*
 * Presents an archive as one seekable input stream over one or more files, kept in FVolumes with
 * FPos as the position in the joined stream. Until the last volume is known, Read works on volume
 * 1 alone. A read past its end, or a Seek from the end through LearnTotalSize, first locates the
 * last volume with LoadLastVolume. After that, ReadVolumes maps positions across the volumes,
 * opening them through OpenVolume. Any OS error is kept in FOSError and reported to the context
 * when the reader is destroyed.
 */
#include "StreamReader.h"

#include <algorithm>

#include "ComponentContext.h"
#include "FileFunctions.h"
#include "FileSystem.h"
#include "WidePath.h"

namespace {

// Whether a file holds a whole 7z archive from its first byte: its start header places the end
// header at the file's very end. Such a volume 001 is a set of one.
bool HoldsWholeArchive(int fd, int64_t fileSize) {
  static const uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  uint8_t head[32];
  size_t got = 0;
  // Each check below fails quietly to false: a short file, a read error or a foreign signature all
  // mean "not known to be whole".
  if (platform::ReadAt(fd, head, sizeof head, 0, got) != 0 || got != sizeof head) return false;
  if (!std::equal(kSignature, kSignature + 6, head)) return false;
  // Reads 8 bytes at the given offset of head as a little-endian number, the lowest byte first.
  auto u64 = [&](int at) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = v << 8 | head[at + k];
    return v;
  };
  const uint64_t offset = u64(12), size = u64(20);
  // Worked case: a 1000-byte file whose two fields are 900 and 68 passes, since 32 + 900 + 68 =
  // 1000. The two bounds checks come first so that a huge value cannot wrap the sum round to the
  // file size.
  return offset < uint64_t(fileSize) && size < uint64_t(fileSize) && 32 + offset + size == uint64_t(fileSize);
}

bool SameName(const WideString& a, const WideString& b) {
  return UpperCaseWide(NamePartOf(a)) == UpperCaseWide(NamePartOf(b));
}

}  // namespace

TMyStreamReader::TMyStreamReader(IComponentContext* context, const WideString& fileName)
    : FContext(context), FFirstName(fileName) {
  // Behind a module the stream's positions are offsets in the first file, so reading starts past
  // the module rather than at byte 0.
  if (FContext != nullptr && FContext->BehindModule()) FPos = FContext->ModuleLength();
  FVolumes.emplace_back();
  TFiles& first = FVolumes.back();
  first.Name = fileName;
  uint32_t error = OpenEntry(first);
  // The error is kept only when the open failed; the destructor hands it to the context.
  if (!first.Handle.Valid()) FOSError = error;
  first.Removable = IsRemovableDrive(PathPartOf(fileName));  // a volume request reports it
}

TMyStreamReader::TMyStreamReader(const WideString& name, platform::UniqueFd file)
    : FContext(nullptr), FFirstName(name) {
  FVolumes.emplace_back();
  TFiles& only = FVolumes.back();
  only.Name = name;
  only.Handle = std::move(file);
  // Seeking to the end with origin 2 measures the file, the same way OpenEntry does.
  only.Size = only.Handle.Valid() ? SeekFile64(only.Handle.Get(), 0, 2) : 0;
  if (!only.Handle.Valid()) FOSError = 9;  // EBADF
  FTotalSize = only.Size;
  FSingleFile = true;
}

bool TMyStreamReader::BehindModule() const {
  return FContext != nullptr && FContext->BehindModule();
}

TMyStreamReader::~TMyStreamReader() {
  if (FOSError != 0 && FContext != nullptr) FContext->StoreFileError(FOSError, FFirstName);
}

void* TMyStreamReader::FindInterface(const GUID& iid) noexcept {
  if (iid == IID_ISequentialInStream || iid == IID_IInStream) return static_cast<IInStream*>(this);
  if (iid == IID_IStreamGetSize) return static_cast<IStreamGetSize*>(this);
  return nullptr;
}

uint32_t TMyStreamReader::OpenEntry(TFiles& entry) {
  uint32_t error = 0;
  entry.Handle =
      OpenFileHandle(entry.Name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr, &error);
  entry.Size = entry.Handle.Valid() ? SeekFile64(entry.Handle.Get(), 0, 2) : 0;
  return error;
}

HRESULT TMyStreamReader::Read(void* data, uint32_t size, uint32_t* processedSize) noexcept {
  try {
    // A read past the end of a single file is short; one of a set's first volume goes on into the next.
    if (!FSingleFile && FVolumes.size() <= 1 && FVolumes[0].Handle.Valid() &&
        FPos + int64_t(size) > FVolumes[0].Size && !FLastLoaded) {
      // A provisional total past the end of volume 1, replaced by nothing here once the set is
      // loaded.
      FTotalSize = FPos + int64_t(size);
      if (!LoadLastVolume()) return S_FALSE;
      FLastLoaded = true;
    }
    // From now on every read, even one inside volume 1, goes through the multi-volume path.
    if (FLastLoaded) return ReadVolumes(data, size, processedSize);

    size_t got = 0;
    int err = FVolumes[0].Handle.Valid() ? platform::ReadAt(FVolumes[0].Handle.Get(), data, size, FPos, got)
                                         : int(FOSError ? FOSError : 9 /* EBADF */);
    // An OS error leaves the call reporting S_OK with zero bytes, a short read; the code is kept
    // for the destructor.
    if (err != 0) {
      FOSError = uint32_t(err);
      got = 0;
    }
    FPos += int64_t(got);
    if (processedSize) *processedSize = uint32_t(got);
    return S_OK;
  } catch (...) {
    if (processedSize) *processedSize = 0;
    return S_FALSE;
  }
}

HRESULT TMyStreamReader::ReadVolumes(void* data, uint32_t size, uint32_t* processedSize) {
  if (processedSize) *processedSize = 0;
  size_t i = 0;
  int64_t end = 0;
  // Finds the volume holding FPos by summing sizes, opening volumes as it goes. With sizes 100 and
  // 100 and FPos 150: i = 0 gives end 100, which is not past 150; i = 1 gives end 200, so i stays
  // 1 and off = 150 - 100 = 50.
  for (;;) {
    if (i >= FVolumes.size() || !FVolumes[i].Handle.Valid())
      if (!OpenVolume(int(i) + 1)) return S_FALSE;
    end += FVolumes[i].Size;
    if (FPos < end) break;
    ++i;
  }
  int64_t off = FPos - (end - FVolumes[i].Size);
  uint32_t got = 0;
  char* bytes = static_cast<char*>(data);
  while (got < size) {
    // Crossing into the next volume closes the one just finished. A later call that needs it finds
    // the handle invalid and reopens it through OpenVolume, which measures it again.
    if (got > 0) {
      TFiles& previous = FVolumes[i - 1];
      previous.Handle.Reset();
      previous.Size = 0;
      if (i >= FVolumes.size() || !FVolumes[i].Handle.Valid())
        if (!OpenVolume(int(i) + 1)) return S_FALSE;
    }
    TFiles& volume = FVolumes[i];
    int64_t chunk = int64_t(size - got);
    // Clamps the chunk to what remains of this volume. The remainder then continues at offset 0 of
    // the next one.
    if (volume.Size < off + chunk) chunk = volume.Size - off;
    if (chunk <= 0) break;  // an empty volume: nothing more to read here
    size_t count = 0;
    int err = platform::ReadAt(volume.Handle.Get(), bytes + got, size_t(chunk), off, count);
    if (err != 0) {
      FOSError = uint32_t(err);
      got = 0;
      break;
    }
    got += uint32_t(count);
    // A volume that ended early (it shrank since it was measured): the bytes read so far are all
    // there is, never followed by the next volume's.
    if (int64_t(count) < chunk) break;
    ++i;
    off = 0;
  }
  FPos += int64_t(got);
  if (processedSize) *processedSize = got;
  // Any error ever stored in FOSError, even one from an earlier call, makes this S_FALSE, although
  // the bytes read are still counted.
  return FOSError == 0 ? S_OK : S_FALSE;
}

HRESULT TMyStreamReader::Seek(int64_t offset, uint32_t seekOrigin, uint64_t* newPosition) noexcept {
  HRESULT result = S_OK;
  if (seekOrigin == 0) {
    FPos = offset;
  } else if (seekOrigin == 1) {
    FPos += offset;
  } else if (seekOrigin == 2) {
    // Origin 2 needs the total, which is learned lazily on the first seek from the end. Origins
    // other than 0, 1 and 2 leave FPos as it was and still return S_OK.
    if (FTotalSize <= 0) LearnTotalSize();
    if (FTotalSize > 0)
      FPos = FTotalSize + offset;
    else
      result = S_FALSE;
  }
  if (newPosition) *newPosition = uint64_t(FPos);
  return result;
}

HRESULT TMyStreamReader::GetSize(uint64_t* size) noexcept {
  if (FTotalSize <= 0) return S_FALSE;
  if (size) *size = uint64_t(FTotalSize);
  return S_OK;
}

bool TMyStreamReader::LearnTotalSize() {
  try {
    TFiles& first = FVolumes[0];
    // Only runs once, while just volume 1 is open; a loaded set returns false here.
    if (!first.Handle.Valid() || FVolumes.size() > 1) return false;
    int32_t number = 0;
    bool numbered = VolumeNumberOf(FFirstName, number);
    bool sfxSet = BehindModule() && PathExists(FFirstName + u".002");
    // Example: for "x.7z.001" with no volume 2 beside it and a start header that accounts for the
    // whole file, the name looks like a set but is treated as one file.
    const bool setOfOne = numbered && number == 1 && !sfxSet &&
                          !PathExists(ReplaceExtension(FFirstName, u"." + VolumeNumber(2))) &&
                          HoldsWholeArchive(first.Handle.Get(), first.Size);
    if ((!numbered && !sfxSet) || setOfOne) {
      // One file: its end is the archive's end, and no read looks for further volumes.
      FTotalSize = first.Size;
      FSingleFile = true;
      return FTotalSize > 0;
    }
    // A volume set: find the last volume as a read across the end of volume 1 would, then
    // open every volume to sum their sizes.
    FTotalSize = first.Size + 1;
    if (!LoadLastVolume()) {
      FTotalSize = 0;
      return false;
    }
    FLastLoaded = true;
    int64_t total = 0;
    // Every volume up to the last must open with a non-zero size, or the total stays unknown (0).
    for (size_t k = 0; k < FVolumes.size(); ++k) {
      if (!OpenVolume(int(k) + 1)) {
        FTotalSize = 0;
        return false;
      }
      total += FVolumes[k].Size;
    }
    FTotalSize = total;
    return true;
  } catch (...) {
    FTotalSize = 0;
    return false;
  }
}

bool TMyStreamReader::OpenVolume(int n) {
  if (n <= 0) return false;
  if (size_t(n) <= FVolumes.size() && FVolumes[size_t(n) - 1].Handle.Valid()) return true;
  if (size_t(n) > FVolumes.size()) FVolumes.resize(size_t(n));
  TFiles& entry = FVolumes[size_t(n) - 1];
  // Names are derived only once; a name picked by the user, or one cleared after a cancel, decides
  // the next attempt. Behind a module the number is appended to the full first name; otherwise it
  // replaces the first name's extension.
  if (entry.Name.empty()) {
    WideString digits = VolumeNumber(uint32_t(n));
    if (BehindModule())
      entry.Name = FFirstName + u"." + digits;
    else
      entry.Name = ReplaceExtension(FFirstName, u"") + u"." + digits;
  }
  // Retries until the file opens. Each failure asks the context for the volume; when the context
  // has no answer, a file dialog is shown instead. Only a cancel in either one ends the loop with
  // false.
  while (!entry.Handle.Valid()) {
    OpenEntry(entry);
    if (entry.Handle.Valid()) break;
    bool cancel = false;
    if (FContext != nullptr && FContext->AskForVolume(entry.Name, entry.Removable, cancel)) {
      if (cancel) {
        entry.Name.clear();
        return false;
      }
    } else if (!SelectVolumeDialog(u"Select volume", entry.Name)) {
      entry.Name.clear();
      return false;
    }
  }
  // An empty volume counts as failure, so ReadVolumes never spins on a zero-length part.
  return entry.Size > 0;
}

bool TMyStreamReader::LoadLastVolume() {
  // The first pass guesses the last volume from files on disk. Each later pass, and a first pass
  // that finds nothing, asks the user. A pick from another set, or one numbered below 2, is
  // ignored and the question is asked again.
  for (bool firstPass = true;; firstPass = false) {
    // Later volumes of a self-extracting set are named after the whole .exe name, so the
    // search counts on from that name as if it were volume 001.
    const bool sfx = BehindModule();
    WideString name = firstPass ? FindLastVolumeName(sfx ? FFirstName + u".001" : FFirstName) : WideString();
    if (name.empty() && !SelectVolumeDialog(u"Select last volume", name)) return false;
    const WideString& first = FVolumes[0].Name;
    // Membership is judged by the file name alone, ignoring case and folder: a pick matches when
    // its name, with the first volume's extension put back, equals the first volume's name.
    bool belongs = sfx ? SameName(ReplaceExtension(name, u""), first)
                       : SameName(ReplaceExtension(name, ExtensionOf(first)), first);
    if (!belongs) continue;
    int32_t n = 0;
    VolumeNumberOf(name, n);
    if (n < 2) continue;
    return OpenVolume(n);
  }
}

WideString TMyStreamReader::FindLastVolumeName(const WideString& name) {
  int32_t n = 0;
  if (!VolumeNumberOf(name, n)) return WideString();
  WideString base = ReplaceExtension(name, u"");
  while (PathExists(base + u"." + VolumeNumber(uint32_t(n + 1)))) ++n;
  return base + u"." + VolumeNumber(uint32_t(n));
}

bool TMyStreamReader::SelectVolumeDialog(const WideString& title, WideString& name) {
  try {
    if (FContext == nullptr) return false;
    WideString file = NamePartOf(name);
    // The extension is stripped so that the filter "base.*" shows every volume of the set.
    WideString base = file.substr(0, file.size() - ExtensionOf(file).size());
    WideString picked;
    if (!FContext->PickVolume(title, base + u"-volumes", base + u".*", PathPartOf(name), picked) ||
        picked.empty())
      return false;
    name = picked;
    return true;
  } catch (...) {
    return false;
  }
}

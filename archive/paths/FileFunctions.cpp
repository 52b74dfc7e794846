/*
 * Maps Windows-style file calls (queries, existence tests, opening, seeking) onto the platform
 * layer. Windows dispositions, access flags and share modes are turned into platform enums, and OS
 * errors are returned as plain codes.
 */
#include "FileFunctions.h"

#include "FileSystem.h"
#include "WidePath.h"

// The flag is atomic because any component's construction can write it.
std::atomic<bool> UnicodeFileApi{false};  // written by every component's construction

void SetUnicodeFileApiFromPlatform() {
  // No system here has an 8-bit family of file calls.
  UnicodeFileApi = true;
}

int64_t QueryFileInfo(const WideString& path, int64_t& size, FILETIME& lastWrite, uint32_t& attributes) {
  // These are the results when the entry is not found: size -1, a zero time and every attribute
  // bit set.
  size = -1;
  lastWrite = FILETIME{0, 0};
  attributes = 0xFFFFFFFFu;
  platform::FileStatus status;
  bool found = false;
  int sep = LastDelimiterPos(u"\\/", path);
  WideString last = path.substr(size_t(sep));
  // For a wildcard last name, the first matching entry of the folder is used, and the listing
  // stops there.
  if (last.find_first_of(u"*?") != WideString::npos) {
    // A folder that cannot be listed holds no match: the entry counts as missing, as documented.
    (void)platform::ListDirectory(path.substr(0, size_t(sep)),
                                  [&](const WideString& name, const platform::FileStatus& s) {
                                    if (!platform::NameMatches(last, name)) return true;
                                    status = s, found = true;
                                    return false;
                                  });
  } else {
    found = !path.empty() && platform::StatPath(path, status) == 0;
  }
  if (!found) return -1;
  size = status.Size;
  lastWrite = U64ToFileTime(status.LastWrite);
  attributes = status.Attributes;
  // The size is returned, so an empty file gives 0, which counts as found.
  return size;
}

bool PathExists(const WideString& path) {
  int64_t size;
  FILETIME time;
  uint32_t attributes;
  // With the Unicode API on, a folder counts as existing too.
  if (UnicodeFileApi) return QueryFileInfo(path, size, time, attributes) >= 0;
  // The plain file-existence test: directories do not count.
  return QueryFileInfo(path, size, time, attributes) >= 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryPresent(const WideString& path) {
  platform::FileStatus status;
  if (path.empty() || platform::StatPath(path, status) != 0) return false;
  return (status.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

platform::UniqueFd OpenFileHandle(const WideString& name, uint32_t access, uint32_t shareMode,
                                  void* /*securityAttributes*/, uint32_t disposition, uint32_t /*flags*/,
                                  void* /*templateFile*/, uint32_t* osError) {
  using platform::Disposition;
  // Any GENERIC_WRITE bit opens the file read-write.
  platform::Access mode = (access & GENERIC_WRITE) ? platform::Access::ReadWrite : platform::Access::Read;
  // Any disposition other than the two create forms opens an existing file.
  Disposition how = disposition == CREATE_ALWAYS ? Disposition::CreateAlways
                    : disposition == CREATE_NEW  ? Disposition::CreateNew
                                                 : Disposition::OpenExisting;
  // Any non-zero share mode becomes ShareRead.
  platform::Sharing sharing = shareMode == 0 ? platform::Sharing::Exclusive : platform::Sharing::ShareRead;
  platform::UniqueFd fd;
  // An empty name gives ENOENT without calling the platform. osError is optional.
  int err = name.empty() ? 2 /* ENOENT */ : platform::OpenFile(name, mode, how, sharing, fd);
  if (osError) *osError = uint32_t(err);
  return fd;
}

int64_t SeekFile64(int handle, int64_t offset, int origin) {
  int64_t position = -1;
  // Failure gives -1, not the platform's code.
  if (platform::SeekFile(handle, offset, origin, position) != 0) return -1;
  return position;
}

uint32_t OpenedFileSize(const WideString& path) {
  platform::UniqueFd fd =
      OpenFileHandle(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (!fd.Valid()) return 0;
  // Origin 2 seeks to the end. The offset is cast to 32 bits, so a failed seek's -1 comes back as
  // 0xFFFFFFFF, and a file that cannot be opened gives 0.
  return uint32_t(uint64_t(SeekFile64(fd.Get(), 0, 2)));
}

bool IsRemovableDrive(const WideString& root) {
  return platform::IsRemovableDevice(root);
}

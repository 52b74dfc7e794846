// Files opened or identified one after another, most of them beside the one before: a packing
// job's readers, and its check of every packed file before publishing.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "FileSystem.h"
#include "UniqueFd.h"

namespace platform {

// OpenFile for reading (ShareRead) and IdentifyPath, with what consecutive calls share kept from
// one to the next. On Windows that is the folder of the last file, held open with its volume
// serial number: the file is opened relative to that folder with its own reparse point not
// followed, so it lies on the folder's volume and the serial number (under wine a round trip
// through a device process) is asked once per folder instead of once per file. A file that is
// itself a reparse point, or that cannot be opened that way, is opened by its whole path as the
// plain functions do. The results are the plain functions': the same file, the same identity,
// the same errors. On POSIX each call is the plain function. Calls are serialised: a thread
// that should not wait for another takes an object of its own.
class TSiblingFiles {
 public:
  TSiblingFiles();
  ~TSiblingFiles();
  TSiblingFiles(const TSiblingFiles&) = delete;
  TSiblingFiles& operator=(const TSiblingFiles&) = delete;

  // OpenFile(path, Access::Read, Disposition::OpenExisting, Sharing::ShareRead, out, &opened).
  [[nodiscard]] int OpenForReading(const std::u16string& path, UniqueFd& out, FileStatus& opened);
  // IdentifyPath(path, out).
  [[nodiscard]] int Identify(const std::u16string& path, FileStatus& out);

 private:
  struct TFolder;  // the folder held (Windows)
  std::mutex FLock;
  std::unique_ptr<TFolder> FFolder;
};

}  // namespace platform

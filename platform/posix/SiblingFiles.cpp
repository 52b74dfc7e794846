#include "SiblingFiles.h"

namespace platform {

// An open and a stat cost the same here whatever the file before was: nothing is kept.
struct TSiblingFiles::TFolder {};

TSiblingFiles::TSiblingFiles() = default;
TSiblingFiles::~TSiblingFiles() = default;

int TSiblingFiles::OpenForReading(const std::u16string& path, UniqueFd& out, FileStatus& opened) {
  return OpenFile(path, Access::Read, Disposition::OpenExisting, Sharing::ShareRead, out, &opened);
}

int TSiblingFiles::Identify(const std::u16string& path, FileStatus& out) {
  return IdentifyPath(path, out);
}

}  // namespace platform

// Owners and permissions: whose a file is, what a replacing file takes over from it, and files
// that only this user can have written.
#include <windows.h>
// After windows.h: GetSecurityInfo, SetSecurityInfo.
#include <aclapi.h>

#include "FileSystem.h"
#include "FileSystemInternals.h"
#include "Security.h"
#include "Win32Paths.h"

namespace platform {
namespace {

using win32::HandleOf;
using win32::kShareAll;
using win32::LastError;
using win32::ScopedHandle;
using win32::WidePath;

// Whether a file whose owner is ownerSid, under the name wide, belongs to the name's rightful
// owner: this user, the owner of its folder, or anyone when only the folder's owner (with SYSTEM
// and the Administrators) may write into the folder.
bool RightfulOwnerOf(const std::wstring& wide, PSID ownerSid) {
  if (ownerSid != nullptr && win32::IsCurrentUser(ownerSid)) return true;
  const size_t slash = wide.find_last_of(L'\\');
  if (slash == std::wstring::npos) return false;
  ScopedHandle folder(::CreateFileW(wide.substr(0, slash).c_str(), READ_CONTROL, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder.Valid()) return false;
  PSID folderOwner = nullptr;
  PSECURITY_DESCRIPTOR folderDescriptor = nullptr;
  bool rightful = false;
  if (::GetSecurityInfo(folder.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &folderOwner, nullptr,
                        nullptr, nullptr, &folderDescriptor) == ERROR_SUCCESS) {
    rightful = ownerSid != nullptr && folderOwner != nullptr && ::EqualSid(ownerSid, folderOwner);
    ::LocalFree(folderDescriptor);
  }
  if (!rightful) {
    uint32_t owner = 0, mode = 0;
    win32::DescribeSecurity(folder.Get(), owner, mode);
    rightful = mode != 0 && (mode & 022) == 0;
  }
  return rightful;
}

}  // namespace

bool BelongsToRightfulOwner(const std::u16string& path, const FileStatus& status) {
  if (status.Owner == win32::kOwnerIsMe) return true;
  const std::wstring wide = WidePath(path);
  ScopedHandle file(::CreateFileW(wide.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const bool rightful = RightfulOwnerOf(wide, owner);
  ::LocalFree(descriptor);
  return rightful;
}

void TakeOverOwnership(int fd, const std::u16string& path, const FileStatus& replaced) {
  // Windows has no mode: the replaced file's DACL is what its readers (a web server's account)
  // were given, and the new file gets it, protected or inheriting as it was. As on POSIX only
  // from a file of its name's rightful owner (BelongsToRightfulOwner). A file that
  // somebody else may have put under the name gives nothing: the new file keeps the DACL it
  // inherited from its folder.
  const std::wstring wide = WidePath(path);
  ScopedHandle old(::CreateFileW(wide.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!old.Valid()) return;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(old.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return;
  // The owner as the descriptor read now says it (replaced was described before).
  const bool rightful =
      (replaced.Owner == win32::kOwnerIsMe && win32::IsCurrentUser(owner)) || RightfulOwnerOf(wide, owner);
  if (rightful) {
    // The DACL as it stands, inherited entries and protection included: the file is in the same
    // folder, so what it inherited is what the new file inherits. Set on the object as it is
    // (SetKernelObjectSecurity, which wine also takes).
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    SECURITY_DESCRIPTOR copy;
    const SECURITY_DESCRIPTOR_CONTROL kept = SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;
    ScopedHandle writable(::ReOpenFile(HandleOf(fd), WRITE_DAC | READ_CONTROL, kShareAll, 0));
    if (writable.Valid() && ::InitializeSecurityDescriptor(&copy, SECURITY_DESCRIPTOR_REVISION) &&
        ::SetSecurityDescriptorDacl(&copy, TRUE, dacl, FALSE) &&
        ::SetSecurityDescriptorControl(&copy, kept, SECURITY_DESCRIPTOR_CONTROL(control & kept)))
      ::SetKernelObjectSecurity(writable.Get(), DACL_SECURITY_INFORMATION, &copy);
    // The owner only where this process may give it (with the restore privilege); else it stays.
    ScopedHandle owning(::ReOpenFile(HandleOf(fd), WRITE_OWNER, kShareAll, 0));
    if (owning.Valid())
      ::SetSecurityInfo(owning.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                        nullptr);
  }
  ::LocalFree(descriptor);
}

uint32_t EffectiveUser() {
  return win32::kOwnerIsMe;  // what Owner holds for a file of this user (Security.h)
}

bool WritableOnlyByMe(const FileStatus& status) {
  // Owner and Mode carry the DACL's summary (Security.h): owned by this user, one name, and no
  // entry that lets anybody but this user (or SYSTEM and the Administrators, who can take any
  // file anyway) write. A status from a listing carries none and counts as not ours.
  return !status.Link && status.Kind == EntryKind::Regular && status.Owner == EffectiveUser() &&
         status.Links == 1 && (status.Mode & 022) == 0;
}

int RestrictToOwner(int fd) {
  // A handle of its own with WRITE_DAC: the one given may lack it.
  ScopedHandle writable(::ReOpenFile(HandleOf(fd), WRITE_DAC | READ_CONTROL, kShareAll, 0));
  if (!writable.Valid()) return LastError();
  return win32::RestrictToCurrentUser(writable.Get());
}

}  // namespace platform

#include "Security.h"

#include <aclapi.h>

#include <vector>

#include "Win32Errors.h"

namespace platform::win32 {
namespace {

// One piece of the process token's information (TokenUser, TokenOwner), or empty.
std::vector<char> TokenInformation(TOKEN_INFORMATION_CLASS what) {
  HANDLE token = nullptr;
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    return {};
  DWORD size = 0;
  ::GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, what, buffer.data(), size, &size)) buffer.clear();
  ::CloseHandle(token);
  return buffer;
}

// The token's user and default owner, read once for the process: every file examined compares
// its owner and its DACL's entries with them, and each read of the token is several round trips
// to the system (to the wine server under wine). Nothing in this program impersonates another
// user or changes its token's owner, so they hold for its whole life.
struct TokenIdentity {
  std::vector<char> User;   // TOKEN_USER, or empty when it could not be read
  std::vector<char> Owner;  // TOKEN_OWNER, or empty when it could not be read
};

const TokenIdentity& Identity() {
  static const TokenIdentity identity{TokenInformation(TokenUser), TokenInformation(TokenOwner)};
  return identity;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return ::IsWellKnownSid(sid, type) != FALSE;
}

// Rights that change a file's bytes, or give the power to (its DACL, its owner).
constexpr ACCESS_MASK kWriting =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr ACCESS_MASK kReading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;

}  // namespace

bool IsCurrentUser(PSID sid) {
  if (sid == nullptr || !::IsValidSid(sid)) return false;
  const std::vector<char>& user = Identity().User;
  if (!user.empty() && ::EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid))
    return true;
  const std::vector<char>& owner = Identity().Owner;
  return !owner.empty() && ::EqualSid(sid, reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner);
}

void DescribeSecurity(HANDLE handle, uint32_t& owner, uint32_t& mode) {
  owner = 0;
  mode = 0;
  // Read into a buffer that holds a file's usual descriptor, so one query nearly always does
  // (GetSecurityInfo asks twice: once for the size); a larger one is asked for again at its size.
  const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  std::vector<char> buffer(1024);
  DWORD needed = 0;
  while (!::GetKernelObjectSecurity(handle, wanted, buffer.data(), DWORD(buffer.size()), &needed)) {
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return;
    buffer.resize(needed);
  }
  const PSECURITY_DESCRIPTOR descriptor = buffer.data();
  PSID ownerSid = nullptr;
  BOOL ownerDefaulted = FALSE;
  PACL dacl = nullptr;
  BOOL daclPresent = FALSE, daclDefaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(descriptor, &ownerSid, &ownerDefaulted) ||
      !::GetSecurityDescriptorDacl(descriptor, &daclPresent, &dacl, &daclDefaulted))
    return;
  if (!daclPresent) dacl = nullptr;
  owner = IsCurrentUser(ownerSid) ? kOwnerIsMe : kOwnerIsOther;
  mode = 0600;
  if (dacl == nullptr) {
    mode = 0666;  // no DACL at all: everybody may do everything
  } else {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACE_HEADER* ace = nullptr;
      if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace))) {
        mode |= 066;  // unreadable: assume the worst
        continue;
      }
      if ((ace->AceFlags & INHERIT_ONLY_ACE) != 0) continue;  // for what is created inside only
      if (ace->AceType == ACCESS_DENIED_ACE_TYPE || ace->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
          ace->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
          ace->AceType == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE || ace->AceType == SYSTEM_AUDIT_ACE_TYPE ||
          ace->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE)
        continue;  // takes nothing away from what the allowing entries say below: conservative
      const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace);
      // Other allowing kinds (object, callback) keep their SID elsewhere: counted as anybody.
      PSID sid = ace->AceType == ACCESS_ALLOWED_ACE_TYPE ? PSID(&allowed->SidStart) : nullptr;
      if (sid != nullptr &&
          (IsCurrentUser(sid) ||
           (ownerSid != nullptr && owner == kOwnerIsMe && IsWellKnown(sid, WinCreatorOwnerRightsSid)) ||
           IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid)))
        continue;
      if ((allowed->Mask & kWriting) != 0) mode |= 022;
      if ((allowed->Mask & kReading) != 0) mode |= 044;
    }
  }
}

int RestrictToCurrentUser(HANDLE handle) {
  const std::vector<char>& user = Identity().User;
  if (user.empty()) return ErrnoFromWin32(ERROR_ACCESS_DENIED);
  EXPLICIT_ACCESS_W entry = {};
  entry.grfAccessPermissions = FILE_ALL_ACCESS;
  entry.grfAccessMode = SET_ACCESS;
  entry.grfInheritance = NO_INHERITANCE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
  entry.Trustee.ptstrName =
      reinterpret_cast<LPWSTR>(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  PACL dacl = nullptr;
  if (DWORD err = ::SetEntriesInAclW(1, &entry, nullptr, &dacl)) return ErrnoFromWin32(err);
  // Protected: the folder's inheritable entries no longer apply to the file. Set on the object as
  // it is (SetKernelObjectSecurity): nothing below a file inherits, and wine only takes it so.
  SECURITY_DESCRIPTOR descriptor;
  DWORD err = ERROR_SUCCESS;
  if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) ||
      !::SetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 &descriptor))
    err = ::GetLastError();
  ::LocalFree(dacl);
  return ErrnoFromWin32(err);
}

}  // namespace platform::win32

// What the Windows implementation makes of a file's security descriptor where the platform
// interface speaks of owners and permission bits.
//
// FileStatus::Owner is kOwnerIsMe when the file's owner is the user this process acts as (its
// token's user, or the token's default owner: an elevated process makes files owned by the
// Administrators group), kOwnerIsOther for anybody else, and 0 where it was not examined (a
// listing). EffectiveUser() is kOwnerIsMe, so the comparisons of the layers above keep their
// meaning. FileStatus::Mode summarises the DACL as permission bits: 0600 for the owner, 044 when
// anybody else may read the file, 022 when anybody else may write it (or change its DACL or
// owner, which gives them writing). SYSTEM and the Administrators group do not count as anybody
// else: like root on POSIX, they can take any file whatever its DACL says.
#pragma once

#include <windows.h>

#include <cstdint>

namespace platform::win32 {

constexpr uint32_t kOwnerIsMe = 1;
constexpr uint32_t kOwnerIsOther = 2;

// Owner and Mode as above for an open file (READ_CONTROL access); both 0 when its security
// cannot be read.
void DescribeSecurity(HANDLE handle, uint32_t& owner, uint32_t& mode);
// Gives the file a protected DACL with one entry: full access for this user. The handle needs
// WRITE_DAC. 0 or the errno value.
int RestrictToCurrentUser(HANDLE handle);
// Whether sid is the user this process acts as.
bool IsCurrentUser(PSID sid);

}  // namespace platform::win32

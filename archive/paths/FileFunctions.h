// The component's small file-system queries, in the shape the rest of the component uses,
// over the platform layer. None of them throws; failures show in their results.
#pragma once

#include <atomic>
#include <cstdint>

#include "ArchiveTypes.h"
#include "UniqueFd.h"

// Windows-style arguments of OpenFileHandle.
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 1;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;

// Process-wide: whether file names go to the system's Unicode file calls. Set by every
// component construction; always true on this system.
extern std::atomic<bool> UnicodeFileApi;
void SetUnicodeFileApiFromPlatform();

bool PathExists(const WideString& path);
bool DirectoryPresent(const WideString& path);
// Size, last-write time and attributes of the first entry the path names (wildcards allowed
// in its last part); size -1, time 0 and attributes all ones when there is none.
int64_t QueryFileInfo(const WideString& path, int64_t& size, FILETIME& lastWrite, uint32_t& attributes);
// CreateFile's arguments in its order; an invalid descriptor on failure, with the OS error in
// *osError when it is given. Share mode 0 locks the file exclusively.
platform::UniqueFd OpenFileHandle(const WideString& name, uint32_t access, uint32_t shareMode,
                                  void* securityAttributes, uint32_t disposition, uint32_t flags,
                                  void* templateFile, uint32_t* osError = nullptr);
// New position; -1 on failure.
int64_t SeekFile64(int handle, int64_t offset, int origin);
uint32_t OpenedFileSize(const WideString& path);
// Whether the medium holding the path is removable (false when unsure).
bool IsRemovableDrive(const WideString& root);

// What the POSIX implementation of FileSystem.h shares between its parts: a stat as a FileStatus,
// open(2) and fstatat(2) for a path of any length, and the advisory lock of Sharing.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "FileSystem.h"

namespace platform::posix {

// A stat(2) result as a FileStatus; Link is left false for the caller to set.
void Describe(const struct stat& st, FileStatus& out);

// For a path too long for one system call: opens its folder one name at a time and gives the
// descriptor and the last name, so the call can be made relative to it.
int WalkToParent(const std::string& native, UniqueFd& parent, std::string& leaf);

// open(2) for a path of any length.
int OpenNative(const std::string& native, int flags, mode_t mode, UniqueFd& out);

// The status of name within dirFd (AT_FDCWD: the current folder), links followed; a link whose
// target is missing is described by the link itself.
int StatAt(int dirFd, const char* name, FileStatus& out);

// Takes the advisory lock of sharing without waiting: EWOULDBLOCK while another holds one in the way.
int Lock(int fd, Sharing sharing);

}  // namespace platform::posix

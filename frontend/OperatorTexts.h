// Texts the operator reads, shared by the window and the command line: why a job failed, paths,
// CRCs. All in UTF-8.
#pragma once

#include <string>

#include "PackFailure.h"
#include "SevenZip.h"

// What list and test heard of a failure besides the component's error fields.
struct TJobOutcome {
  WideString MessageName;  // the name the component's last message concerned
};

// Why a packing job failed: the component's message, the file concerned, the file being packed
// when the library itself failed, and the system's reason, one per line.
std::string FailureText(const TPackFailure& failure);

// A component path as the operator reads it: the system's separator between folders, "/" on
// Linux as the file manager and 7zz show it, "\" on Windows as Explorer does (DisplayPath).
std::string ShownPath(const WideString& path);

// A path the operator typed or picked, as the bytes of its name on the system, in the
// component's form ("\" and ":" stay in names; a byte that is not UTF-8 keeps its value).
WideString ComponentPath(const std::string& path);

// A CRC: upper-case hexadecimal, at least eight digits.
std::string CrcText(int64_t crc);

// A small file (a manifest, a signature) published with the archive's care: written under a
// hidden name that is created anew and never followed, flushed, given the replaced file's mode
// and owner, and moved over its name in one step. A name that is a link, a folder or a device is
// refused.
#pragma once

#include <string>

#include "ArchiveTypes.h"

struct TPublishFailure {
  int Code = 0;     // the component's message code; 0 when the file was published
  int Error = 0;    // the OS error, 0 when there is none
  WideString Name;  // the entry concerned
};

TPublishFailure PublishFileBytes(const WideString& name, const std::string& bytes);

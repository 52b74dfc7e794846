// Which programs hold a file open, for a message about a file that could not be replaced.
#pragma once

#include <string>

namespace platform {

// The programs that hold path open, as a message says them: "name (process 1234)", several
// separated by ", ". On Windows, where a file held open without shared deletion cannot be
// replaced, "another program" when the system cannot tell which; on POSIX, where holding a file
// open never blocks its replacement, always empty.
std::string ProcessesHolding(const std::u16string& path);

}  // namespace platform

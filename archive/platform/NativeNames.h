// Converts between the component's UTF-16 paths and the byte names of the file system.
// "\" in a component path is a separator and becomes "/". Names on disk that are not valid
// UTF-8 keep their bytes: each undecodable byte b is carried as the lone code unit 0xDC00+b.
// A "\" byte inside a name on disk is carried as U+F05C, so it is not taken for a separator.
#pragma once

#include <string>

namespace platform {

std::string NativePath(const std::u16string& path);
std::u16string ComponentName(const std::string& native);

}  // namespace platform

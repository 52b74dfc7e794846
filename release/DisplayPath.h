// A component path as the operator reads it on Linux, in UTF-8: "/" between folders, a "\"
// inside a name as itself, and a byte of a name that is not UTF-8 as \xNN.
#pragma once

#include <string>

std::string DisplayPath(const std::u16string& path);

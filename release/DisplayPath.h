// A component path as the operator reads it, in UTF-8, with the system's own separator between
// folders: "/" on Linux, as the file manager and 7zz show it, "\" on Windows, as Explorer and
// 7-Zip show it (a "/" given in a Windows path is shown as "\" too). A "\" inside a name (a
// Linux name, U+F05C in the component's form) is shown as itself on Linux and as U+F05C on
// Windows, where it would read as a separator; a byte of a name that is not UTF-8 as \xNN.
#pragma once

#include <string>

// The separator DisplayPath puts between folders.
#ifdef _WIN32
inline constexpr char kShownSeparator = '\\';
#else
inline constexpr char kShownSeparator = '/';
#endif

std::string DisplayPath(const std::u16string& path);

// Converts between the component's UTF-16 paths and the byte names of the file system.
// "\" in a component path is a separator and becomes "/". Names on disk that are not valid
// UTF-8 keep their bytes: each undecodable byte b is carried as the lone code unit 0xDC00+b.
// Every valid UTF-8 name is carried as itself but for two characters whose code the component
// gives another meaning: a "\" byte inside a name on disk is carried as U+F05C, so it is not taken
// for a separator; U+F05C itself is then carried as the lone code unit 0xDC5C (no byte is carried
// as that: undecodable bytes are 0x80 and above), so the two stay apart.
#pragma once

#include <string>

namespace platform {

constexpr char16_t kBackslashInName = 0xF05C;  // a "\" byte of a name
constexpr char16_t kF05CInName = 0xDC5C;       // the character U+F05C of a name, when lone

std::string NativePath(const std::u16string& path);
std::u16string ComponentName(const std::string& native);
// The last part of a path in the bytes form (a file's own name), whatever form the path took. On
// POSIX what follows the last "/" (a "\" or "C:" is part of a name there); on Windows what follows
// the last "\" or "/", or a drive's "X:" in a path that has no separator, so "C:\out\p.z",
// "C:/out/p.z", "\\?\C:\out\p.z", "\\server\share\p.z", "out\p.z" and "C:p.z" all name "p.z".
std::string FileNameOf(const std::string& path);

}  // namespace platform

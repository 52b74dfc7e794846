// Text on a Windows console, which takes and gives UTF-16 while the program speaks UTF-8: the
// conversions and the console write that the standard streams and the terminal share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The length of the longest prefix of utf8 that does not end inside a UTF-8 sequence: what follows
// is the start of a character whose remaining bytes are still to come. Bytes that cannot start or
// continue a sequence count as complete (they are converted as they are, to U+FFFD).
size_t CompleteUtf8Length(std::string_view utf8);
// UTF-8 as UTF-16 (ill-formed bytes become U+FFFD).
std::wstring WideFromUtf8(std::string_view utf8);
// Writes all of text to the console; a surrogate pair is never split between two writes. 0 or the
// OS error.
[[nodiscard]] int WriteConsoleAll(void* console, std::wstring_view text);
// Whether a handle is a console (input or screen buffer).
bool IsConsole(void* handle);

}  // namespace platform

#pragma once
#include <string_view>
namespace platform {
enum class StandardStream { Output, Error };
// Writes UTF-8 text to standard output or standard error, all of it (retrying short writes).
// Returns 0 or the OS error (EPIPE when the reader went away, ...).
[[nodiscard]] int WriteStandardText(StandardStream stream, std::string_view utf8);

// How text reaches a pipe or a file. On Windows, by default, in the code page of the console the
// program runs in, as the system's own commands write it (a "| more" or "> file" shows what the
// console shows; a character the code page lacks becomes "?"), and as UTF-8 when the console's
// code page is UTF-8 (chcp 65001) or there is no console. AsGiven passes the bytes on unchanged:
// JSON, whose standard is UTF-8, and an archive. A console always gets the characters
// themselves; on POSIX every stream takes the bytes as they are.
enum class PipedText { ConsoleCodePage, AsGiven };
void SetPipedText(StandardStream stream, PipedText form);
}  // namespace platform

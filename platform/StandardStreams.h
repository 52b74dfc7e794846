#pragma once
#include <string_view>
namespace platform {
enum class StandardStream { Output, Error };
// Writes UTF-8 text to standard output or standard error, all of it (retrying short writes).
// Returns 0 or the OS error (EPIPE when the reader went away, ...).
[[nodiscard]] int WriteStandardText(StandardStream stream, std::string_view utf8);
}  // namespace platform

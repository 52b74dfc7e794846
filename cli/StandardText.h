// What the command line prints. Standard output is gathered and written in blocks (a listing of
// many items costs few writes); standard error is written at once, after what standard output
// holds so far, so that the two keep their order on a terminal. Text is made valid UTF-8 on the
// way (a byte that is not, as U+FFFD), as a console on another system needs it.
#pragma once

#include <string>
#include <string_view>

namespace standard_text {

// Appends text to standard output, writing a block out when enough is gathered.
void Output(std::string_view text);
// Bytes that are no text (an archive), passed on unchanged.
void OutputBytes(std::string_view bytes);
// Writes text to standard error now.
void Error(std::string_view text);
// Writes out what standard output holds; 0, or the OS error of the first write to standard
// output that failed (later ones are not tried).
int FlushOutput();

// text with each byte that starts no valid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace standard_text

#include "StandardText.h"

#include "StandardStreams.h"

namespace standard_text {
namespace {

constexpr size_t kBlock = size_t(1) << 16;

std::string gOutput;   // gathered for standard output
int gOutputError = 0;  // the first failed write to standard output

void WriteOutput(std::string_view bytes) {
  if (gOutputError == 0) gOutputError = platform::WriteStandardText(platform::StandardStream::Output, bytes);
}

// The length of the valid UTF-8 sequence at text[at], 0 when none starts there (an overlong
// form, a surrogate, or beyond U+10FFFF is none, as a strict decoder has it).
size_t SequenceLength(std::string_view text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  size_t length;
  char32_t c;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, c = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, c = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, c = lead & 0x07;
  else
    return 0;
  if (at + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char u = static_cast<unsigned char>(text[at + k]);
    if ((u & 0xC0) != 0x80) return 0;
    c = c << 6 | (u & 0x3F);
  }
  if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
      (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
    return 0;
  return length;
}

void AppendValid(std::string& out, std::string_view text) {
  size_t start = 0;  // the valid run not yet appended
  for (size_t at = 0; at < text.size();) {
    const size_t length = SequenceLength(text, at);
    if (length != 0) {
      at += length;
      continue;
    }
    out.append(text.substr(start, at - start));
    out += "\xEF\xBF\xBD";
    start = ++at;
  }
  out.append(text.substr(start));
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendValid(out, text);
  return out;
}

void Output(std::string_view text) {
  AppendValid(gOutput, text);
  if (gOutput.size() >= kBlock) FlushOutput();
}

void OutputBytes(std::string_view bytes) {
  if (gOutput.size() + bytes.size() < kBlock) {
    gOutput.append(bytes);
    return;
  }
  FlushOutput();
  WriteOutput(bytes);
}

void Error(std::string_view text) {
  FlushOutput();
  (void)platform::WriteStandardText(platform::StandardStream::Error, ValidUtf8(text));
}

int FlushOutput() {
  if (!gOutput.empty()) WriteOutput(gOutput);
  gOutput.clear();
  return gOutputError;
}

}  // namespace standard_text

/*
 * Holds what every command shares: error lines on standard error that start with the program's
 * name, usage errors that point at the help, paths drawn on one line, the component built from the
 * stored settings, the last flush of standard output, and the opening of an archive given by path
 * or as "-". TArchiveInput::Open copies piped input into a temporary file, so the component always
 * opens a named file. Copy holds that file, and Path names it.
 */
#include "CommandSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DisplayPath.h"
#include "FileSystem.h"
#include "OperatorTexts.h"
#include "ProcessConsole.h"
#include "SevenZip.h"
#include "StandardInput.h"
#include "StandardText.h"
#include "StoredSettings.h"

namespace {

// The folder a copy of standard input is made in, as the message about it names it: resolved,
// empty when it cannot be.
std::string TemporaryFolderShown() {
  // TMPDIR is used when it is set and not empty, and /tmp otherwise. A failed resolve leaves the
  // folder's name empty in the message.
  const char* tmp = std::getenv("TMPDIR");
  std::string resolved;
  if (platform::ResolvedPath(ComponentPath(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp"), resolved) != 0)
    resolved.clear();
  return resolved;
}

}  // namespace

void PrintError(std::string_view text) {
  std::string line = "patchpacker: ";
  // Each line break becomes ": ", so any text stays on one line. For example, "a\nb" prints
  // "patchpacker: a: b".
  for (char c : text) {
    if (c == '\n')
      line += ": ";
    else
      line += c;
  }
  line += '\n';
  standard_text::Error(line);
}

std::string ShownGivenPath(const std::string& path) {
  // Only where "\" is the separator is the path rebuilt, so "/" shows as "\". Elsewhere the bytes
  // pass through as they are.
  if constexpr (kShownSeparator == '\\') return ShownPath(ComponentPath(path));
  return path;
}

std::string LinePath(const WideString& path, TBackslash backslash) {
  std::string out;
  for (char c : ShownPath(path)) {
    const unsigned char u = static_cast<unsigned char>(c);
    // A "\" is a name's own only where it separates nothing; on Windows it is the separator.
    if (c == '\\' && backslash == TBackslash::Escaped && kShownSeparator != '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (u < 0x20 || u == 0x7F) {
      // Any other control byte is written as a backslash and three octal digits, so ESC (0x1B)
      // becomes "\033". The eight bytes hold those four characters and the terminator.
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", u);
      out += octal;
    } else
      out += c;
  }
  return out;
}

int UsageError(std::string_view text) {
  PrintError(text);
  standard_text::Error("Try 'patchpacker --help'.\n");
  return kExitUsage;
}

std::unique_ptr<TSevenZip> MakeComponent() {
  auto zip = std::make_unique<TSevenZip>(nullptr);
  ApplyStoredSettings(*zip, StoredSettingsText(), [](TSevenZip&, const std::string&, const std::string&) {
    return true;  // the window's handlers: the command line sets its own
  });
  return zip;
}

int FinishStandardOutput(int status) {
  const int err = standard_text::FlushOutput();
  if (err == 0) return status;
  PrintError("cannot write to standard output: " + std::string(std::strerror(err)));
  // A failed write turns success or kExitUnchanged into kExitFailure. A status that already
  // reports a failure, such as kExitUsage, stays as it is.
  return status == kExitSuccess || status == kExitUnchanged ? kExitFailure : status;
}

bool TArchiveInput::Open(const std::string& given) {
  Given = given;
  Path = given;
  // Any name other than "-" is opened as given, and no copy is made.
  if (given != "-") return true;
  Copy = std::make_shared<TStandardInputCopy>();
  // A full temporary file system gets its own message, with the reserve shown in MiB (bytes
  // shifted right by 20).
  if (Copy->Error() == ENOSPC) {
    PrintError("cannot read standard input: its copy in " + TemporaryFolderShown() + " was stopped to keep " +
               std::to_string(platform::kStandardInputReservePercent) +
               "% of that file system free (at most " +
               std::to_string(platform::kMaxStandardInputReserve >> 20) +
               " MiB); give the archive's name instead of -, or set TMPDIR to a folder with more room");
    return false;
  }
  if (Copy->Error() != 0) {
    PrintError("cannot read standard input: " + std::string(std::strerror(Copy->Error())));
    return false;
  }
  Path = Copy->Path();
  return true;
}

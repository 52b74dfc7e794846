// What every command of the command line shares: exit statuses, messages on standard error, and
// the component set up as the window sets it up.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ArchiveTypes.h"

class TSevenZip;

// Exit statuses of the command line.
enum TExitStatus : int {
  kExitSuccess = 0,
  kExitFailure = 1,    // the job failed; the reason is on standard error
  kExitUsage = 2,      // the command line was wrong
  kExitUnchanged = 3,  // pack --since found nothing changed
};

// "patchpacker: <text>" on standard error, the text's line breaks joined with ": ".
void PrintError(std::string_view text);

// A path the operator gave, as it is shown: as given on Linux (its bytes); on Windows with "\"
// between folders, also where it was given with "/", as the system shows its paths.
std::string ShownGivenPath(const std::string& path);

// A path on one line, as tar shows it: the system's separator between folders (ShownPath), and
// a newline, a tab and the other control characters (ESC too) escaped ("\n", "\t", "\033"), so a
// name can neither break the line nor drive the terminal. A listing, which must be read back
// exactly, escapes a name's backslash on Linux ("\\"; on Windows "\" is the separator); a
// message keeps it, so the "\xFF" it shows for a byte that is not UTF-8 reads as such.
enum class TBackslash { Escaped, Kept };
std::string LinePath(const WideString& path, TBackslash backslash);
// PrintError, a pointer to the help, and kExitUsage.
int UsageError(std::string_view text);

// The component as the window sets it up, from the same stored settings, with no handlers;
// throws when the library cannot be bound.
std::unique_ptr<TSevenZip> MakeComponent();

// Writes out standard output; a failed write (a full disk, a closed pipe) turns a success into
// kExitFailure with a message, as tar and zstd do.
int FinishStandardOutput(int status);

class TStandardInputCopy;

// The archive a command reads: a path, or "-" for an archive piped into standard input. Paths
// are the bytes of the name as given.
struct TArchiveInput {
  std::string Given;
  std::string Path;  // what the component opens
  std::shared_ptr<TStandardInputCopy> Copy;
  // False after reporting a failed copy of standard input.
  bool Open(const std::string& given);
  std::string Shown() const { return Given == "-" ? "standard input" : ShownGivenPath(Given); }
};

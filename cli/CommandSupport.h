// What every command of the command line shares: exit statuses, messages on standard error, and
// the component set up as the window sets it up.
#pragma once

#include <QString>
#include <memory>

class TSevenZip;

// Exit statuses of the command line.
enum TExitStatus : int {
  kExitSuccess = 0,
  kExitFailure = 1,    // the job failed; the reason is on standard error
  kExitUsage = 2,      // the command line was wrong
  kExitUnchanged = 3,  // pack --since found nothing changed
};

// "patchpacker: <text>" on standard error, the text's line breaks joined with ": ".
void PrintError(const QString& text);
// PrintError, a pointer to the help, and kExitUsage.
int UsageError(const QString& text);

// The component as the window sets it up, from the same stored settings, with no handlers;
// throws when the library cannot be bound.
std::unique_ptr<TSevenZip> MakeComponent();

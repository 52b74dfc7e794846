// Why a command failed, in the command line's language, naming the path concerned.
#pragma once

#include <string>

#include "OperatorTexts.h"
#include "PackFailure.h"

// Why list or test could not read archive (shown as shownName): no such file (and whether a
// volume set of that name exists), a folder, or a file that is no sound 7z archive.
std::string OpenFailureText(const TSevenZip& zip, const TJobOutcome& outcome, const std::string& shownName);
// Why pack failed: a missing source folder, a file that could not be read, an archive that
// could not be written (a full disk), an entry refused, or the library's own status.
// The failure of a previous release that could not be read is the release library's own reason.
std::string PackFailureText(const TPackFailure& failure, const std::string& shownArchive);

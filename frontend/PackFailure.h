// Why a packing job failed, as one record that every front end turns into its own text: the stage
// that failed, the component's message code, the system's error, the path concerned and the file
// the library was on. It is filled once, where the job learns of the failure, from what the
// component reports through its status, its error fields and its events.
#pragma once

#include <cstdint>
#include <string>

#include "ArchiveTypes.h"
#include "KeyFault.h"

class TSevenZip;

// The step of a packing job that failed.
enum class TPackStage {
  None,          // nothing failed
  Key,           // the signing key could not be used
  SinceRelease,  // the previous release could not be read or compared with the folder
  Gather,        // an entry of the folder could not be packed faithfully, or there was none
  Pack,          // the archive could not be written
  Verify,        // the new archive is not what was gathered, or a file changed while it was read
  Publish,       // the new archive could not be published (or signed) under its names
  List,          // the published archive could not be listed
  Cancelled,     // the operator (or a signal) stopped the job
};

struct TPackFailure {
  TPackStage Stage = TPackStage::None;
  int Code = 0;                    // the component's message code; 0: the library's own status
  uint32_t SystemError = 0;        // the system's error (errno, or GetLastError on Windows); 0: none
  WideString Path;                 // the path the failure concerns: an entry, the folder, the archive
  WideString Archive;              // the archive the job publishes
  WideString ReadFile;             // a file the library could not read (SystemError says why); empty: none
  WideString Item;                 // the file the library had started last; empty: none
  int32_t Status = 0;              // Add's status
  bool ArchiveNotCreated = false;  // an output file could not be made at all
  uint32_t Holder = 0;             // with kErrArchiveBusy, the other packer's process; 0: not known
  std::string Reason;              // the release library's or the signing's own words, in English
  TKeyFault KeyFault = TKeyFault::None;  // with stage Key: why the key could not be used, when known

  bool Failed() const { return Stage != TPackStage::None; }
};

// The record of an Add of zip that published nothing: its status, whether it raised, the folder it
// packed, the name the component's last message concerned, the file the library had started last,
// and why signing failed (empty when it did not).
TPackFailure AddFailure(const TSevenZip& zip, int32_t status, bool raised, const WideString& source,
                        const WideString& messageName, const WideString& started, const std::string& signing);
// The record of a signing key (keyFile) that could not be opened for the job: stage Key, or
// Cancelled when the operator stopped the job while the key was derived. reason is the release
// library's English text.
TPackFailure KeyFailure(TKeyFault fault, const WideString& keyFile, const std::string& reason);
// The record of a listing of zip's archive that failed.
TPackFailure ListFailure(const TSevenZip& zip);

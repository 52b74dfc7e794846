// What the window's operator reads when a packing job fails, in Chinese: what happened, the path
// concerned and what to do. The component's own English text and code are kept as the detail, for
// a report.
#pragma once

#include <string>

#include "OperatorTexts.h"
#include "PackFailure.h"
#include "SevenZip.h"

// The operator's texts for one component message code.
struct TFailureAdvice {
  const char* Happened;  // what happened, one sentence without its full stop
  const char* ToDo;      // what the operator can do about it
};

// The advice for a component message code (Messages.h); a code outside the table gets a general
// text that points to the detail.
TFailureAdvice FailureAdvice(int code);

struct TFailureReport {
  int Code = 0;         // the component's message code; 0 for a failure of the library itself
  std::string Path;     // the path the failure concerns, as the operator reads it
  std::string Text;     // what happened, the path and what to do
  std::string Detail;   // the component's text and code, and the system's reason
  std::string Outcome;  // one line for the window: the failure and what became of the archive
};

// The report of a failed packing job: of its signing key, of the previous release it is compared
// with, or of its pack, with why signing failed, when it did, below the detail.
TFailureReport JobFailureReport(const TPackFailure& failure);
// The report of a new archive that was published but could not be listed afterwards (ListFailure).
TFailureReport ListFailureReport(const TPackFailure& failure);

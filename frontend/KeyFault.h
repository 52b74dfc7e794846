// Why a job's signing key could not be opened: kept in the job's failure record, and told by each
// front end in its own words.
#pragma once

enum class TKeyFault {
  None,           // no finer reason than the release library's own words
  Unreadable,     // missing, or not readable by this user
  Exposed,        // other users may read or write it
  Foreign,        // it belongs to another user
  Damaged,        // no secret key file
  WrongPassword,  // or a key damaged in its encrypted part, which cannot be told apart
  NoPassword,     // the operator declined to give one
  Cancelled,      // the operator cancelled the job while the key was derived
};

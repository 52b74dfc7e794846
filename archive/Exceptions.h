// The component's two kinds of exception: a failure with a message (binding, a missing
// resource), and the silent abort raised when an output file cannot be created or dated.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

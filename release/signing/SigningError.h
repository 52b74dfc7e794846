// The failure of a signing or verifying step; its text names the file and the reason, and never
// holds a secret.
#pragma once

#include <stdexcept>

class TSigningError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

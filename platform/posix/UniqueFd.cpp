#include "UniqueFd.h"

#include <unistd.h>

namespace platform {

// Closes the held descriptor, if any, before owning fd.
void UniqueFd::Reset(int fd) {
  if (FFd >= 0) ::close(FFd);
  FFd = fd;
}

}  // namespace platform

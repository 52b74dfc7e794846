// Interrupt signals turned into a clean cancel. While handlers are installed, the first SIGINT
// or SIGTERM sets the given cancel flag (the job then stops at its next report and removes its
// temporaries itself); a second one, or SIGHUP or SIGPIPE, removes the registered temporaries
// (see RegisterTemporary) and ends the process as the signal would.
#pragma once

#include <atomic>

namespace platform {

void InstallInterruptHandlers(std::atomic<bool>* cancelFlag);
void RestoreInterruptHandlers();
// The first interrupt that arrived since the handlers were installed; 0 when none did.
int ReceivedInterrupt();

}  // namespace platform

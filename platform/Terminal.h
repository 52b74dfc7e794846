// What the command line needs to know of its terminal.
#pragma once

namespace platform {

bool StandardErrorIsTerminal();
int StandardErrorColumns();  // 80 when unknown

}  // namespace platform

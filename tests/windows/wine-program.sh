#!/bin/sh
# The Windows program as the command line's suites start it (PATCHPACKER_TEST_PROGRAM names this
# script, scripts/build-windows.sh --test): $PATCHPACKER_WINDOWS_PROGRAM, patchpacker.exe, under wine,
# with the arguments as they are (a Unix path such as /tmp/x names the same file for a Windows program
# whose current folder is on Z:, any Unix folder). Needs $WINEPREFIX, with its wineserver already up
# (scripts/wine-env.sh); exec keeps the process the tests signal and wait for, and its exit status.
: "${WINEPREFIX:?set WINEPREFIX (scripts/wine-env.sh) before running the Windows program}"
: "${PATCHPACKER_WINDOWS_PROGRAM:?name patchpacker.exe in PATCHPACKER_WINDOWS_PROGRAM}"
export WINEDEBUG="${WINEDEBUG:--all}"
exec "${WINE:-/usr/lib/wine/wine64}" "$PATCHPACKER_WINDOWS_PROGRAM" "$@"

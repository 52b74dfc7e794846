#!/usr/bin/env bash
# Builds the Windows program on Debian 12, from Debian's packages and Debian's source packages only:
#   bash scripts/build-windows.sh           installs what is needed, cross-builds 7z.dll, liblzma,
#                                           libsodium and GoogleTest (scripts/build-windows-deps.sh),
#                                           then the program: build-windows/product/app/patchpacker.exe,
#                                           one file carrying 7z.dll, needing nothing beside it
#   bash scripts/build-windows.sh --test    the same, then runs the Windows suite under wine (headless),
#                                           then builds the command line's suites for Linux
#                                           (build-windows/program-tests; they need what
#                                           scripts/install-deps.sh installs) and runs them against
#                                           patchpacker.exe under wine, and the Win32 window's
#                                           tests on a virtual display (xvfb)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows-deps.sh
dir=build-windows/product
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release
# The test programs are run once while they are built (their tests are listed): wine must be up.
. scripts/wine-env.sh
trap wine_env_stop EXIT
nice -n 10 cmake --build "$dir" -j"$(nproc)"
if [ "${1:-}" = "--test" ]; then
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 600 -LE display
  # The command line's program-level suites, a Linux build of them alone, each case starting
  # patchpacker.exe under wine and reading its output, statuses and archives with Linux tools.
  tests=build-windows/program-tests
  cmake -S . -B "$tests" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPATCHPACKER_PROGRAM_UNDER_WINE="$PWD/$dir/app/patchpacker.exe"
  nice -n 10 cmake --build "$tests" -j"$(nproc)" --target command_line_tests signing_command_line_tests
  ctest --test-dir "$tests" --output-on-failure -j"$(nproc)" --timeout 600
  # The Win32 window driven on a virtual display (headless, above, its tests skip themselves): the
  # prefix's wine server is started anew inside the display, or the windows would have none.
  wine_env_stop
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '. tests/winwindow/wine-display.sh || exit 1
    ctest --test-dir "$0" --output-on-failure -L display --timeout 600
    status=$?
    wine_env_stop
    exit $status' "$dir"
fi

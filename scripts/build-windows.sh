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
#                                           patchpacker.exe under wine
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
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 600
  # The command line's program-level suites, a Linux build of them alone, each case starting
  # patchpacker.exe under wine and reading its output, statuses and archives with Linux tools.
  tests=build-windows/program-tests
  cmake -S . -B "$tests" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPATCHPACKER_PROGRAM_UNDER_WINE="$PWD/$dir/app/patchpacker.exe"
  nice -n 10 cmake --build "$tests" -j"$(nproc)" --target command_line_tests signing_command_line_tests
  ctest --test-dir "$tests" --output-on-failure -j"$(nproc)" --timeout 600
fi

#!/usr/bin/env bash
# Builds the Windows program on Debian 12, from Debian's packages and Debian's source packages only:
#   bash scripts/build-windows.sh           installs what is needed, takes 7z.dll, liblzma, libsodium
#                                           and GoogleTest from the machine's cache or cross-builds
#                                           them there (scripts/build-windows-deps.sh), then the
#                                           program: build-windows/product/app/patchpacker.exe, one
#                                           file carrying 7z.dll, needing nothing beside it
#   bash scripts/build-windows.sh --test    the same, then runs the Windows suite under wine
#                                           (headless), then the command line's suites of the Linux
#                                           build (build/, built there if they are not yet) against
#                                           patchpacker.exe under wine, and the Win32 window's tests
#                                           on a virtual display (xvfb)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows-deps.sh
. scripts/build-options.sh
dir=build-windows/product
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  "${project_cmake_options[@]}"
# The test programs are run once while they are built (their tests are listed): wine must be up.
. scripts/wine-env.sh
trap wine_env_stop EXIT
nice -n 10 cmake --build "$dir" -j"$(nproc)"
if [ "${1:-}" = "--test" ]; then
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 600 -LE display
  # The command line's program-level suites, as the Linux build has them (labelled "program"), each
  # case starting patchpacker.exe under wine and reading its output, statuses and archives with
  # Linux tools; what means nothing for a Windows program skips itself.
  bash scripts/install-deps.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${project_cmake_options[@]}"
  nice -n 10 cmake --build build -j"$(nproc)" --target command_line_tests signing_command_line_tests
  PATCHPACKER_TEST_PROGRAM="$PWD/tests/windows/wine-program.sh" \
    PATCHPACKER_WINDOWS_PROGRAM="$PWD/$dir/app/patchpacker.exe" PATCHPACKER_TEST_UNDER_WINE=1 \
    ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600 -L program
  # The Win32 window driven on a virtual display (headless, above, its tests skip themselves): the
  # prefix's wine server is started anew inside the display, or the windows would have none.
  wine_env_stop
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '. tests/winwindow/wine-display.sh || exit 1
    ctest --test-dir "$0" --output-on-failure -L display --timeout 600
    status=$?
    wine_env_stop
    exit $status' "$dir"
fi

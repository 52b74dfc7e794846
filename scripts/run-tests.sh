#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
#   bash scripts/run-tests.sh              the normal build, in build/
#   bash scripts/run-tests.sh --sanitize   the same suite under AddressSanitizer and
#                                          UndefinedBehaviorSanitizer, in build-asan/
#   bash scripts/run-tests.sh --tsan       the component's and the command line's tests under
#                                          ThreadSanitizer, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
. scripts/build-options.sh
dir=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  options=(-DCMAKE_BUILD_TYPE=Debug -DPATCHPACKER_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
fi
if [ "${1:-}" = "--tsan" ]; then
  # The window's tests need Qt's event loop threads, which are not instrumented: left out, and with
  # them the window itself (the program of the commands alone is what these suites start).
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPATCHPACKER_TSAN=ON \
    -DPATCHPACKER_BUILD_FRONTEND=OFF "${project_cmake_options[@]}"
  cmake --build build-tsan -j"$(nproc)" --target archive_tests command_line_tests patchpacker
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  build-tsan/tests/archive_tests
  build-tsan/tests/command_line_tests
  exit 0
fi
cmake -S . -B "$dir" "${options[@]}" "${project_cmake_options[@]}"
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 600

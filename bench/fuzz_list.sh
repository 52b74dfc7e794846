#!/usr/bin/env bash
# Fuzzes List with libFuzzer for a bounded time:   bench/fuzz_list.sh [seconds]
# Builds the component with clang, AddressSanitizer and coverage in build-fuzz/, runs from the
# corpus in tests/fuzz/corpus (new inputs go to build-fuzz/corpus, so the committed corpus stays
# small) and leaves any crash in build-fuzz/crashes/, to become a regression input in
# tests/fuzz/regressions/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
if ! command -v clang++-14 >/dev/null || [ ! -e /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends clang-14 libclang-rt-14-dev
fi
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPATCHPACKER_BUILD_FRONTEND=OFF -DPATCHPACKER_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target list_fuzzer
mkdir -p build-fuzz/corpus build-fuzz/crashes
./build-fuzz/bench/list_fuzzer build-fuzz/corpus tests/fuzz/corpus -max_total_time="$seconds" -max_len=65536 \
  -rss_limit_mb=6144 -malloc_limit_mb=6144 -artifact_prefix=build-fuzz/crashes/ -print_final_stats=1 2>&1 | tail -40
echo "crashes: $(ls build-fuzz/crashes | wc -l)"

#!/usr/bin/env bash
# Installs what is needed, builds the tool and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
. scripts/build-options.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${project_cmake_options[@]}"
cmake --build build -j"$(nproc)" --target patchpacker
exec ./build/app/patchpacker

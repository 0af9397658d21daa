#!/usr/bin/env bash
# Builds every program into build/bin (with the skin beside them).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build -j "${JOBS:-$(nproc)}"

#!/usr/bin/env bash
# Cross-builds the Windows (x86-64) core, telvane-cli, Pellora and the core tests with MinGW-w64
# into build-win/. No desktop window (it waits for a Qt for MinGW), no simulator, no benchmarks.
# Extra arguments are passed to ninja (targets, e.g. "telvane-cli").
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# -O1: the tests run under Wine and need no more; it keeps the CI step short.
cmake -S . -B build-win -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1" -DCMAKE_C_FLAGS_RELEASE="-O1" \
  -DTELVANE_GUI=OFF -DTELVANE_BENCH=OFF -DTELVANE_FUZZ=OFF "${launcher[@]}"
if (($#)); then
  ninja -C build-win -j "$jobs" "$@"
else
  ninja -C build-win -j "$jobs" telvane-cli pellora windows_tests
fi

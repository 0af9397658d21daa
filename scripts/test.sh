#!/usr/bin/env bash
# Builds everything and runs every test: the regular build (with the desktop program), then an
# AddressSanitizer + UndefinedBehaviorSanitizer build of the Qt-free code and its tests.
# Tests that broadcast or talk to devices run inside network namespaces and need root.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELVANE_SANITIZE=ON -DTELVANE_GUI=OFF -DTELVANE_BENCH=OFF
ninja -C build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")

# --- Fuzzing (fuzz/, scripts/fuzz.sh): each libFuzzer harness of the device-input parsers runs
# for 20 s in a clang ASan+UBSan build of its own (build-fuzz/); a crash fails the run.
scripts/fuzz.sh --ci

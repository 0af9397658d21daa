#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test: the regular build (with the
# desktop program), then the Qt-free code with AddressSanitizer + UndefinedBehaviorSanitizer, then
# the threaded parts (receivers, search controller, Pellora, simulator) with ThreadSanitizer.
# Tests that broadcast or talk to devices run inside network namespaces and need root.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

# A file that clang-format would change fails the run (scripts/format.sh fixes it).
scripts/format.sh --check

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELVANE_SANITIZE=ON -DTELVANE_GUI=OFF -DTELVANE_BENCH=OFF
ninja -C build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELVANE_TSAN=ON -DTELVANE_GUI=OFF -DTELVANE_BENCH=OFF
ninja -C build-tsan -j "$jobs"
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j "$jobs" -L threads)

# --- Fuzzing (fuzz/, scripts/fuzz.sh): each libFuzzer harness of the device-input parsers runs
# for 20 s in a clang ASan+UBSan build of its own (build-fuzz/); a crash fails the run.
scripts/fuzz.sh --ci

# --- Windows (scripts/windows-test.sh): the core, telvane-cli and Pellora cross-built with
# MinGW-w64 in build-win/, the core tests run under Wine inside an empty network namespace.
scripts/windows-test.sh

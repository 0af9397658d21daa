#!/usr/bin/env bash
# Formats every C and C++ file of the tree with the root .clang-format (clang-format from
# scripts/setup.sh). With --check it changes nothing and fails when a file would change.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h' '*.hpp')
if [[ ${1:-} == --check ]]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi

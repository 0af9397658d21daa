#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the device-input parsers (fuzz/) with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer in build-fuzz/, and runs each one for a bounded time, one after
# the other. The corpora grow in build-fuzz/corpus/<harness>/ across runs; they start from seeds
# that the simulator's own builders write (fuzz_seed_corpus) and from tests/fixtures/onvif.
#
#   scripts/fuzz.sh [--ci] [--time SECONDS] [--runs N] [--only HARNESS] [--summary FILE] [--build-only]
#                   [--no-build]
#
#   --ci          20 s per harness (the CI run); a crash fails the script
#   --time S      seconds per harness (default 60)
#   --runs N      stop a harness after N executions as well (default: time only)
#   --only H      run one harness (name as in build-fuzz/fuzzers.txt)
#   --summary F   append one line per harness to F (executions, coverage, crashes, seconds)
#   --build-only  build the harnesses and write the seeds, run nothing
#   --no-build    run what an earlier --build-only left (several runs may then share build-fuzz/)
#
# A crash leaves its input in build-fuzz/crashes/<harness>/ and the script exits 1. Inputs in
# fuzz/regressions/<harness>/ (earlier crashes) are run first on every run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=60
runs=0
only=""
summary=""
build_only=0
no_build=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --ci) seconds=20; shift ;;
    --time) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --summary) summary=$2; shift 2 ;;
    --build-only) build_only=1; shift ;;
    --no-build) no_build=1; shift ;;
    *) echo "usage: scripts/fuzz.sh [--ci] [--time S] [--runs N] [--only H] [--summary F] [--build-only] [--no-build]" >&2
       exit 2 ;;
  esac
done

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "fuzz: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
build=${FUZZ_BUILD_DIR:-build-fuzz}
if ((no_build)); then
  [[ -f $build/fuzzers.txt && -d $build/seeds ]] || { echo "fuzz: --no-build needs an earlier --build-only" >&2; exit 1; }
else
  # Warnings are the GCC builds' gate; a clang-only warning must not stop the fuzzing.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" -DTELVANE_GUI=OFF -DTELVANE_BENCH=OFF -DTELVANE_SANITIZE=ON \
    -DTELVANE_FUZZ=ON -DTELVANE_WERROR=OFF >/dev/null
  ninja -C "$build" -j "${JOBS:-$(nproc)}" fuzzers
  rm -rf "$build/seeds"
  "$build/bin/fuzz_seed_corpus" "$build/seeds" "$root/tests/fixtures/onvif" >/dev/null
fi
((build_only)) && exit 0

dict_for() {
  case $1 in
    probe_matches_fuzzer | soap_answer_fuzzer) echo "$root/fuzz/dict/soap.dict" ;;
    http_response_fuzzer) echo "$root/fuzz/dict/http.dict" ;;
    ini_file_fuzzer) echo "$root/fuzz/dict/ini.dict" ;;
    progress_report_fuzzer) echo "$root/fuzz/dict/progress.dict" ;;
    icmp_reply_fuzzer) echo "$root/fuzz/dict/icmp.dict" ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
total_start=$(date +%s)
printf '%-24s %12s %8s %8s %8s %s\n' harness executions cov ft seconds result
while read -r h; do
  [[ -n $h ]] || continue
  [[ -z $only || $h == "$only" ]] || continue
  corpus="$build/corpus/$h"
  crashes="$build/crashes/$h"
  mkdir -p "$corpus" "$crashes"
  inputs=("$corpus" "$build/seeds/$h")
  [[ -d $root/fuzz/regressions/$h ]] && inputs+=("$root/fuzz/regressions/$h")
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$crashes/" -close_fd_mask=1)
  ((runs > 0)) && args+=(-runs="$runs")
  dict=$(dict_for "$h")
  [[ -n $dict ]] && args+=(-dict="$dict")
  [[ $h == http_response_fuzzer ]] && args+=(-max_len=8192)
  log="$build/logs/$h.log"
  mkdir -p "$build/logs"
  start=$(date +%s)
  result=ok
  "$build/bin/$h" "${args[@]}" "${inputs[@]}" >"$log" 2>&1 || result=CRASH
  # Stopped from outside (SIGINT, SIGTERM): libFuzzer says so and still prints its final figures.
  [[ $result == CRASH ]] && grep -q 'libFuzzer: run interrupted' "$log" && result=stopped
  took=$(($(date +%s) - start))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  printf '%-24s %12s %8s %8s %8s %s\n' "$h" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$took" "$result"
  if [[ -n $summary ]]; then
    printf '%s %s executions=%s cov=%s ft=%s seconds=%s crashes=%s result=%s\n' "$(date -u +%FT%TZ)" "$h" \
      "${execs:-?}" "${cov:-?}" "${ft:-?}" "$took" "$(find "$crashes" -type f | wc -l)" "$result" >>"$summary"
  fi
  if [[ $result == stopped ]]; then
    failed+=("$h")
    echo "fuzz: $h was stopped before its time was up" >&2
  elif [[ $result != ok ]]; then
    failed+=("$h")
    grep -E 'ERROR|property broken|SUMMARY|runtime error' "$log" | head -5 >&2 || true
    echo "fuzz: $h crashed; its input is in $crashes/, the log in $log" >&2
  fi
done <"$build/fuzzers.txt"
echo "fuzz: $(($(date +%s) - total_start)) s of fuzzing"
if ((${#failed[@]})); then
  echo "fuzz: crashed or stopped: ${failed[*]}" >&2
  exit 1
fi

#!/usr/bin/env bash
# A long fuzzing campaign over the device-input parsers (fuzz/) at a low priority, so that it can
# run beside other work. Each harness runs until it has made RUNS executions or spent SECONDS,
# whichever comes first; the corpora carry over from earlier runs (build-fuzz/corpus/). Prints per
# harness: executions, coverage (edges "cov" and features "ft"), seconds and crashes; the same
# lines go to build-fuzz/campaign-<time>.txt.
#
#   bench/fuzz_campaign.sh [RUNS] [SECONDS] [HARNESS...]   (defaults: 10000000 executions, 3600 s,
#                                                           every harness)
#
#   FUZZ_PARALLEL=N   harnesses run at once (default 1); each is one process on one core
#   FUZZ_NICE=N       their niceness (default 19)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10000000}
seconds=${2:-3600}
shift $(($# < 2 ? $# : 2))
parallel=${FUZZ_PARALLEL:-1}
niceness=${FUZZ_NICE:-19}
summary="build-fuzz/campaign-$(date -u +%Y%m%dT%H%M%SZ).txt"
JOBS=1 nice -n "$niceness" scripts/fuzz.sh --build-only
harnesses=("$@")
((${#harnesses[@]})) || mapfile -t harnesses <build-fuzz/fuzzers.txt
echo "# campaign: up to $runs executions or $seconds s per harness, nice $niceness, $parallel at once" >"$summary"
mkdir -p build-fuzz/logs
for h in "${harnesses[@]}"; do
  [[ -n $h ]] || continue
  # At most `parallel` harnesses at once; each writes only its own corpus, crashes and log.
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  nice -n "$niceness" scripts/fuzz.sh --no-build --only "$h" --runs "$runs" --time "$seconds" --summary "$summary" \
    >"build-fuzz/logs/campaign-$h.txt" 2>&1 &
done
wait || true
echo
cat "$summary"
# Every harness must have come back, and none with a crash.
status=0
for h in "${harnesses[@]}"; do
  [[ -n $h ]] || continue
  grep -q " $h .*result=ok" "$summary" || { echo "fuzz campaign: $h did not end cleanly" >&2; status=1; }
done
exit $status

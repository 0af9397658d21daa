#!/usr/bin/env bash
# A long fuzzing campaign over every device-input parser (fuzz/), one harness at a time at the
# lowest priority, so that it can run beside other work. Each harness runs until it has made
# RUNS executions or spent SECONDS, whichever comes first; the corpora carry over from earlier
# runs (build-fuzz/corpus/). Prints per harness: executions, coverage (edges "cov" and features
# "ft"), seconds and crashes; the same lines go to build-fuzz/campaign-<time>.txt.
#
#   bench/fuzz_campaign.sh [RUNS] [SECONDS]     (defaults: 10000000 executions, 3600 s)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10000000}
seconds=${2:-3600}
summary="build-fuzz/campaign-$(date -u +%Y%m%dT%H%M%SZ).txt"
scripts/fuzz.sh --build-only
mkdir -p build-fuzz
echo "# campaign: up to $runs executions or $seconds s per harness, nice 19" >"$summary"
status=0
JOBS=1 nice -n 19 scripts/fuzz.sh --runs "$runs" --time "$seconds" --summary "$summary" || status=$?
echo
cat "$summary"
exit $status

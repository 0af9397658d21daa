#!/usr/bin/env bash
# ONVIF discovery benchmark, run inside the test bed: 200 simulated ONVIF devices that answer a
# Probe within 500 ms (as WS-Discovery devices spread their answers). In each round, one after the
# other against the same fleet: Pellora's search (with each device's mask and gateway read over
# SOAP) and the npm `onvif` client's discovery; devices found and the time from the start to the
# last device reported.
#   bench/onvif_discovery_bench.sh [build-dir] [rounds] [devices] [answer-spread-ms]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
rounds=${2:-3}
count=${3:-200}
jitter=${4:-500}
node_dir=$(realpath tests/netns/node)
[[ -d $node_dir/node_modules/onvif ]] || { echo "npm onvif client missing: run scripts/setup.sh" >&2; exit 1; }
exec tests/netns/testbed run -- bash -c '
  set -euo pipefail
  bin=$1/bin; rounds=$2; count=$3; node_dir=$4
  log=$(mktemp)
  nsenter -t "$TESTBED_SIDE1_PID" -n "$bin/telvane-devsim" --interface eth0 --count $count \
    --first-ip 10.1.1.1 --answers none --jitter-ms $5 --duration 900 > "$log" &
  sim=$!
  for _ in $(seq 600); do grep -q ready "$log" && break; sleep 0.05; done
  printf "%-8s %-6s %-12s %-16s %-12s %-10s %-14s %-6s\n" devices round pellora-found pellora-last-ms pellora-end-ms npm-found npm-last-ms ratio
  for round in $(seq "$rounds"); do
    p=$("$bin/onvif_discovery_bench" 5 0)
    pf=$(sed -n "s/.*found=\([0-9]*\).*/\1/p" <<< "$p")
    pl=$(sed -n "s/.*last-result-ms=\([0-9.]*\).*/\1/p" <<< "$p")
    pe=$(sed -n "s/.*end-ms=\([0-9.]*\).*/\1/p" <<< "$p")
    n=$(cd "$node_dir" && node onvif_discovery_timing.js --timeout 5000)
    nf=$(sed -n "s/.*\"found\":\([0-9]*\).*/\1/p" <<< "$n")
    nl=$(sed -n "s/.*\"lastMs\":\([0-9.]*\).*/\1/p" <<< "$n")
    ratio=$(awk -v a="$pl" -v b="$nl" "BEGIN { if (b > 0) printf \"%.2f\", a / b; else print \"-\" }")
    printf "%-8s %-6s %-12s %-16s %-12s %-10s %-14s %-6s\n" $count $round $pf $pl $pe $nf $nl $ratio
  done
  kill $sim; wait $sim 2>/dev/null || true
  rm -f "$log"
' bench "$build" "$rounds" "$count" "$node_dir" "$jitter"

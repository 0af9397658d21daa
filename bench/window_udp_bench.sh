#!/usr/bin/env bash
# The window against 10,000 simulated devices, inside the test bed: an Old-mode search through the
# real sockets, receiver thread and message dispatch; prints the UI thread's longest stall while
# the rows arrive and the time until all are listed.
#   bench/window_udp_bench.sh [build-dir] [devices]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
count=${2:-10000}
exec tests/netns/testbed run -- bash -c '
  set -euo pipefail
  bin=$1/bin; count=$2
  log=$(mktemp)
  nsenter -t "$TESTBED_SIDE1_PID" -n "$bin/telvane-devsim" --interface eth0 --count "$count" \
    --first-ip 10.1.1.1 --answers old --jitter-ms 100 --duration 300 > "$log" &
  sim=$!
  for _ in $(seq 600); do grep -q ready "$log" && break; sleep 0.05; done
  rc=0
  QT_QPA_PLATFORM=offscreen "$bin/window_bench" --udp-fleet "$count" || rc=$?
  kill $sim; wait $sim 2>/dev/null || true
  rm -f "$log"
  exit $rc
' bench "$build" "$count"

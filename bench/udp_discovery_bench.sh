#!/usr/bin/env bash
# Discovery benchmark, run inside the test bed: fleets of 1,000 and 10,000 simulated devices
# answering within 100 ms. For each fleet, in one run: rows listed by telvane-cli against devices
# answering (lost replies), and the time from the last request sent to the last row listed,
# against the reference collector (send the same probe, only count replies).
#   bench/udp_discovery_bench.sh [build-dir] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
rounds=${2:-3}
exec tests/netns/testbed run -- bash -c '
  set -euo pipefail
  bin=$1/bin; rounds=$2
  printf "%-8s %-6s %-10s %-10s %-14s %-14s %-6s\n" devices round rows ref-replies telvane-ms reference-ms ratio
  for count in 1000 10000; do
    log=$(mktemp)
    nsenter -t "$TESTBED_SIDE1_PID" -n "$bin/telvane-devsim" --interface eth0 --count $count \
      --first-ip 10.1.1.1 --answers probe --jitter-ms 100 --duration 600 > "$log" &
    sim=$!
    for _ in $(seq 600); do grep -q ready "$log" && break; sleep 0.05; done
    for round in $(seq "$rounds"); do
      t=$("$bin/telvane-cli" search --no-onvif --wait 1500 --csv --timing 2>&1 >/dev/null | tail -1)
      rows=$(sed -n "s/.*rows=\([0-9]*\).*/\1/p" <<< "$t")
      tms=$(sed -n "s/.*last-row-ms=\([0-9.]*\).*/\1/p" <<< "$t")
      r=$("$bin/udp_reference_collector" 1500)
      rrep=$(sed -n "s/.*replies=\([0-9]*\).*/\1/p" <<< "$r")
      rms=$(sed -n "s/.*last-reply-ms=\([0-9.]*\).*/\1/p" <<< "$r")
      ratio=$(awk -v a="$tms" -v b="$rms" "BEGIN { if (b > 0) printf \"%.2f\", a / b; else print \"-\" }")
      printf "%-8s %-6s %-10s %-10s %-14s %-14s %-6s\n" $count $round $rows $rrep $tms $rms $ratio
    done
    kill $sim; wait $sim 2>/dev/null || true
    rm -f "$log"
  done
' bench "$build" "$rounds"

#!/usr/bin/env bash
# Range search benchmark, run inside the test bed: a /22 (1,022 addresses) behind the router,
# searched by unicast at the default rate (500 addresses a second) and at a second rate, against a
# fleet of simulated devices on that subnet. For each run: rows listed against devices there, the
# wall time against the time the rate alone needs to send the range, and telvane-cli's peak
# resident memory.
#   bench/range_search_bench.sh [build-dir] [devices] [second-rate]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
devices=${2:-500}
rate2=${3:-2000}
exec tests/netns/testbed run --routed 1 -- bash -c '
  set -euo pipefail
  bin=$1/bin; devices=$2; rate2=$3
  log=$(mktemp)
  nsenter -t "$TESTBED_ROUTED1_PID" -n "$bin/telvane-devsim" --interface eth0 --count "$devices" \
    --first-ip 10.2.0.1 --jitter-ms 50 --no-onvif --duration 600 > "$log" &
  sim=$!
  for _ in $(seq 600); do grep -q ready "$log" && break; sleep 0.05; done
  printf "%-8s %-6s %-8s %-8s %-10s %-10s %-10s\n" rate wait rows devices wall-s send-s peak-kib
  for rate in 500 "$rate2"; do
    python3 - "$bin/telvane-cli" "$rate" "$devices" <<"PY"
import resource, subprocess, sys, time
cli, rate, devices = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
wait_ms = 1000
start = time.monotonic()
out = subprocess.run([cli, "search", "--no-broadcast", "--no-onvif", "--range", "10.2.0.0/22",
                      "--rate", str(rate), "--wait", str(wait_ms), "--csv"],
                     check=True, capture_output=True, text=True).stdout
wall = time.monotonic() - start
rows = max(0, len(out.strip().splitlines()) - 1)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"{rate:<8} {wait_ms:<6} {rows:<8} {devices:<8} {wall:<10.2f} {1022 / rate:<10.2f} {peak:<10}")
PY
  done
  kill $sim; wait $sim 2>/dev/null || true
  rm -f "$log"
' bench "$build" "$devices" "$rate2"

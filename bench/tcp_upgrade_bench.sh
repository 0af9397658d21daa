#!/usr/bin/env bash
# Upload throughput of the TCP upgrade against nc sending the same file over the same link to the
# same simulated device, in the same run, inside the test bed (root). Both uploads go to the
# device's upgrade receiver, which hashes every byte; each is timed until the device has answered
# the whole package. Also reports the uploading process's peak resident memory.
#
#   bench/tcp_upgrade_bench.sh [build-dir] [package-MiB] [rounds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
size_mib=${2:-256}
rounds=${3:-3}

if [[ ${TESTBED_ISOLATED:-0} != 1 ]]; then
  exec "$root/tests/netns/testbed" run --sides 1 -- "$0" "$build" "$size_mib" "$rounds"
fi
command -v nc >/dev/null || { echo "nc is missing (scripts/setup.sh installs netcat-openbsd)" >&2; exit 1; }

work=$(mktemp -d /tmp/telvane-upgrade-bench.XXXXXX)
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

pkg=$work/package.bin
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$pkg"
bytes=$(stat -c %s "$pkg")
sum=$(sha256sum "$pkg" | cut -c1-64)
cat > "$work/fleet.json" <<JSON
{"interface": "eth0", "prefix_length": 16,
 "devices": [{"ip": "10.1.0.10", "mac": "00:1A:2B:00:09:10", "type": 300, "reboot_ms": 0, "onvif": false}]}
JSON
nsenter -t "$TESTBED_SIDE1_PID" -n "$build/bin/telvane-devsim" --fleet "$work/fleet.json" > "$work/sim.log" &
sim_pid=$!
for _ in $(seq 1 300); do grep -q "^ready" "$work/sim.log" && break; sleep 0.05; done

received() { grep -c "upgrade-received device=10.1.0.10 .* sha256=$sum" "$work/sim.log" || true; }
now() { date +%s.%N; }

echo "package: $size_mib MiB ($bytes bytes), $rounds rounds"
ours_total=0
nc_total=0
for ((r = 1; r <= rounds; r++)); do
  before=$(received)
  line=$("$build/bin/tcp_upgrade_bench" 10.1.0.10 80 "$pkg")
  ours=$(sed -n 's/.*upload_seconds=\([0-9.]*\).*/\1/p' <<<"$line")
  [[ $(received) -eq $((before + 1)) ]] || { echo "round $r: the device did not get the package from telvane" >&2; exit 1; }

  before=$(received)
  t0=$(now)
  { printf 'CMD:UPGRADE MCTP/1.0 CS\n@%u@\nEND\n' "$bytes"; cat "$pkg"; } | nc -N 10.1.0.10 80 > /dev/null
  t1=$(now)
  [[ $(received) -eq $((before + 1)) ]] || { echo "round $r: the device did not get the package from nc" >&2; exit 1; }
  nc_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  printf 'round %d: telvane %.3f s (%s), nc %.3f s\n' "$r" "$ours" "${line#upload_seconds=* }" "$nc_s"
  ours_total=$(awk -v a="$ours_total" -v b="$ours" 'BEGIN { print a + b }')
  nc_total=$(awk -v a="$nc_total" -v b="$nc_s" 'BEGIN { print a + b }')
done
awk -v m="$size_mib" -v r="$rounds" -v o="$ours_total" -v n="$nc_total" 'BEGIN {
  printf "telvane %.1f MiB/s, nc %.1f MiB/s, ratio %.2f (aim >= 0.90)\n", m * r / o, m * r / n, n / o }'

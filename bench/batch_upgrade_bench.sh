#!/usr/bin/env bash
# Batch upgrade of a fleet against the same devices upgraded one `telvane-cli upgrade` at a time,
# inside the test bed (root). Half of the fleet takes TCP variant 1 with the up-wait (type 300: the
# 5 s settle, one ping, the 1 s final pause), half TCP variant 2 with the HTTP progress poll
# (type 210, the device reports 0, 50, 100 a second apart). No device reboots: a reboot takes the
# whole side down, and with it every other device.
#
# The sum of single upgrades is extrapolated from a sample (the same number of each type, every
# device of a type behaving the same); the sample's own times are printed. Each single run and
# each batch run includes its one search. Also reports each run's peak resident memory (GNU time).
#
#   bench/batch_upgrade_bench.sh [build-dir] [devices] [package-KiB] [singles-per-type] [parallel...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
devices=${2:-50}
size_kib=${3:-4096}
sample=${4:-2}
shift $(($# < 4 ? $# : 4))
parallels=("$@")
((${#parallels[@]})) || parallels=(4 8 16)

if [[ ${TESTBED_ISOLATED:-0} != 1 ]]; then
  exec "$root/tests/netns/testbed" run --sides 1 -- "$0" "$build" "$devices" "$size_kib" "$sample" "${parallels[@]}"
fi
for program in telvane-cli telvane-devsim; do
  [[ -x $build/bin/$program ]] || { echo "batch_upgrade_bench: build $program first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/telvane-batch-bench.XXXXXX)
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

pkg=$work/package.bin
head -c "$((size_kib * 1024))" /dev/urandom > "$pkg"
{
  echo '{"interface": "eth0", "prefix_length": 16,'
  echo ' "defaults": {"user": "vexar", "password": "pw", "reboot_ms": 0, "onvif": false, "progress_script": [0, 50, 100]},'
  echo ' "devices": ['
  for ((i = 1; i <= devices; i++)); do
    type=$((i % 2 ? 300 : 210))
    printf '  {"ip": "10.1.3.%d", "mac": "00:1A:2B:03:%02X:%02X", "type": %d}%s\n' \
      "$i" $((i / 256)) $((i % 256)) "$type" "$([[ $i -lt $devices ]] && echo ,)"
  done
  echo ']}'
} > "$work/fleet.json"
nsenter -t "$TESTBED_SIDE1_PID" -n "$build/bin/telvane-devsim" --fleet "$work/fleet.json" > "$work/sim.log" &
sim_pid=$!
for _ in $(seq 1 300); do grep -qs "^ready" "$work/sim.log" && break; sleep 0.05; done
grep -q "^ready devices=$devices" "$work/sim.log" || { echo "the simulator did not start" >&2; exit 1; }

cli=$build/bin/telvane-cli
# Runs a command under GNU time; prints "seconds kib" of its wall time and peak resident set.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > "$work/out.txt" 2> "$work/err.txt" || true
  cat "$work/time.txt"
}

printf "fleet: %d devices (half type 300, half type 210), package %d KiB\n" "$devices" "$size_kib"
read -r search_s search_kib < <(measure "$cli" search --wait 1000)
printf "%-28s %8s s %8s KiB\n" "search alone" "$search_s" "$search_kib"

# Singles: `sample` devices of each type.
declare -A type_sum=([300]=0 [210]=0)
peak_single=0
for type in 300 210; do
  first=$((type == 300 ? 1 : 2))
  for ((k = 0; k < sample; k++)); do
    ip=10.1.3.$((first + 2 * k))
    read -r s kib < <(measure "$cli" upgrade --select "$ip" --file "$pkg" --password pw --wait 1000)
    grep -q . "$work/out.txt" && { echo "single $ip failed: $(cat "$work/out.txt")" >&2; exit 1; }
    printf "%-28s %8s s %8s KiB\n" "single $ip (type $type)" "$s" "$kib"
    type_sum[$type]=$(awk -v a="${type_sum[$type]}" -v b="$s" 'BEGIN { print a + b }')
    ((kib > peak_single)) && peak_single=$kib
  done
done
count300=$(((devices + 1) / 2))
count210=$((devices / 2))
singles=$(awk -v a="${type_sum[300]}" -v b="${type_sum[210]}" -v n="$sample" -v c="$count300" -v d="$count210" \
  'BEGIN { printf "%.1f", a / n * c + b / n * d }')
printf "%-28s %8s s %8s KiB  (extrapolated from %d per type)\n" "sum of $devices singles" "$singles" "$peak_single" \
  "$sample"
# Every single run searches first; without those searches, the upgrades alone.
singles_upgrading=$(awk -v a="$singles" -v s="$search_s" -v n="$devices" 'BEGIN { printf "%.1f", a - s * n }')
printf "%-28s %8s s\n" "  of which upgrading" "$singles_upgrading"

for parallel in "${parallels[@]}"; do
  read -r s kib < <(measure "$cli" upgrade --batch --select all --file "$pkg" --password pw --wait 1000 \
    --parallel "$parallel")
  summary=$(grep '^summary:' "$work/out.txt" || true)
  [[ $summary == "summary: $devices succeeded, 0 failed,"* ]] || { echo "batch: $summary" >&2; cat "$work/out.txt" >&2; exit 1; }
  speedup=$(awk -v a="$singles" -v b="$s" 'BEGIN { printf "%.1f", a / b }')
  # The summary's time is the batch's own, from the first start to the last ending.
  runner=$(sed -E 's/.*, ([0-9.]+) s$/\1/' <<< "$summary")
  upgrading=$(awk -v a="$singles_upgrading" -v b="$runner" 'BEGIN { printf "%.1f", a / b }')
  printf "%-28s %8s s %8s KiB  (%s; %sx the singles; upgrading alone %sx)\n" "batch --parallel $parallel" "$s" "$kib" \
    "${summary#summary: }" "$speedup" "$upgrading"
done
received=$(grep -c "event upgrade-received" "$work/sim.log" || true)
echo "uploads the devices received in all: $received"

#!/usr/bin/env bash
# Batch Modify IP benchmark, run inside the test bed: N simulated devices (default 200) that share
# one factory address are moved to consecutive addresses by one `telvane-cli modify --batch`,
# against single `telvane-cli modify --select-mac` runs (each with its own search) on a fresh
# fleet. Singles are timed on a sample and extrapolated to N (said in the output). Reports wall
# time and the peak resident memory of the batch run, the successes it reported against the
# devices that really moved (counted once the simulator has worked through every command it
# received), and the same batch with --no-verify, to show what the search after the batch costs.
#   bench/batch_modify_bench.sh [build-dir] [devices] [single-sample] [search-wait-ms] [type]
# type 600 (default) changes each device by ParamModify and waits for its answer; 300 by the web
# check and Modify, which gets no answer: the batch checks those devices by a search afterwards.
# Fails when the batch reports more successes than devices moved.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
devices=${2:-200}
sample=${3:-10}
wait_ms=${4:-1000}
type=${5:-600}
for program in telvane-cli telvane-devsim; do
  [[ -x $build/bin/$program ]] || { echo "batch_modify_bench: build $program first" >&2; exit 1; }
done
exec tests/netns/testbed run --sides 1 -- bash -c '
  set -euo pipefail
  bin=$1/bin; devices=$2; sample=$3; wait_ms=$4; type=$5
  # ParamModify leaves from a socket bound to no address: a default route carries it.
  ip route replace default dev h1
  fleet=$(mktemp); log=$(mktemp); out=$(mktemp); timing=$(mktemp)
  cat > "$fleet" <<JSON
{"interface": "eth0", "prefix_length": 16,
 "devices": [{"ip": "10.1.1.10", "mac": "00:1A:2B:00:00:01", "count": $devices, "type": $type,
              "user": "vexar", "password": "pw", "onvif": false}]}
JSON
  sim=
  start_sim() {
    nsenter -t "$TESTBED_SIDE1_PID" -n "$bin/telvane-devsim" --fleet "$fleet" > "$log" 2>&1 &
    sim=$!
    for _ in $(seq 200); do grep -q ready "$log" && return; sleep 0.05; done
    echo "batch_modify_bench: the simulator did not start" >&2; exit 1
  }
  stop_sim() { kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; }
  trap "stop_sim; rm -f $fleet $log $out $timing" EXIT
  now() { date +%s%N; }
  ms() { echo $(( ($2 - $1) / 1000000 )); }
  common=(--no-onvif --wait "$wait_ms" --mask 255.255.0.0 --gateway 10.1.0.1 --password pw --yes)
  # The simulator applies each change by running ip(8), one after another: it may still be
  # working through commands the batch sent when the batch ends. Counted once it has settled
  # (no new change for a second, at most 60 s).
  moved_settled() {
    local before=-1 now_count
    for _ in $(seq 60); do
      now_count=$(grep -c "network-changed" "$log" || true)
      [[ $now_count == "$before" ]] && break
      before=$now_count; sleep 1
    done
    echo "$now_count"
  }
  run_batch() {  # extra telvane-cli arguments
    t0=$(now)
    /usr/bin/time -f "%M" -o "$timing" "$bin/telvane-cli" modify --batch --select 10.1.1.10 --start-ip 10.1.2.1 \
      "${common[@]}" "$@" < /dev/null > "$out" 2>/dev/null || true
    t1=$(now)
    ok=$(grep -c ": Modify Success$" "$out" || true)
    moved=$(moved_settled)
    batch_ms=$(ms $t0 $t1); batch_rss=$(tail -1 "$timing")
  }

  start_sim
  run_batch
  # On the paths that get no answer the batch checks every device by a search afterwards: a
  # success it reports for a device that did not move is a fault.
  (( ok <= moved )) || { echo "batch: $ok reported successes, only $moved moved" >&2; head -5 "$out" >&2; exit 1; }
  (( ok == devices )) || echo "batch: $ok of $devices succeeded, $moved moved" >&2
  verified=(total-ms=$batch_ms peak-rss-kib=$batch_rss succeeded=$ok moved=$moved)
  verified_ms=$batch_ms
  stop_sim

  start_sim
  run_batch --no-verify
  unverified=(total-ms=$batch_ms peak-rss-kib=$batch_rss succeeded=$ok moved=$moved)
  batch_ms=$verified_ms
  stop_sim

  start_sim
  singles=0; single_rss=0
  for i in $(seq "$sample"); do
    mac=$(printf "00:1A:2B:00:%02X:%02X" $(( i / 256 )) $(( (i + 0) % 256 )))
    t0=$(now)
    /usr/bin/time -f "%M" -o "$timing" "$bin/telvane-cli" modify --select-mac "$mac" --ip "10.1.3.$i" \
      "${common[@]}" < /dev/null > "$out" 2>/dev/null || true
    t1=$(now)
    grep -q "^Modify Success$" "$out" || { echo "single $mac: $(cat "$out")" >&2; exit 1; }
    singles=$(( singles + $(ms $t0 $t1) ))
    rss=$(tail -1 "$timing"); (( rss > single_rss )) && single_rss=$rss
  done
  stop_sim
  per_single=$(( singles / sample ))
  estimate=$(( per_single * devices ))
  echo "devices=$devices type=$type search-wait-ms=$wait_ms"
  echo "batch:   ${verified[*]} per-device-ms=$(awk -v a=$batch_ms -v n=$devices "BEGIN { printf \"%.1f\", a / n }")"
  echo "batch --no-verify: ${unverified[*]}"
  echo "singles: sample=$sample measured-ms=$singles per-single-ms=$per_single peak-rss-kib=$single_rss"
  echo "singles extrapolated to $devices: total-ms=$estimate (from the sample of $sample)"
  echo "speed-up: $(awk -v a=$estimate -v b=$batch_ms "BEGIN { printf \"%.1f\", a / b }")x"
' bench "$build" "$devices" "$sample" "$wait_ms" "$type"

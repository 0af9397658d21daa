#!/usr/bin/env bash
# Modify IP benchmark, run inside the test bed: for each change path, the time from the start of
# `telvane-cli modify` to the device answering a search at its new address (the modify run, then
# searches until one lists the new address), against one search alone with the same options.
# Each round moves every device to its other address and back in the next round.
#   bench/cli_modify_bench.sh [build-dir] [rounds] [search-wait-ms]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
rounds=${2:-3}
wait_ms=${3:-300}
for program in telvane-cli telvane-devsim; do
  [[ -x $build/bin/$program ]] || { echo "cli_modify_bench: build $program first" >&2; exit 1; }
done
exec tests/netns/testbed run --sides 1 -- bash -c '
  set -euo pipefail
  bin=$1/bin; rounds=$2; wait_ms=$3
  # ParamModify leaves from a socket bound to no address: a default route carries it.
  ip route replace default dev h1
  fleet=$(mktemp); log=$(mktemp)
  cat > "$fleet" <<JSON
{"interface": "eth0", "prefix_length": 16,
 "defaults": {"mask": "255.255.0.0", "gateway": "10.1.0.1", "onvif": false},
 "devices": [
  {"ip": "10.1.2.10", "mac": "00:1A:2B:02:00:10", "kind": "DVR"},
  {"ip": "10.1.2.11", "mac": "00:1A:2B:02:00:11", "type": 300, "user": "vexar", "password": "web-pw"},
  {"ip": "10.1.2.12", "mac": "00:1A:2B:02:00:12", "type": 300, "user": "vexar", "password": "web-pw",
   "quillet": true, "quillet_user": "vexar", "quillet_password": "q-pw"},
  {"ip": "10.1.2.13", "mac": "00:1A:2B:02:00:13", "type": 600, "password": "enc-pw"},
  {"ip": "10.1.2.14", "mac": "00:1A:2B:02:00:14", "answers": "none", "onvif": true, "onvif_user": "vexar",
   "onvif_password": "onvif-pw"}
 ]}
JSON
  nsenter -t "$TESTBED_SIDE1_PID" -n "$bin/telvane-devsim" --fleet "$fleet" > "$log" 2>&1 &
  sim=$!
  trap "kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -f $fleet $log" EXIT
  for _ in $(seq 200); do grep -q ready "$log" && break; sleep 0.05; done
  now() { date +%s%N; }
  ms() { echo $(( ($2 - $1) / 1000000 )); }
  # path, last octet, search options, modify options
  paths=(
    "OldModify|10|--mode old|--mode old"
    "Modify|11|--no-onvif|--no-onvif --password web-pw"
    "Quillet|12|--no-onvif|--no-onvif --password q-pw --gateway 10.1.2.1"
    "ParamModify|13|--no-onvif|--no-onvif --password enc-pw"
    "Pellora|14||--password onvif-pw"
  )
  printf "%-12s %-6s %-10s %-10s %-10s %-9s %-15s %-6s\n" path round modify-ms found-ms total-ms searches search-alone-ms ratio
  for round in $(seq "$rounds"); do
    for p in "${paths[@]}"; do
      IFS="|" read -r name octet search_opts modify_opts <<< "$p"
      if (( round % 2 )); then from=10.1.2.$octet; to=10.1.2.$((octet + 50)); else from=10.1.2.$((octet + 50)); to=10.1.2.$octet; fi
      t0=$(now)
      out=$("$bin/telvane-cli" modify --select "$from" --wait "$wait_ms" --ip "$to" $modify_opts < /dev/null || true)
      t1=$(now)
      [[ $out == *"Modify Success"* ]] || { echo "$name: $out" >&2; exit 1; }
      found=0; n=0
      while (( n < 30 )); do
        n=$((n + 1))
        if "$bin/telvane-cli" search --wait "$wait_ms" --json $search_opts | grep -q "\"IP address\": *\"$to\""; then found=1; break; fi
      done
      t2=$(now)
      (( found )) || { echo "$name: $to not listed after $n searches" >&2; exit 1; }
      s0=$(now); "$bin/telvane-cli" search --wait "$wait_ms" $search_opts > /dev/null; s1=$(now)
      total=$(ms $t0 $t2); alone=$(ms $s0 $s1)
      ratio=$(awk -v a=$total -v b=$alone "BEGIN { printf \"%.2f\", a / b }")
      printf "%-12s %-6s %-10s %-10s %-10s %-9s %-15s %-6s\n" $name $round $(ms $t0 $t1) $(ms $t1 $t2) $total $n $alone $ratio
    done
  done
' bench "$build" "$rounds" "$wait_ms"

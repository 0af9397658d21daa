#!/usr/bin/env bash
# Live-view benchmark, run inside the test bed: a simulated camera streams 1080p30 H.264 over
# RTSP (each picture carrying its wall-clock time). In the same run, one after the other:
#   - Pellora's live view (Miravon, queue, display thread, Dorastel decoding and drawing into an
#     SDL window on Xvfb) for SECONDS: pictures decoded per second, CPU time per picture, the
#     age of each picture when its draw callback runs, resident memory over the view;
#   - `ffmpeg -rtsp_transport tcp -i URL -f null -` decoding the same stream for SECONDS: its CPU
#     time per frame.
#   bench/live_view_bench.sh [build-dir] [seconds]     (default 30 s each)
# LIVE_BENCH_VIDEO=offscreen draws without X (SDL's offscreen driver); LIVE_BENCH_WRAP="perf record
# -g --" (or any command prefix) wraps the viewer, e.g. to see where its CPU time goes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
seconds=${2:-30}
command -v ffmpeg >/dev/null || { echo "ffmpeg missing: run scripts/setup.sh" >&2; exit 1; }
exec tests/netns/testbed run --sides 1 -- bash -c '
  set -euo pipefail
  bin=$1/bin; seconds=$2
  log=$(mktemp)
  nsenter -t "$TESTBED_SIDE1_PID" -n "$bin/telvane-devsim" --interface eth0 --count 1 --first-ip 10.1.1.50 \
    --stream --stream-width 1920 --stream-height 1080 --stream-fps 30 --stream-bitrate 4000 --stream-stamp \
    --duration 900 > "$log" 2>&1 &
  sim=$!
  xvfb=""
  trap "kill $sim \$xvfb 2>/dev/null || true" EXIT
  for _ in $(seq 200); do grep -q ready "$log" && break; sleep 0.05; done
  display=:$((170 + $$ % 50))
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.05; done
  pellora=$(DISPLAY=$display SDL_VIDEODRIVER=${LIVE_BENCH_VIDEO:-x11} ${LIVE_BENCH_WRAP:-} "$bin/live_view_bench" 10.1.1.50 "$seconds")
  echo "pellora: $pellora"
  # ffmpeg: the same stream, its CPU from the shell'"'"'s child times.
  out=$(mktemp)
  t0=$(awk "{print \$14+\$15+\$16+\$17}" /proc/$$/stat)
  ( TIMEFORMAT="%U %S"; time ffmpeg -nostdin -hide_banner -loglevel error -stats -rtsp_transport tcp \
      -i rtsp://10.1.1.50:554/stream1 -t "$seconds" -f null - ) > "$out" 2>&1 || true
  frames=$(tr "\r" "\n" < "$out" | sed -n "s/^frame= *\([0-9]*\).*/\1/p" | tail -1)
  cpu=$(tail -1 "$out" | awk "{print \$1+\$2}")
  ffms=$(awk -v c="$cpu" -v f="$frames" "BEGIN{ if (f>0) printf \"%.3f\", c*1000/f; else print 0 }")
  echo "ffmpeg: frames=$frames cpu-s=$cpu cpu-ms-per-frame=$ffms"
  pms=$(sed -n "s/.*cpu-ms-per-picture=\([0-9.]*\).*/\1/p" <<< "$pellora")
  awk -v p="$pms" -v f="$ffms" "BEGIN{ if (f>0) printf \"ratio pellora/ffmpeg cpu per picture: %.2f\n\", p/f }"
' bash "$build" "$seconds"

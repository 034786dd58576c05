#!/usr/bin/env bash
# bench/monitor_cpu_beside_floor.sh [ROUNDS] [BENCH_BINARY...]: the monitor on the busy stream
# and the toolkit's floor (a window of the monitor's size repainting one 8 x 8 square per
# packet time) measured at the same time, side by side on one private Xvfb, so that both see
# the same machine; prints each one's CPU, their ratio, and the monitor's peak memory. One
# after the other the ratio moves with the machine's load; beside each other it holds.
# STREAM=1 measures the wash programme instead of the busy stream, STREAM=6 the busy stream
# while paused (the benchmark's rows: 0 busy, 1 programme, 6 paused).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
shift || true
binaries=("$@")
stream=${STREAM:-0}
case "$stream" in 0) what=busy ;; 1) what=programme ;; 6) what=paused ;; *) echo "STREAM is 0, 1 or 6" >&2; exit 2 ;; esac
[ ${#binaries[@]} -eq 0 ] && binaries=(build/bench/bench_monitor_cpu)
command -v Xvfb >/dev/null || { echo "needs Xvfb (apt-get install xvfb)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)" >&2; exit 1; }
display=:$((60 + RANDOM % 30))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
cpu_of() { grep -o 'cpu_percent_of_core=[0-9.]*' "$1" | head -n 1 | cut -d= -f2; }
for bin in "${binaries[@]}"; do
  echo "== $bin"
  for round in $(seq "$rounds"); do
    DISPLAY=$display QT_QPA_PLATFORM=xcb /usr/bin/time -f '%M' -o "$work/rss" \
      "$bin" --benchmark_filter="BM_MonitorCpu/programme:$stream/" --benchmark_counters_tabular=false \
      --benchmark_format=console >"$work/busy" 2>/dev/null &
    busy=$!
    DISPLAY=$display QT_QPA_PLATFORM=xcb \
      "$bin" --benchmark_filter='BM_MonitorCpu/programme:4/' --benchmark_counters_tabular=false \
      --benchmark_format=console >"$work/floor" 2>/dev/null &
    floor=$!
    wait "$busy" "$floor"
    b=$(sed -n 's/.*cpu_percent_of_core=\([0-9.]*\).*/\1/p' "$work/busy" | head -n 1)
    f=$(sed -n 's/.*cpu_percent_of_core=\([0-9.]*\).*/\1/p' "$work/floor" | head -n 1)
    rss=$(cat "$work/rss")
    awk -v r="$round" -v b="$b" -v f="$f" -v m="$rss" \
      -v what="$what" \
      'BEGIN { printf "round %d: %s %.2f%%, floor %.2f%%, %s/floor %.2f, peak %.1f MB\n", r, what, b, f, what, b / f, m / 1024 }'
  done
done

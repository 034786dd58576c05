#!/usr/bin/env bash
# bench/monitor_cpu.sh [BENCH_BINARY...]: the monitor's CPU on both streams, offscreen and on
# an X server (a private Xvfb), for each binary given (default: this build's). Several
# binaries run turn about on the same display, so an older build gives the baseline beside.
set -euo pipefail
cd "$(dirname "$0")/.."
binaries=("$@")
[ ${#binaries[@]} -eq 0 ] && binaries=(build/bench/bench_monitor_cpu)
command -v Xvfb >/dev/null || { echo "needs Xvfb (apt-get install xvfb)" >&2; exit 1; }
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
for platform in xcb offscreen; do
  for bin in "${binaries[@]}"; do
    echo "== $bin on $platform"
    DISPLAY=$display QT_QPA_PLATFORM=$platform "$bin" --benchmark_counters_tabular=true 2>/dev/null | grep -E 'BM_|Benchmark'
  done
done

#!/usr/bin/env bash
# ./run.sh          Lumaret on the built-in virtual module (no hardware needed)
# ./run.sh tovrin   Tovrin, the settings-word converter
set -euo pipefail
cd "$(dirname "$0")"
. ./scripts/common.sh

case "${1:-lumaret}" in
  tovrin)
    ensure_packages
    configure_and_build tovrin
    exec "$BUILD_DIR/converter/tovrin"
    ;;
  lumaret) ;;
  *)
    echo "usage: $0 [tovrin]" >&2
    exit 2
    ;;
esac

ensure_packages
configure_and_build lumaret vantor-sim

log=$(mktemp)
"$BUILD_DIR/tools/vantor-sim" >"$log" 2>&1 &
sim=$!
cleanup() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -f "$log"
}
trap cleanup EXIT INT TERM

port=""
for _ in $(seq 100); do
  port=$(grep -o 'on COM[0-9]*' "$log" | head -n 1 | cut -c4-) || true
  [ -n "$port" ] && break
  if ! kill -0 "$sim" 2>/dev/null; then
    cat "$log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "the virtual module did not start" >&2
  exit 1
fi

echo "Virtual module ready: in Lumaret choose File > Open Port..., set $port, press Open."
"$BUILD_DIR/monitor/lumaret"

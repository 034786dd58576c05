#!/usr/bin/env bash
# Runs one fuzz target for as long as asked, for a longer run by hand:
#   scripts/fuzz.sh decoder 600      (targets: decoder number_texts settings_file packet_log)
# New inputs collect in build-asan/fuzz/work/TARGET (the suite's short runs start from them
# too); a failing input is saved in build-asan/fuzz/artifacts/TARGET/. More arguments go to
# libFuzzer as they are, e.g. -jobs=4 -workers=4.
set -euo pipefail
cd "$(dirname "$0")/.."
. ./scripts/common.sh

if [ $# -lt 2 ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
case $target in
  decoder|packet_log) max_len=65536 ;;  # long enough to pass the decoder's trim size
  number_texts|settings_file) max_len=4096 ;;
  *) echo "scripts/fuzz.sh: no fuzz target \"$target\"" >&2; exit 2 ;;
esac

ensure_packages
configure_and_build_sanitized "fuzz_$target"
fuzz="$SANITIZE_DIR/fuzz"
mkdir -p "$fuzz/work/$target" "$fuzz/artifacts/$target"
exec "$fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
  -artifact_prefix="$fuzz/artifacts/$target/" "$@" "$fuzz/work/$target" "fuzz/corpus/$target"

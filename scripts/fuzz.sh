#!/usr/bin/env bash
# Runs one fuzz target for as long as asked, for a longer run by hand:
#   scripts/fuzz.sh decoder 600      (targets: those fuzz/CMakeLists.txt adds)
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
# The targets and their input sizes as fuzz/CMakeLists.txt declares them, so a new target
# needs no entry here.
max_len=$(sed -n "s/^lumaret_add_fuzzer(\($target\) MAX_LEN \([0-9]*\).*/\2/p" fuzz/CMakeLists.txt)
if ! [[ $target =~ ^[a-z_]+$ ]] || [ -z "$max_len" ]; then
  targets=$(sed -n 's/^lumaret_add_fuzzer(\([a-z_]*\) .*/\1/p' fuzz/CMakeLists.txt | tr '\n' ' ')
  echo "scripts/fuzz.sh: no fuzz target \"$target\" (targets: ${targets% })" >&2
  exit 2
fi

ensure_packages
configure_and_build_sanitized "fuzz_$target"
fuzz="$SANITIZE_DIR/fuzz"
mkdir -p "$fuzz/work/$target" "$fuzz/artifacts/$target"
exec "$fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
  -artifact_prefix="$fuzz/artifacts/$target/" "$@" "$fuzz/work/$target" "fuzz/corpus/$target"

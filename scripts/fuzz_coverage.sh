#!/usr/bin/env bash
# Line coverage of one fuzz target's corpus, by hand (needs llvm-profdata and llvm-cov, Debian
# package llvm):
#   scripts/fuzz_coverage.sh decoder core/decoder.cpp [CORPUS_DIR...]
# Without corpus folders, the seeds in fuzz/corpus/TARGET. Builds into build-coverage/.
set -euo pipefail
cd "$(dirname "$0")/.."
. ./scripts/common.sh

if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz_coverage.sh TARGET SOURCE [CORPUS_DIR...]" >&2
  exit 2
fi
target=$1 source=$2
shift 2
corpora=("$@")
[ ${#corpora[@]} -eq 0 ] && corpora=("fuzz/corpus/$target")
for tool in llvm-profdata llvm-cov; do
  command -v "$tool" >/dev/null || { echo "scripts/fuzz_coverage.sh: $tool is missing (apt-get install llvm)" >&2; exit 1; }
done

ensure_packages
dir="$PWD/build-coverage"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMARET_FUZZ=ON -DLUMARET_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate"
fi
cmake --build "$dir" -j "$(nproc)" --target "fuzz_$target"
rm -f "$dir/$target".profraw
LLVM_PROFILE_FILE="$dir/$target.profraw" "$dir/fuzz/fuzz_$target" -runs=0 "${corpora[@]}"
llvm-profdata merge -sparse "$dir/$target.profraw" -o "$dir/$target.profdata"
llvm-cov report "$dir/fuzz/fuzz_$target" -instr-profile="$dir/$target.profdata" "$source"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless; then the same suite built
# with AddressSanitizer and UBSan (build-asan/), which also runs each fuzz target over its
# seed corpus and then, all targets at once, for a minute of new inputs each (FUZZ_SECONDS).
set -euo pipefail
cd "$(dirname "$0")"
. ./scripts/common.sh

ensure_packages
configure_and_build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 300 -j "$(nproc)"

FUZZ_SECONDS="${FUZZ_SECONDS:-60}" configure_and_build_sanitized
ctest --test-dir "$SANITIZE_DIR" --output-on-failure --timeout 300 -j "$(nproc)" -LE fuzz_run
# Every fuzz target's minute of new inputs at once: a minute of the suite however few the
# cores (libFuzzer's time is the clock's), each target sharing them.
fuzz_targets=$(grep -c '^lumaret_add_fuzzer(' fuzz/CMakeLists.txt)
ctest --test-dir "$SANITIZE_DIR" --output-on-failure --timeout 300 -j "$fuzz_targets" -L fuzz_run

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless; then the same suite built
# with AddressSanitizer and UBSan (build-asan/), which also runs each fuzz target over its
# seed corpus and for a few seconds of new inputs.
set -euo pipefail
cd "$(dirname "$0")"
. ./scripts/common.sh

ensure_packages
configure_and_build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 300 -j "$(nproc)"

configure_and_build_sanitized
ctest --test-dir "$SANITIZE_DIR" --output-on-failure --timeout 300 -j "$(nproc)"

# Shared by test.sh and run.sh: package set-up and an incremental build.
BUILD_DIR="${BUILD_DIR:-$PWD/build}"
# Parallel build jobs: all the cores unless told (a machine shared by several builds).
BUILD_JOBS="${BUILD_JOBS:-$(nproc)}"

# qt6-httpserver-dev needs qt6-websockets-dev for its CMake package, though it does not depend on it.
PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-private-dev qt6-serialport-dev qt6-svg-dev
          libqt6svg6 qt6-qpa-plugins libbenchmark-dev fonts-liberation2 fonts-dejavu-core desktop-file-utils dpkg-dev file
          clang clang-format libclang-rt-14-dev python3 python3-pandas util-linux help2man lintian man-db
          libmosquitto-dev mosquitto openssl ser2net bash-completion appstream xvfb time
          victoria-metrics qt6-httpserver-dev qt6-websockets-dev chromium)

ensure_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build [TARGET...]: everything, or just the named targets.
configure_and_build() {
  if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$BUILD_DIR" -j "$BUILD_JOBS" "${targets[@]}"
}

# The sanitizer build: clang, AddressSanitizer and UBSan, and the fuzz targets.
SANITIZE_DIR="${SANITIZE_DIR:-$PWD/build-asan}"

# configure_and_build_sanitized [TARGET...]
configure_and_build_sanitized() {
  if [ ! -f "$SANITIZE_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$SANITIZE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DLUMARET_SANITIZE=ON -DLUMARET_FUZZ=ON -DLUMARET_BENCH=OFF
  fi
  # FUZZ_SECONDS: each fuzz target's run of new inputs in the suite (the build's default else).
  if [ -n "${FUZZ_SECONDS:-}" ]; then
    cmake -S . -B "$SANITIZE_DIR" -DLUMARET_FUZZ_SECONDS="$FUZZ_SECONDS" >/dev/null
  fi
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$SANITIZE_DIR" -j "$BUILD_JOBS" "${targets[@]}"
}

# Any finding ends the program with a failure; leaks are findings too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tessellon quick start on Debian 12.
#   ./quickstart.sh run    install what is missing, build, start the program
#                          (without a display: a headless demo on the sample)
#   ./quickstart.sh test   install what is missing, build, run every test
#   ./quickstart.sh bench  install what is missing, build, print the benchmark
# Each command builds only what it needs, in a folder of its own build type,
# so that switching between them rebuilds nothing: `test` in build/
# (RelWithDebInfo, tests included), `run` and `bench` in build-release/
# (Release; `run` builds the two programs only). BUILD_DIR, BUILD_TYPE and
# CMAKE_ARGS pass through to CMake, CTEST_ARGS (and CTEST_JOBS) to CTest.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ make pkg-config qt6-base-dev libgl-dev libgtest-dev fonts-dejavu-core libpng-dev
  libglpk-dev libgmp-dev libsodium-dev libzxing-dev qt6-image-formats-plugins poppler-utils desktop-file-utils appstream man-db bash-completion dpkg-dev file
  lintian)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages. Install them as root (or with sudo):" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# build TYPE [TARGET...]: configures BUILD_DIR for TYPE and builds the
# targets named (all when none is).
build() {
  local type=$1
  shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  # shellcheck disable=SC2086
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-$type}" ${CMAKE_ARGS:-} >/dev/null
  cmake --build "$BUILD_DIR" -j"$(nproc)" "${targets[@]}"
}

demo() {
  # Shares a copy of the sample secret in a folder git ignores, then stacks
  # two of the shares, the way a teacher would show it.
  local dir=demo
  mkdir -p "$dir"
  cp samples/secret.png "$dir/secret.png"
  echo "Sharing $dir/secret.png 2 out of 3:"
  "$BUILD_DIR/cli/tessellon-cli" share kofn -k 2 -n 3 "$dir/secret.png"
  echo "Stacking shares 1 and 2 (zoom 4):"
  "$BUILD_DIR/cli/tessellon-cli" stack --zoom 4 --force -o "$dir/stacked.bmp" "$dir/Share1.bmp" "$dir/Share2.bmp"
  echo "The shares and the stacked picture are in $(cd "$dir" && pwd)/"
}

case "${1:-}" in
  run)
    install_missing
    BUILD_DIR=${BUILD_DIR:-build-release}
    build Release tessellon tessellon-cli
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
      exec "$BUILD_DIR/app/tessellon"
    fi
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the headless demo instead."
    demo
    ;;
  test)
    install_missing
    BUILD_DIR=${BUILD_DIR:-build}
    build RelWithDebInfo
    # shellcheck disable=SC2086
    # Every case is an entry of its own, run on every core (CTEST_JOBS
    # sets how many at once).
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j"${CTEST_JOBS:-$(nproc)}" ${CTEST_ARGS:-}
    ;;
  bench)
    install_missing
    BUILD_DIR=${BUILD_DIR:-build-release}
    build Release tessellon-bench
    "$BUILD_DIR/bench/tessellon-bench"
    ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac

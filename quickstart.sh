#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tessellon quick start on Debian 12.
#   ./quickstart.sh run    install what is missing, build, start the program
#                          (without a display: a headless demo on the sample)
#   ./quickstart.sh test   install what is missing, build, run every test
#   ./quickstart.sh bench  install what is missing, build, print the benchmark
# BUILD_DIR (default: build) and CMAKE_ARGS pass through to CMake, CTEST_ARGS
# to CTest.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ make pkg-config qt6-base-dev libgl-dev libgtest-dev fonts-dejavu-core libpng-dev
  libglpk-dev libgmp-dev libsodium-dev poppler-utils desktop-file-utils appstream man-db bash-completion dpkg-dev file
  lintian)
BUILD_DIR=${BUILD_DIR:-build}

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
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

build() {
  # shellcheck disable=SC2086
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${CMAKE_ARGS:-} >/dev/null
  cmake --build "$BUILD_DIR" -j"$(nproc)"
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
    build
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
      exec "$BUILD_DIR/app/tessellon"
    fi
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the headless demo instead."
    demo
    ;;
  test)
    install_missing
    build
    # shellcheck disable=SC2086
    ctest --test-dir "$BUILD_DIR" --output-on-failure ${CTEST_ARGS:-}
    ;;
  bench)
    install_missing
    BUILD_TYPE=Release build
    "$BUILD_DIR/bench/tessellon-bench"
    ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac

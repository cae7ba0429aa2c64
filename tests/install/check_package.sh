#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the build folder and checks its control
# data and contents.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
info=$(dpkg-deb --info "$deb")
version=$("$build/cli/tessellon-cli" --version | awk '{print $2}')
grep -q "Package: tessellon" <<<"$info" || fail "package name: $info"
grep -q "Version: $version" <<<"$info" || fail "version $version: $info"
depends=$(grep '^ *Depends:' <<<"$info") || fail "no Depends: $info"
for library in libqt6widgets6 libqt6gui6 libqt6core6 libpng16-16 libc6; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/tessellon ./usr/bin/tessellon-cli \
  ./usr/share/applications/org.tessellon.Tessellon.desktop \
  ./usr/share/metainfo/org.tessellon.Tessellon.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/org.tessellon.Tessellon.svg \
  ./usr/share/man/man1/tessellon-cli.1 ./usr/share/bash-completion/completions/tessellon-cli; do
  grep -q " $f\$" <<<"$contents" || fail "package lacks $f"
done
echo "package check passed: $(basename "$deb")"

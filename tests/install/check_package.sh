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
  ./usr/share/man/man1/tessellon.1.gz ./usr/share/man/man1/tessellon-cli.1.gz \
  ./usr/share/doc/tessellon/copyright ./usr/share/doc/tessellon/changelog.gz \
  ./usr/share/bash-completion/completions/tessellon-cli; do
  grep -q " $f\$" <<<"$contents" || fail "package lacks $f"
done
grep -q "^ *Homepage: https://tessellon.org/" <<<"$info" || fail "no Homepage: $info"
# Clean for Debian's own checker: no error and no warning, pedantic checks
# included. (Informational notes stay: the toolchain's start-up files carry
# a .comment section that only dh_strip would remove.)
if ! report=$(lintian --pedantic --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1); then
  fail "lintian finds errors or warnings: $report"
fi
echo "package check passed: $(basename "$deb")"

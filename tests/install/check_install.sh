#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary DESTDIR and checks what a desktop user
# gets: the programs, a valid desktop entry and AppStream metainfo, the
# icons, a manual page that renders without warnings and names every option,
# and shell completion that offers the commands.
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
usr="$dest/usr"
id=org.tessellon.Tessellon
for f in bin/tessellon bin/tessellon-cli \
  share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$id.svg \
  share/icons/hicolor/16x16/apps/$id.png share/icons/hicolor/48x48/apps/$id.png \
  share/icons/hicolor/256x256/apps/$id.png \
  share/man/man1/tessellon.1.gz share/man/man1/tessellon-cli.1.gz \
  share/doc/tessellon/copyright share/doc/tessellon/changelog.gz \
  share/bash-completion/completions/tessellon-cli; do
  [ -e "$usr/$f" ] || fail "$f is not installed"
done
[ -x "$usr/bin/tessellon-cli" ] || fail "tessellon-cli is not executable"

desktop-file-validate "$usr/share/applications/$id.desktop" | grep -v ': hint: ' && fail "desktop entry"
appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
  fail "metainfo: $(appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml")"

version=$("$usr/bin/tessellon-cli" --version | awk '{print $2}')
grep -q "release version=\"$version\"" "$usr/share/metainfo/$id.metainfo.xml" ||
  fail "metainfo does not list version $version"

for page in tessellon tessellon-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "$page man page warnings: $warnings"
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$usr/share/man/man1/$page.1.gz" 2>/dev/null | col -b)
  grep -q "Tessellon $version" <<<"$rendered" || fail "$page man page does not show version $version"
done
man_page=$(mktemp)
trap 'rm -rf "$dest" "$man_page"' EXIT
gzip -dc "$usr/share/man/man1/tessellon-cli.1.gz" >"$man_page"

completion="$usr/share/bash-completion/completions/tessellon-cli"
complete_words() {
  bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; shift
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           _tessellon_cli; echo "${COMPREPLY[*]}"' _ "$completion" "$@"
}
offered=$(complete_words tessellon-cli "")
for word in share stack recover print unscan info; do
  grep -qw -- "$word" <<<"$offered" || fail "completion offers \"$offered\", not $word"
done
offered=$(complete_words tessellon-cli share "")
grep -qw kofn <<<"$offered" || fail "completion after share offers \"$offered\""

# Every option of every command is in the manual page, the completion and
# the README: the program's --help is the one source the others follow.
cli="$usr/bin/tessellon-cli"
readme="$(dirname "$0")/../../README.md"
for command in "share kofk" "share kofn" "share gas" "info kofk" "info kofn" "info gas" stack recover print unscan; do
  words=($command)
  for option in $("$cli" $command --help | grep -oE '^ +(-[a-z], )?--?[a-z][a-z-]*' |
    grep -oE -- '--?[a-z][a-z-]*$' | sort -u); do
    escaped=${option//-/\\\\-}
    grep -q -- "$escaped" "$man_page" || fail "man page lacks $option ($command)"
    grep -qw -- "$option" "$readme" || fail "README lacks $option ($command)"
    offered=$(complete_words tessellon-cli "${words[@]}" -)
    grep -qw -- "$option" <<<"$offered" || fail "completion lacks $option ($command): $offered"
  done
done
echo "install check passed"

# The licence where packagers and users look for it.
grep -q "^License: GPL-3.0+" "$usr/share/doc/tessellon/copyright" || fail "no copyright file"
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$usr/share/metainfo/$id.metainfo.xml" ||
  fail "metainfo does not name the licence"

# The window program answers --version and --help without a display, and
# refuses an option it does not know.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$usr/bin/tessellon" --version) ||
  fail "tessellon --version failed"
[ "$out" = "tessellon $version" ] || fail "tessellon --version says \"$out\""
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$usr/bin/tessellon" --help | grep -q "^Usage: tessellon" ||
  fail "tessellon --help"
if env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$usr/bin/tessellon" --bogus 2>/dev/null; then
  fail "tessellon --bogus was accepted"
fi

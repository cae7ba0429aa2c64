#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The one include rule that keeps the layers apart, checked on the sources:
#  - a file in core/X/ includes only core/X/ and the folders before X in
#    the order base, scheme, files, sharing, wayback;
#  - core/ includes nothing of the faces (gui/, cli/);
#  - gui/ and cli/ include no scheme class: they build a basis through the
#    scheme factory, requests and jobs (the benchmark measures the scheme
#    classes' original interface too, and may);
#  - outside the tests, only the test support library of tests/ is
#    included (the benchmark's simulated scanner and pictures).
# Usage: check_layering.sh SOURCE_DIR [FOLDER...]. The folders read are
# core, gui, cli and bench unless others are named. Prints each breach with
# the file, the include and the rule; exits 1 if any.
set -u
root=${1:?usage: check_layering.sh SOURCE_DIR [FOLDER...]}
shift
cd "$root" || exit 2
folders=("$@")
[ ${#folders[@]} -eq 0 ] && folders=(core gui cli bench)

layers=(base scheme files print sharing wayback)
schemes='vcryptscheme|nausn|kausn|gasvcs|optimalthreshold'
failed=0
breach() {
  echo "layering: $1" >&2
  failed=1
}

# rank LAYER: the layer's place in the order, or nothing for no layer.
rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && echo "$i" && return
  done
}

while IFS= read -r -d '' file; do
  own=
  own_rank=
  if [[ $file == core/* ]]; then
    own=${file#core/}
    own=${own%%/*}
    own_rank=$(rank "$own")
    if [ -z "$own_rank" ]; then
      breach "$file lies outside the layer folders of core/ (${layers[*]})"
      continue
    fi
  fi
  while IFS= read -r include; do
    target=${include#\#include \"}
    target=${target%\"}
    if [ -n "$own" ]; then
      case "$target" in
        gui/* | cli/* | tests/* | bench/*)
          breach "$file includes \"$target\": core/ includes nothing of the faces, tests or benchmarks"
          continue
          ;;
        core/*/*)
          layer=${target#core/}
          layer=${layer%%/*}
          target_rank=$(rank "$layer")
          if [ -z "$target_rank" ]; then
            breach "$file includes \"$target\", which is in no layer of core/"
          elif [ "$target_rank" -gt "$own_rank" ]; then
            breach "$file includes \"$target\": core/$own/ may include only core/$own/ and the layers before it (${layers[*]:0:own_rank+1})"
          fi
          ;;
        core/*)
          breach "$file includes \"$target\", which is in no layer of core/"
          ;;
      esac
    else
      face=${file%%/*}
      if [[ $face != bench && $target =~ ^core/scheme/($schemes)\.h$ ]]; then
        breach "$file includes \"$target\", a scheme class: $face/ builds a basis through the scheme factory, requests and jobs"
      elif [[ $target == tests/* && $target != tests/support/* ]]; then
        breach "$file includes \"$target\": outside the tests only tests/support/ may be included"
      fi
    fi
  done < <(grep -oE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$file" | sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*/#include /')
done < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) -print0 | sort -z)

exit $failed

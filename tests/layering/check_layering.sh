#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The include rules that keep the layers apart, checked on the sources:
#  - core/ knows nothing of the faces (gui/, cli/);
#  - only the scheme classes, the scheme factory and the original
#    interface's own file include that interface (or a scheme class,
#    which brings it along): jobs build their basis through the factory;
#  - the scheme classes' headers include only the vocabulary they build
#    with, never the sharing pipeline.
# Usage: check_layering.sh SOURCE_DIR. Prints each breach; exits 1 if any.
set -u
root=${1:?usage: check_layering.sh SOURCE_DIR}
cd "$root/core" || exit 2
failed=0
breach() {
  echo "layering: $1" >&2
  failed=1
}

for file in *.h *.cpp; do
  while IFS= read -r line; do
    breach "core/$file includes ${line#\#include }, a face"
  done < <(grep -oE '^#include "(gui|cli)/[^"]+"' "$file")
done

schemes='vcryptscheme|nausn|kausn|gasvcs|optimalthreshold'
for file in *.h *.cpp; do
  case "$file" in
    vcryptscheme.* | nausn.* | kausn.* | gasvcs.* | optimalthreshold.* | schemefactory.cpp) continue ;;
  esac
  while IFS= read -r line; do
    breach "core/$file includes ${line#\#include }: build the basis through the scheme factory"
  done < <(grep -oE "^#include \"core/($schemes)\\.h\"" "$file")
done

vocabulary='basis|limits|matrix|outcome|schemeconstruction|schemeparameters|shareplan|accessstructure|'"$schemes"
for file in vcryptscheme.h nausn.h kausn.h gasvcs.h optimalthreshold.h; do
  while IFS= read -r line; do
    breach "core/$file includes ${line#\#include }, which is not scheme vocabulary"
  done < <(grep -oE '^#include "core/[^"]+"' "$file" | grep -vE "\"core/($vocabulary)\\.h\"")
done

exit $failed

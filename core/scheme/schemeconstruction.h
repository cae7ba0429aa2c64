// SPDX-License-Identifier: GPL-3.0-or-later
// SchemeConstruction: what a scheme is made of, apart from any scheme
// object.
//
// Each scheme supplies one: a function that builds its basis rows as bit
// masks (bit i set when participant i gets a black sub-pixel) and stops
// when asked, the groups whose view sets the contrast, and, for shares the
// size of the secret, a way to draw one uniform row without the basis. The
// scheme factory turns it into the immutable Basis; the functions hold
// copies of what they need, so they outlive whatever made them.
#ifndef TESSELLON_CORE_SCHEME_SCHEMECONSTRUCTION_H
#define TESSELLON_CORE_SCHEME_SCHEMECONSTRUCTION_H

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/outcome.h"
#include "core/scheme/basis.h"
#include "core/scheme/schemeparameters.h"

using MaskRows = std::vector<std::uint64_t>;
// Fills white and black (the same number of rows); false when `stillGoing`
// said stop. `stillGoing` may be empty.
using MaskBuilder =
    std::function<bool(MaskRows& white, MaskRows& black, const std::function<bool()>& stillGoing)>;

struct SchemeConstruction {
  std::uint32_t participants = 0;
  // The scheme as shares name it; none for a basis given by hand.
  std::optional<SchemeParameters> scheme;
  MaskBuilder build;
  // Groups (participants from 0) that must see the secret; the contrast is
  // the least any of them sees. Schemes that look alike to every group of
  // a size give one representative.
  std::vector<std::vector<std::uint32_t>> qualifiedGroups;
  // Size-invariant shares: draws one uniform row for a pixel of a colour,
  // and the chances that the least favoured group stacks black for a white
  // and a black pixel. Empty for schemes that need the basis.
  DirectRow directRow;
  std::pair<double, double> directChances{0, 0};
  // Refused, in words for the user, when the expanded basis cannot be
  // built; the direct row may still serve.
  Outcome outcome;
};

#endif  // TESSELLON_CORE_SCHEME_SCHEMECONSTRUCTION_H

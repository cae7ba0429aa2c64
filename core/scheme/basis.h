// SPDX-License-Identifier: GPL-3.0-or-later
// Basis: what a scheme provides, made once and never changed.
//
// A scheme builds its basis (the rows for a white and for a black secret
// pixel as bit masks, bit i set when participant i gets a black sub-pixel)
// and removes the rows the two have in common; the result is this value,
// shared read-only by every job that shares with the scheme, on any
// thread. Padding a block and laying shares out are steps of the job that
// work on copies; nothing edits a basis once made.
#ifndef TESSELLON_CORE_SCHEME_BASIS_H
#define TESSELLON_CORE_SCHEME_BASIS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/outcome.h"
#include "core/scheme/schemeparameters.h"

class RandomSource;

// Draws one uniform basis row for a pixel of this colour.
using DirectRow = std::function<std::uint64_t(bool black, RandomSource& source)>;

struct Basis {
  std::uint32_t participants = 0;
  std::uint32_t builtRows = 0;  // rows as built, before the common rows went
  std::vector<std::uint64_t> white;
  std::vector<std::uint64_t> black;
  // For the least favoured qualified group: the chance that a sub-pixel
  // (or a size-invariant pixel) stacks black for a white and for a black
  // secret pixel, and their difference, exact for the rows' fractions.
  double whiteStacksBlack = 0;
  double blackStacksBlack = 0;
  double contrast = 0;
  // Set for size-invariant shares of schemes that draw one uniform basis
  // row directly (white and black are then empty): a row for a pixel of
  // this colour. Holds nothing of the scheme, so it outlives it.
  DirectRow directRow;
  // The scheme, as the shares made from this basis name it; none for a
  // basis given by hand, whose shares say nothing of themselves.
  std::optional<SchemeParameters> scheme;

  bool direct() const { return static_cast<bool>(directRow); }
  // m: sub-pixels per secret pixel (1 for a directly drawn row).
  std::uint32_t expansion() const {
    return direct() ? 1u : static_cast<std::uint32_t>(white.size());
  }
};

using BasisPtr = std::shared_ptr<const Basis>;

// A scheme's basis, or why there is none (refused, or Cancelled when the
// build was stopped).
struct [[nodiscard]] BasisResult {
  BasisPtr basis;
  Outcome outcome;
};

#endif  // TESSELLON_CORE_SCHEME_BASIS_H

// SPDX-License-Identifier: GPL-3.0-or-later
// OptimalThreshold: k out of n at the best contrast k out of n allows.
//
// The best contrast over all k-out-of-n schemes is reached by a symmetric
// one: white pixels take a row of weight j with chance p_j, black ones with
// chance q_j, the j black participants uniform among the j-sets. The
// chances come from a small linear program (secrecy for every k - 1
// participants, the contrast of k participants maximised and no larger
// group seeing less), solved with GLPK and then made exact: the optimal
// basis of the simplex is solved again in rational arithmetic and every
// constraint checked exactly, so the contrast reported is a checked
// fraction, never a floating-point guess.
//
// Shares the size of the secret need no basis at all (a weight, then a
// uniform set of that weight, per pixel). Expanded shares use whole weight
// classes with whole multiplicities; their pixel expansion can be large and
// is refused above kMaxExpansion.
#ifndef TESSELLON_CORE_SCHEME_OPTIMALTHRESHOLD_H
#define TESSELLON_CORE_SCHEME_OPTIMALTHRESHOLD_H

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/outcome.h"
#include "core/scheme/contrastoptimum.h"
#include "core/scheme/vcryptscheme.h"

class OptimalThreshold : public VCryptScheme {
 public:
  // Expanded shares with more sub-pixels than this per secret pixel (a 32
  // x 32 block) are refused: they would no longer print as meant.
  static constexpr std::uint64_t kMaxExpansion = kMaxOptimalExpansion;

  // Solves the program at once. REQUIRES: 2 <= k <= n <= 64.
  OptimalThreshold(std::uint32_t k, std::uint32_t n);
  ~OptimalThreshold() override;

  const ThresholdOptimum& optimum() const { return best; }

  // Solves the program and gives the construction. Shares the size of the
  // secret need no basis (a weight, then a uniform set of that weight, per
  // pixel); the expanded basis is the smallest known at the best contrast
  // (unless `smallest` is false: every column of the best weight classes),
  // refused past kMaxExpansion.
  static SchemeConstruction constructionFor(std::uint32_t k, std::uint32_t n, bool smallest = true);

  // What constructionFor(k, n) builds for expanded shares, as `best` (the
  // program's optimum for k of n) makes it (optimalBasisFacts).
  static OptimalBasisFacts basisFacts(std::uint32_t k, std::uint32_t n,
                                      const ThresholdOptimum& best);

 protected:
  void buildBasis() override;
  std::vector<std::vector<std::uint32_t>> qualifiedGroups() const override;
  SchemeConstruction construction() const override;

 private:
  struct Sampler;  // exact integer weights for drawing a row weight

  static SchemeConstruction constructionOf(std::uint32_t k, std::uint32_t n,
                                           const ThresholdOptimum& best, bool smallest);
  // Refused with why the expanded basis cannot be built, or Done.
  static Outcome refusalOf(std::uint32_t k, std::uint32_t n, const ThresholdOptimum& best);

  const std::uint32_t threshold;
  ThresholdOptimum best;
};

#endif  // TESSELLON_CORE_SCHEME_OPTIMALTHRESHOLD_H

// SPDX-License-Identifier: GPL-3.0-or-later
// KausN: the k-out-of-n threshold scheme. Any k of the n participants who
// stack their shares see the secret; k - 1 or fewer see nothing.
//
// The basis matrices are unions of complete weight classes (every 0/1 row
// of length n with a given number of ones): even classes for white and odd
// classes for black up to k, the classes above k/2 widened by n - k ones,
// then balanced class by class until, seen through participants 0 .. k-1,
// every row beyond the k-out-of-k core has a partner with the same pattern
// in the other matrix. The construction is deterministic: the same k and n
// always give the same matrices, row for row.
#ifndef TESSELLON_CORE_SCHEME_KAUSN_H
#define TESSELLON_CORE_SCHEME_KAUSN_H

#include <cstdint>
#include <vector>

#include "core/scheme/vcryptscheme.h"

class KausN : public VCryptScheme {
 public:
  // Builds the basis at once. REQUIRES: 2 <= k <= n <= 24 (the dialog and
  // the command line allow up to 20).
  KausN(std::uint32_t k, std::uint32_t n);
  ~KausN() override = default;

  // The construction for k of n, which these classes carry out.
  static SchemeConstruction constructionFor(std::uint32_t k, std::uint32_t n);

  // Moves v to the next vector of the same weight in first-ones order (the
  // positions of the ones, read as an ascending tuple, increase
  // lexicographically). False when v was the last one; v is then left
  // partly cleared.
  static bool nextCombination(Matrix::Row& v);
  // Adds 1 to r read as a binary number with cell 0 least significant and
  // sets `ones` to the number of ones afterwards. False when the carry ran
  // off the end (r was all ones and is now all zeros).
  static bool nextBinary(Matrix::Row& r, std::uint32_t& ones);
  // True if a and b agree on every cell up to the shorter length.
  static bool prefixMatches(const Matrix::Row& a, const Matrix::Row& b);

 protected:
  void buildBasis() override;
  std::vector<std::vector<std::uint32_t>> qualifiedGroups() const override;
  SchemeConstruction construction() const override;

 private:
  class Construction;

  const std::uint32_t threshold;
};

#endif  // TESSELLON_CORE_SCHEME_KAUSN_H

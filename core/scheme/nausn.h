// SPDX-License-Identifier: GPL-3.0-or-later
// NausN: the n-out-of-n scheme. All n participants must stack their shares;
// any smaller group sees nothing.
//
// White basis: every 0/1 vector of length n with an even number of ones;
// black basis: every one with an odd number; each in increasing numeric
// order (bit i = participant i). Both have 2^(n-1) rows.
#ifndef TESSELLON_CORE_SCHEME_NAUSN_H
#define TESSELLON_CORE_SCHEME_NAUSN_H

#include "core/scheme/vcryptscheme.h"

class NausN : public VCryptScheme {
 public:
  // Builds the basis at once. REQUIRES: 1 <= n <= 31.
  explicit NausN(std::uint32_t n);
  ~NausN() override;

  // The construction for n participants. Shares the size of the secret
  // draw a uniform row of even (white) or odd (black) weight: n - 1 random
  // bits and the parity bit that makes the weight right.
  static SchemeConstruction constructionFor(std::uint32_t n);

 protected:
  void buildBasis() override;
  std::vector<std::vector<std::uint32_t>> qualifiedGroups() const override;
  SchemeConstruction construction() const override;
};

#endif  // TESSELLON_CORE_SCHEME_NAUSN_H

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/nausn.h"

#include <bit>
#include <cmath>

#include "core/base/largevector.h"
#include "core/base/randomsource.h"

NausN::NausN(std::uint32_t n) : VCryptScheme(n) { buildMasksNow(); }

NausN::~NausN() {
  blackBasis.reset();
  whiteBasis.reset();
}

SchemeConstruction NausN::constructionFor(std::uint32_t n) {
  SchemeConstruction made;
  made.participants = n;
  made.scheme = SchemeParameters::kOfK(static_cast<int>(n));
  made.build = [n](MaskRows& white, MaskRows& black, const std::function<bool()>& stillGoing) {
    // Every counter value once, bit i = participant i: the odd ones black,
    // the even ones white, each in increasing order.
    const std::uint64_t values = std::uint64_t{1} << n;
    white.clear();
    black.clear();
    reserveLarge(white, values / 2);
    reserveLarge(black, values / 2);
    for (std::uint64_t counter = 0; counter < values; ++counter) {
      ((std::popcount(counter) & 1) != 0 ? black : white).push_back(counter);
      if ((counter & 0xFFFF) == 0xFFFF && stillGoing && !stillGoing()) return false;
    }
    return true;
  };
  std::vector<std::uint32_t> everyone(n);
  for (std::uint32_t i = 0; i < n; ++i) everyone[i] = i;
  made.qualifiedGroups = {everyone};
  made.directRow = [free = n - 1](bool black, RandomSource& source) {
    const std::uint64_t bits = free == 0 ? 0 : source.below(std::uint32_t{1} << free);
    const std::uint64_t parity =
        (static_cast<std::uint64_t>(std::popcount(bits)) & 1u) ^ (black ? 1u : 0u);
    return bits | (parity << free);
  };
  // All n stack black unless the row is all white, which only a white
  // pixel's even rows can be: one of 2^(n-1).
  made.directChances = {1.0 - std::ldexp(1.0, -static_cast<int>(n - 1)), 1.0};
  return made;
}

SchemeConstruction NausN::construction() const { return constructionFor(participants); }

void NausN::buildBasis() { buildFrom(construction()); }

std::vector<std::vector<std::uint32_t>> NausN::qualifiedGroups() const {
  return construction().qualifiedGroups;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Small bases at the best contrast k out of n allows.
//
// Taking every column of the best weight classes reaches the best
// contrast with bases of hundreds of sub-pixels. Far smaller bases reach
// the same contrast: for 2 out of n the black basis is the incidence of a
// balanced design (every participant black in r sub-pixels, every two
// together in lambda) and the white basis stacks r black sub-pixels for
// everyone, so every pair sees (r - lambda) / m. The designs are built
// here from finite fields (quadratic residues) and from GF(2)^a; for other
// (k, n) bases found once by an integer program are kept as data. Every
// basis is checked exactly when it is made, before anything is shared
// with it.
#ifndef TESSELLON_CORE_SCHEME_DESIGNS_H
#define TESSELLON_CORE_SCHEME_DESIGNS_H

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/outcome.h"

// Calls `visit` with every set of `size` of n participants (n <= 64), as
// masks in increasing order, until it answers false; false then.
template <typename Visit>
bool forEachGroup(std::uint32_t n, std::uint32_t size, Visit visit) {
  if (size == 0 || size > n) return true;
  std::uint64_t set = (~std::uint64_t{0}) >> (64 - size);
  for (;;) {
    if (!visit(set)) return false;
    const std::uint64_t lowest = set & (0 - set);
    const std::uint64_t ripple = set + lowest;
    if (ripple == 0) return true;
    set = (((ripple ^ set) >> 2) / lowest) | ripple;
    if (n < 64 && set >= (std::uint64_t{1} << n)) return true;
  }
}

struct SmallBasis {
  std::vector<std::uint64_t> white;  // a sub-pixel each: bit i for participant i black
  std::vector<std::uint64_t> black;
  QString construction;  // "Hadamard design", "Paley design", "integer program"
  // No basis with fewer sub-pixels reaches this contrast: the contrast's
  // denominator is the expansion, or the integer program proved it.
  bool proven = false;
};

// The exact best contrast k out of n allows, as numerator / denominator in
// lowest terms; what a basis is checked against.
struct ExactContrast {
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
};

// Outcome Done when `basis` is a k-out-of-n scheme at `contrast`: white
// and black have the same number of sub-pixels; every k - 1 participants
// see the same columns (as a multiset) in both, so that no group short of
// k learns anything; every group of k or more sees at least `contrast`,
// and some group of k exactly that. Refused, with the first breach, when
// not.
Outcome checkSmallBasis(std::uint32_t k, std::uint32_t n, const SmallBasis& basis,
                        ExactContrast contrast);

// The 2-out-of-n basis from a design, for 2 <= n <= 20; none outside.
// Not checked (smallOptimalBasis checks what it hands on).
std::optional<SmallBasis> designBasis(std::uint32_t n);

// One entry of the kept data, as the search writes it:
//   "k n proven m | white mask*count ... | black mask*count ..."
// masks in hexadecimal. None when the text is damaged, and for the other
// kind of entry, "k n 1 m | least": the search proved that no basis of
// fewer than m sub-pixels reaches the best contrast, and found none
// smaller than the weight classes' m.
std::optional<SmallBasis> parseBasisEntry(const char* text, std::uint32_t* k, std::uint32_t* n);

// The kept entries, ending in a null.
const char* const* keptBases();

// The same entry written back.
QString basisEntryText(std::uint32_t k, std::uint32_t n, const SmallBasis& basis);

// True when the kept data proves that no basis of fewer than m sub-pixels
// reaches the best contrast of k of n.
bool provenLeast(std::uint32_t k, std::uint32_t n, std::uint64_t m);

// The smallest basis known for k of n at `contrast` (the best), checked,
// when it has no more than `weightClasses` sub-pixels (0: no bound); none
// otherwise.
// `refusal`, when given, receives why a basis that exists was not used
// (it failed its check).
std::optional<SmallBasis> smallOptimalBasis(std::uint32_t k, std::uint32_t n,
                                            ExactContrast contrast, std::uint64_t weightClasses,
                                            Outcome* refusal = nullptr);

#endif  // TESSELLON_CORE_SCHEME_DESIGNS_H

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
#ifndef TESSELLON_CORE_OPTIMALTHRESHOLD_H
#define TESSELLON_CORE_OPTIMALTHRESHOLD_H

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/outcome.h"
#include "core/vcryptscheme.h"

// An exact fraction, as the decimal strings of its numerator and
// denominator (lowest terms, denominator positive).
struct Fraction {
  std::string numerator = "0";
  std::string denominator = "1";
  QString text() const;  // "3/200", or "1" and "0"
  double value() const;
};

// The optimum of the linear program for k out of n.
struct ThresholdOptimum {
  // Refused, with why, until the program is solved and checked.
  Outcome outcome = Outcome::refused(QStringLiteral("not solved"));
  bool solved() const { return outcome.ok(); }
  std::vector<Fraction> white;  // p_0 .. p_n
  std::vector<Fraction> black;  // q_0 .. q_n
  Fraction contrast;            // of k participants
  // Sub-pixels of the smallest expanded basis that realises white and
  // black with whole weight classes (0 when it would not fit 64 bits).
  std::uint64_t expansion = 0;
};

// Solves and checks the program. REQUIRES: 2 <= k <= n <= 64.
ThresholdOptimum solveOptimalThreshold(std::uint32_t k, std::uint32_t n);

// The basis expanded best-contrast shares of k of n are made with.
struct OptimalBasisFacts {
  std::uint64_t expansion = 0;  // sub-pixels a secret pixel; 0: more than 2^64
  // "Hadamard design", "Paley design", "integer program" or "weight classes"
  QString construction;
  bool proven = false;  // no basis of fewer sub-pixels reaches the contrast
};

// True when p and q (chances of row weights 0 .. n, as fractions) are a
// k-out-of-n scheme: distributions, every k - 1 participants see the same
// on both colours, and every larger group sees at least the contrast of k.
// Checked in exact arithmetic; `contrast` receives that of k.
bool checkThresholdScheme(std::uint32_t k, std::uint32_t n, const std::vector<Fraction>& white,
                          const std::vector<Fraction>& black, Fraction* contrast);

class OptimalThreshold : public VCryptScheme {
 public:
  // Expanded shares with more sub-pixels than this per secret pixel (a 32
  // x 32 block) are refused: they would no longer print as meant.
  static constexpr std::uint64_t kMaxExpansion = 1024;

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
  // program's optimum for k of n) makes it.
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

#endif  // TESSELLON_CORE_OPTIMALTHRESHOLD_H

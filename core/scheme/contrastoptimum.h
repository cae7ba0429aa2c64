// SPDX-License-Identifier: GPL-3.0-or-later
// The best contrast k out of n allows, as facts: the exact optimum of the
// linear program and what the best-contrast scheme builds from it. The
// faces and the benchmark state these facts (info --optimal, the figures)
// without building a scheme; the scheme itself is OptimalThreshold.
#ifndef TESSELLON_CORE_SCHEME_CONTRASTOPTIMUM_H
#define TESSELLON_CORE_SCHEME_CONTRASTOPTIMUM_H

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/outcome.h"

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

// Expanded best-contrast shares with more sub-pixels than this per secret
// pixel (a 32 x 32 block) are refused: they would no longer print as meant.
inline constexpr std::uint64_t kMaxOptimalExpansion = 1024;

// What the best-contrast scheme builds for expanded shares of k of n, as
// `best` (the program's optimum for k of n) makes it.
OptimalBasisFacts optimalBasisFacts(std::uint32_t k, std::uint32_t n, const ThresholdOptimum& best);

#endif  // TESSELLON_CORE_SCHEME_CONTRASTOPTIMUM_H

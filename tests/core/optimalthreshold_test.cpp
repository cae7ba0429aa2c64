// SPDX-License-Identifier: GPL-3.0-or-later
// The best-contrast k out of n: the exact optimum, its check, and shares
// made from it.
#include "core/optimalthreshold.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>

#include "testsupport.h"

namespace {

std::string fraction(std::uint64_t num, std::uint64_t den) {
  const std::uint64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

TEST(OptimalThresholdTest, OptimumMatchesTheKnownValues) {
  struct Case {
    std::uint32_t k;
    std::uint32_t n;
    std::string contrast;
  };
  std::vector<Case> cases = {{3, 5, "1/8"}, {4, 6, "1/18"}, {5, 9, "3/200"}, {2, 4, "1/3"}};
  for (std::uint32_t n = 2; n <= 20; ++n)  // floor(n/2) ceil(n/2) / (n (n - 1))
    cases.push_back(
        {2, n, fraction(std::uint64_t{n / 2} * ((n + 1) / 2), std::uint64_t{n} * (n - 1))});
  for (std::uint32_t k = 2; k <= 20; ++k)
    cases.push_back({k, k, fraction(1, std::uint64_t{1} << (k - 1))});
  for (const Case& c : cases) {
    const ThresholdOptimum best = solveOptimalThreshold(c.k, c.n);
    ASSERT_TRUE(best.solved) << c.k << " of " << c.n << ": " << best.problem.toStdString();
    EXPECT_EQ(best.contrast.text().toStdString(), c.contrast) << c.k << " of " << c.n;
  }
}

TEST(OptimalThresholdTest, EveryKOfNUpToTwentyIsSolvedAndChecked) {
  for (std::uint32_t n = 2; n <= 20; ++n) {
    for (std::uint32_t k = 2; k <= n; ++k) {
      const ThresholdOptimum best = solveOptimalThreshold(k, n);
      ASSERT_TRUE(best.solved) << k << " of " << n;
      Fraction again;
      EXPECT_TRUE(checkThresholdScheme(k, n, best.white, best.black, &again));
      EXPECT_EQ(again.text(), best.contrast.text());
    }
  }
}

TEST(OptimalThresholdTest, TheExactCheckRejectsPerturbedSchemes) {
  const ThresholdOptimum best = solveOptimalThreshold(3, 5);
  ASSERT_TRUE(best.solved);
  // Moving a millionth of white mass to another weight breaks secrecy (or
  // contrast); scaling breaks the distribution; a negative chance is none.
  for (std::uint32_t j = 0; j < 5; ++j) {
    std::vector<Fraction> white = best.white;
    const double moved = white[j].value();
    if (moved == 0) continue;
    white[j] = Fraction{std::to_string(static_cast<long long>(moved * 1e6) - 1), "1000000"};
    white[j + 1] =
        Fraction{std::to_string(static_cast<long long>(white[j + 1].value() * 1e6) + 1), "1000000"};
    EXPECT_FALSE(checkThresholdScheme(3, 5, white, best.black, nullptr)) << "weight " << j;
  }
  std::vector<Fraction> doubled = best.black;
  for (Fraction& f : doubled) f.denominator = f.denominator + "0";
  EXPECT_FALSE(checkThresholdScheme(3, 5, best.white, doubled, nullptr));
  std::vector<Fraction> negative = best.white;
  negative[0] = Fraction{"-1", "2"};
  EXPECT_FALSE(checkThresholdScheme(3, 5, negative, best.black, nullptr));
  EXPECT_TRUE(checkThresholdScheme(3, 5, best.white, best.black, nullptr));
}

// Expanded: every group of k or more stacks exactly contrast * m more black
// sub-pixels for black than for white; every group of fewer sees the same
// row patterns for both colours.
TEST(OptimalThresholdTest, ExpandedBasisHasTheContrastExactly) {
  for (const auto& [k, n] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {2, 3}, {2, 4}, {3, 4}, {3, 5}, {4, 6}, {2, 6}}) {
    OptimalThreshold scheme(k, n);
    const SharePlan plan = scheme.plan(false);
    ASSERT_TRUE(plan.withinBudget) << plan.refusal.toStdString();
    EXPECT_EQ(plan.expansion, scheme.optimum().expansion) << k << " of " << n;
    EXPECT_DOUBLE_EQ(plan.relativeContrast, scheme.optimum().contrast.value());
    const Matrix* white = nullptr;
    const Matrix* black = nullptr;
    ASSERT_EQ(scheme.getBasisMatrices(white, black), 1);
    const std::uint32_t m = white->rows();
    for (std::uint32_t group = 1; group < (1u << n); ++group) {
      std::map<std::uint32_t, int> whitePatterns;
      std::map<std::uint32_t, int> blackPatterns;
      int whiteBlack = 0;
      int blackBlack = 0;
      for (std::uint32_t r = 0; r < m; ++r) {
        std::uint32_t wp = 0;
        std::uint32_t bp = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
          if (!((group >> i) & 1u)) continue;
          std::int32_t v = 0;
          white->get(r, i, v);
          wp |= static_cast<std::uint32_t>(v == 1) << i;
          black->get(r, i, v);
          bp |= static_cast<std::uint32_t>(v == 1) << i;
        }
        ++whitePatterns[wp];
        ++blackPatterns[bp];
        whiteBlack += wp != 0;
        blackBlack += bp != 0;
      }
      if (static_cast<std::uint32_t>(std::popcount(group)) < k) {
        EXPECT_EQ(whitePatterns, blackPatterns) << k << " of " << n << ", group " << group;
      } else {
        EXPECT_GE(static_cast<double>(blackBlack - whiteBlack) / m + 1e-12, plan.relativeContrast)
            << k << " of " << n << ", group " << group;
      }
    }
  }
}

TEST(OptimalThresholdTest, LargeExpansionsAreRefusedWithTheWayOut) {
  OptimalThreshold scheme(2, 20);
  const SharePlan plan = scheme.plan(false, QSize(10, 10));
  EXPECT_FALSE(plan.withinBudget);
  EXPECT_TRUE(plan.refusal.contains("184756 sub-pixels")) << plan.refusal.toStdString();
  // The way out is data; the sentence names no face's control.
  EXPECT_TRUE(plan.suggestSizeOfSecret);
  EXPECT_TRUE(plan.refusal.contains("share the size of the secret instead"));
  EXPECT_FALSE(plan.refusal.contains("--"));
  scheme.setLayout(ShareLayout::SizeInvariant);
  const SharePlan invariant = scheme.plan(false, QSize(10, 10));
  EXPECT_TRUE(invariant.withinBudget) << invariant.refusal.toStdString();
  EXPECT_NEAR(invariant.relativeContrast, 5.0 / 19, 1e-12);
}

}  // namespace

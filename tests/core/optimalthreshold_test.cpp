// SPDX-License-Identifier: GPL-3.0-or-later
// The best-contrast k out of n: the exact optimum, its check, and shares
// made from it.
#include "core/scheme/optimalthreshold.h"

#include <gmpxx.h>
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
    ASSERT_TRUE(best.solved()) << c.k << " of " << c.n << ": " << best.outcome.reason.toStdString();
    EXPECT_EQ(best.contrast.text().toStdString(), c.contrast) << c.k << " of " << c.n;
  }
}

// The best contrast of k out of n computed here, independently of the
// product: the program written out from its definition and solved by a
// plain two-phase simplex in exact rationals with Bland's rule (which
// cannot cycle). Variables p_j, q_j: the chances of a white and of a black
// pixel's row having j black sub-pixels (rows of one weight equally
// likely); t the contrast. Any k - 1 participants see each pattern as
// often for both colours; k of them see all-white t more often for white;
// larger groups at least t.
mpq_class literalOptimum(int k, int n) {
  auto choose = [](int a, int b) {
    mpz_class r;
    if (b < 0 || b > a) return mpz_class(0);
    mpz_bin_uiui(r.get_mpz_t(), static_cast<unsigned long>(a), static_cast<unsigned long>(b));
    return r;
  };
  // Chance that s given participants show a given pattern with i blacks in
  // a uniform row of weight j.
  auto seen = [&](int s, int i, int j) {
    mpq_class q(choose(n - s, j - i), choose(n, j));
    q.canonicalize();
    return q;
  };
  const int pq = 2 * (n + 1);
  const int t = pq;            // column of t
  const int surplus = pq + 1;  // one per group larger than k
  const int structural = surplus + (n - k);
  std::vector<std::vector<mpq_class>> rows;
  std::vector<mpq_class> rhs;
  auto row = [&] {
    rows.emplace_back(static_cast<std::size_t>(structural), mpq_class(0));
    return &rows.back();
  };
  auto* white = row();
  for (int j = 0; j <= n; ++j) (*white)[j] = 1;
  rhs.push_back(1);
  auto* black = row();
  for (int j = 0; j <= n; ++j) (*black)[n + 1 + j] = 1;
  rhs.push_back(1);
  for (int i = 0; i <= k - 1; ++i) {
    auto* r = row();
    for (int j = 0; j <= n; ++j) {
      (*r)[j] = seen(k - 1, i, j);
      (*r)[n + 1 + j] = -seen(k - 1, i, j);
    }
    rhs.push_back(0);
  }
  for (int size = k; size <= n; ++size) {
    auto* r = row();
    for (int j = 0; j <= n; ++j) {
      (*r)[j] = seen(size, 0, j);
      (*r)[n + 1 + j] = -seen(size, 0, j);
    }
    (*r)[t] = -1;
    if (size > k) (*r)[surplus + size - k - 1] = -1;  // ... - s = 0, s >= 0
    rhs.push_back(0);
  }
  // Phase one: an artificial per row (every right side is >= 0).
  const std::size_t m = rows.size();
  const int width = structural + static_cast<int>(m);
  std::vector<std::vector<mpq_class>> tab(m, std::vector<mpq_class>(width + 1, 0));
  std::vector<int> basis(m);
  for (std::size_t r = 0; r < m; ++r) {
    for (int c = 0; c < structural; ++c) tab[r][c] = rows[r][c];
    tab[r][structural + r] = 1;
    tab[r][width] = rhs[r];
    basis[r] = structural + static_cast<int>(r);
  }
  // Maximises sum cost_c x_c over the columns allowed; false if unbounded.
  auto simplex = [&](const std::vector<mpq_class>& cost, int allowed) {
    for (;;) {
      int enter = -1;
      for (int c = 0; c < allowed && enter < 0; ++c) {
        mpq_class reduced = cost[c];
        for (std::size_t r = 0; r < m; ++r) reduced -= cost[basis[r]] * tab[r][c];
        if (reduced > 0) enter = c;
      }
      if (enter < 0) return true;
      int leave = -1;
      mpq_class best;
      for (std::size_t r = 0; r < m; ++r) {
        if (tab[r][enter] <= 0) continue;
        const mpq_class ratio = tab[r][width] / tab[r][enter];
        if (leave < 0 || ratio < best || (ratio == best && basis[r] < basis[leave])) {
          leave = static_cast<int>(r);
          best = ratio;
        }
      }
      if (leave < 0) return false;
      const mpq_class pivot = tab[leave][enter];
      for (mpq_class& v : tab[leave]) v /= pivot;
      for (std::size_t r = 0; r < m; ++r) {
        if (static_cast<int>(r) == leave || tab[r][enter] == 0) continue;
        const mpq_class factor = tab[r][enter];
        for (int c = 0; c <= width; ++c) tab[r][c] -= factor * tab[leave][c];
      }
      basis[leave] = enter;
    }
  };
  std::vector<mpq_class> phaseOne(width, 0);
  for (std::size_t r = 0; r < m; ++r) phaseOne[structural + r] = -1;
  simplex(phaseOne, width);
  // Artificials still basic at zero are degenerate; pivot them out where
  // a structural column can take their place.
  for (std::size_t r = 0; r < m; ++r) {
    if (basis[r] < structural) continue;
    EXPECT_EQ(tab[r][width], 0) << "infeasible " << k << " of " << n;
    for (int c = 0; c < structural; ++c) {
      if (tab[r][c] == 0) continue;
      const mpq_class pivot = tab[r][c];
      for (mpq_class& v : tab[r]) v /= pivot;
      for (std::size_t o = 0; o < m; ++o) {
        if (o == r || tab[o][c] == 0) continue;
        const mpq_class factor = tab[o][c];
        for (int col = 0; col <= width; ++col) tab[o][col] -= factor * tab[r][col];
      }
      basis[r] = c;
      break;
    }
  }
  std::vector<mpq_class> phaseTwo(width, 0);
  phaseTwo[t] = 1;
  EXPECT_TRUE(simplex(phaseTwo, structural));
  for (std::size_t r = 0; r < m; ++r)
    if (basis[r] == t) return tab[r][width];
  return 0;
}

TEST(OptimalThresholdTest, OptimaEqualAnIndependentExactSolution) {
  // Among them (15,18), (15,20) and (18,20), where a floating-point basis
  // stops short of the optimum.
  for (int n = 2; n <= 20; ++n) {
    for (int k = 2; k <= n; ++k) {
      const ThresholdOptimum best =
          solveOptimalThreshold(static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(n));
      ASSERT_TRUE(best.solved()) << k << " of " << n << ": " << best.outcome.reason.toStdString();
      EXPECT_EQ(best.contrast.text().toStdString(), literalOptimum(k, n).get_str())
          << k << " of " << n;
    }
  }
  EXPECT_EQ(solveOptimalThreshold(15, 18).contrast.text(), "1/222768");
  EXPECT_EQ(solveOptimalThreshold(15, 20).contrast.text(), "1/551361");
  EXPECT_EQ(solveOptimalThreshold(18, 20).contrast.text(), "1/1135536");
}

TEST(OptimalThresholdTest, EveryKOfNUpToTwentyIsSolvedAndChecked) {
  for (std::uint32_t n = 2; n <= 20; ++n) {
    for (std::uint32_t k = 2; k <= n; ++k) {
      const ThresholdOptimum best = solveOptimalThreshold(k, n);
      ASSERT_TRUE(best.solved()) << k << " of " << n;
      Fraction again;
      EXPECT_TRUE(checkThresholdScheme(k, n, best.white, best.black, &again));
      EXPECT_EQ(again.text(), best.contrast.text());
    }
  }
}

TEST(OptimalThresholdTest, TheExactCheckRejectsPerturbedSchemes) {
  const ThresholdOptimum best = solveOptimalThreshold(3, 5);
  ASSERT_TRUE(best.solved());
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
           {2, 3}, {2, 4}, {3, 4}, {3, 5}, {4, 6}, {2, 6}, {2, 7}, {3, 6}}) {
    OptimalThreshold scheme(k, n);
    const SharePlan plan = scheme.plan(false);
    ASSERT_TRUE(plan.withinBudget()) << plan.outcome.reason.toStdString();
    EXPECT_EQ(plan.expansion, OptimalThreshold::basisFacts(k, n, scheme.optimum()).expansion)
        << k << " of " << n;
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
  // 3 of 20 has no basis smaller than its weight classes, 23256 sub-pixels.
  OptimalThreshold scheme(3, 20);
  const SharePlan plan = scheme.plan(false, QSize(10, 10));
  EXPECT_FALSE(plan.withinBudget());
  EXPECT_TRUE(plan.outcome.reason.contains("23256 sub-pixels"))
      << plan.outcome.reason.toStdString();
  // The way out is data; the sentence names no face's control.
  EXPECT_TRUE(plan.outcome.suggestion.sizeOfSecret);
  EXPECT_TRUE(plan.outcome.reason.contains("share the size of the secret instead"));
  EXPECT_FALSE(plan.outcome.reason.contains("--"));
  scheme.setLayout(ShareLayout::SizeInvariant);
  const SharePlan invariant = scheme.plan(false, QSize(10, 10));
  EXPECT_TRUE(invariant.withinBudget()) << invariant.outcome.reason.toStdString();
  EXPECT_NEAR(invariant.relativeContrast, 25.0 / 342, 1e-12);
  // 2 of 20 is no longer refused: a design of 38 sub-pixels.
  OptimalThreshold twenty(2, 20);
  const SharePlan design = twenty.plan(false, QSize(10, 10));
  EXPECT_TRUE(design.withinBudget()) << design.outcome.reason.toStdString();
  EXPECT_EQ(design.expansion, 38u);
  EXPECT_NEAR(design.relativeContrast, 5.0 / 19, 1e-12);
}

}  // namespace

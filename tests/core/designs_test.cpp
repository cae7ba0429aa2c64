// SPDX-License-Identifier: GPL-3.0-or-later
// Small bases at the best contrast: the 2-out-of-n designs and the kept
// bases against the program's optimum, counted here pair by pair and group
// by group, and what the factory, the descriptions and the plan make of
// them.
#include "core/scheme/designs.h"

#include <gtest/gtest.h>

#include <numeric>

#include "core/files/sharedescription.h"
#include "core/scheme/optimalthreshold.h"
#include "core/scheme/schemefactory.h"
#include "tests/support/matchers.h"

namespace {

ExactContrast bestContrast(std::uint32_t k, std::uint32_t n) {
  const ThresholdOptimum best = solveOptimalThreshold(k, n);
  EXPECT_TRUE(best.solved());
  return {std::stoll(best.contrast.numerator), std::stoll(best.contrast.denominator)};
}

std::int64_t stackedBlack(const std::vector<std::uint64_t>& rows, std::uint64_t group) {
  return std::count_if(rows.begin(), rows.end(), [group](std::uint64_t r) { return r & group; });
}

TEST(DesignsTest, TwoOutOfNReachesTheBestContrastInFewSubPixels) {
  // n -> sub-pixels: n for n = 3 mod 4, 2n for 1 mod 4, 2(n - 1) for even n.
  const std::uint32_t expansion[21] = {0,  0,  2,  3,  6,  10, 10, 7,  14, 18, 18,
                                       11, 22, 26, 26, 15, 30, 34, 34, 19, 38};
  for (std::uint32_t n = 2; n <= 20; ++n) {
    SCOPED_TRACE(testing::Message() << "2 of " << n);
    const std::optional<SmallBasis> basis = designBasis(n);
    ASSERT_TRUE(basis);
    const auto m = static_cast<std::int64_t>(basis->white.size());
    EXPECT_EQ(m, expansion[n]);
    ASSERT_EQ(basis->black.size(), basis->white.size());
    // floor(n/2) ceil(n/2) / (n (n - 1)), the program's optimum.
    const std::int64_t top = (n / 2) * ((n + 1) / 2);
    const std::int64_t bottom = static_cast<std::int64_t>(n) * (n - 1);
    const std::int64_t common = std::gcd(top, bottom);
    const ExactContrast formula{top / common, bottom / common};
    const ExactContrast best = bestContrast(2, n);
    EXPECT_EQ(best.numerator, formula.numerator);
    EXPECT_EQ(best.denominator, formula.denominator);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint64_t one = std::uint64_t{1} << i;
      // One share alone: as many black sub-pixels on either colour.
      EXPECT_EQ(stackedBlack(basis->white, one), stackedBlack(basis->black, one)) << i;
      for (std::uint32_t j = i + 1; j < n; ++j) {
        const std::uint64_t pair = one | (std::uint64_t{1} << j);
        const std::int64_t seen =
            stackedBlack(basis->black, pair) - stackedBlack(basis->white, pair);
        EXPECT_EQ(seen * formula.denominator, formula.numerator * m) << i << "," << j;
      }
    }
    EXPECT_TRUE(checkSmallBasis(2, n, *basis, formula).ok());
  }
  EXPECT_FALSE(designBasis(21));
}

TEST(DesignsTest, KeptBasesHoldAndADamagedOneIsRefused) {
  int kept = 0;
  for (const char* const* entry = keptBases(); *entry; ++entry) {
    SCOPED_TRACE(*entry);
    std::uint32_t k = 0;
    std::uint32_t n = 0;
    if (QByteArray(*entry).endsWith("| least")) {
      // A proof only: what the program reports as the least.
      const QStringList words = QString::fromLatin1(*entry).split(QLatin1Char(' '));
      k = words[0].toUInt();
      n = words[1].toUInt();
      const OptimalBasisFacts facts =
          OptimalThreshold::basisFacts(k, n, solveOptimalThreshold(k, n));
      EXPECT_EQ(facts.expansion, words[3].toULongLong());
      EXPECT_TRUE(facts.proven);
      continue;
    }
    ++kept;
    const std::optional<SmallBasis> basis = parseBasisEntry(*entry, &k, &n);
    ASSERT_TRUE(basis);
    EXPECT_EQ(basisEntryText(k, n, *basis), QString::fromLatin1(*entry));
    const ExactContrast best = bestContrast(k, n);
    ASSERT_TRUE(checkSmallBasis(k, n, *basis, best).ok())
        << checkSmallBasis(k, n, *basis, best).reason.toStdString();
    // Every group of k: at least the contrast; every k - 1: blind.
    // One black sub-pixel moved to another participant breaks one or the
    // other.
    SmallBasis moved = *basis;
    const auto at = static_cast<std::size_t>(
        std::find_if(moved.black.begin(), moved.black.end(),
                     [](std::uint64_t r) { return r != 0 && (r & 1u) == 0; }) -
        moved.black.begin());
    if (at < moved.black.size()) {
      moved.black[at] ^= 1u;
      EXPECT_FALSE(checkSmallBasis(k, n, moved, best).ok());
    }
    SmallBasis shorter = *basis;
    shorter.white.pop_back();
    EXPECT_FALSE(checkSmallBasis(k, n, shorter, best).ok());
    // Damaged text: a count that is not a number, a count too many.
    QString text = QString::fromLatin1(*entry);
    EXPECT_FALSE(parseBasisEntry(
        text.replace(QLatin1String("*1 "), QLatin1String("*x ")).toLatin1(), &k, &n));
    const QByteArray more =
        QString::fromLatin1(*entry).replace(QLatin1String("*1 "), QLatin1String("*2 ")).toLatin1();
    EXPECT_FALSE(parseBasisEntry(more.constData(), &k, &n));
  }
  EXPECT_GT(kept, 0);
}

TEST(DesignsTest, BestContrastSharesUseTheSmallBasisAndOlderSharesTheirOwn) {
  struct Case {
    int k;
    int n;
    std::uint32_t small;          // sub-pixels of the small basis
    std::uint32_t weightClasses;  // of every column of the best classes
  };
  const Case cases[] = {{2, 7, 7, 35}, {2, 12, 22, 924}, {3, 6, 10, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.k << " of " << c.n);
    SchemeParameters asked = SchemeParameters::kOfN(c.k, c.n, true);
    const BasisResult small = buildBasis(asked, ShareLayout::Expanded);
    ASSERT_DONE(small.outcome);
    EXPECT_EQ(small.basis->expansion(), c.small);
    EXPECT_NEAR(small.basis->contrast, solveOptimalThreshold(c.k, c.n).contrast.value(), 1e-12);
    // The shares say which basis made them, and recovery rebuilds it.
    const ShareDescription made = ShareDescription::of(small.basis->scheme);
    EXPECT_EQ(made.construction, "optimal-small");
    EXPECT_EQ(buildBasis(SchemeParameters::of(made), ShareLayout::Expanded).basis->white,
              small.basis->white);
    ShareDescription older = made;
    older.construction = QStringLiteral("optimal");
    asked.weightClasses = true;
    EXPECT_EQ(SchemeParameters::of(older), asked);
    const BasisResult whole = buildBasis(asked, ShareLayout::Expanded);
    ASSERT_DONE(whole.outcome);
    EXPECT_EQ(whole.basis->expansion(), c.weightClasses);
    EXPECT_NEAR(whole.basis->contrast, small.basis->contrast, 1e-12);
  }
}

}  // namespace

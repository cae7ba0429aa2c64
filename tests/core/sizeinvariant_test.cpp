// SPDX-License-Identifier: GPL-3.0-or-later
// Shares whose pixels are dark only on average (the size of the secret,
// and square blocks that take some of the basis rows): sizes, and the
// statistics that make them secret and readable. Seeded sources keep every
// figure reproducible.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <map>
#include <random>

#include "core/scheme/gasvcs.h"
#include "core/scheme/kausn.h"
#include "core/scheme/nausn.h"
#include "core/scheme/optimalthreshold.h"
#include "testsupport.h"

namespace {

// Shares of one request, read back as black (true) per pixel.
struct Shared {
  SharePlan plan;
  QImage secret;
  std::vector<QImage> shares;
  bool black(int share, int x, int y) const {
    return qRed(shares[static_cast<std::size_t>(share)].pixel(x, y)) == 0;
  }
  int cells() const { return static_cast<int>(plan.blockWidth * plan.blockHeight); }
  // Cell c of the block of secret pixel (x, y) in `share`.
  bool cell(int share, int x, int y, int c) const {
    const int w = static_cast<int>(plan.blockWidth);
    const int h = static_cast<int>(plan.blockHeight);
    return black(share, x * w + c % w, y * h + c / w);
  }
};

class SizeInvariantTest : public testing::Test {
 protected:
  // A random black-and-white secret of `width` x `height`.
  QString randomSecret(int width, int height, std::uint32_t seed) {
    const QImage picture = noisePicture(QSize(width, height), seed);
    const QString file = dir.filePath("secret.png");
    EXPECT_TRUE(picture.save(file));
    return file;
  }
  Shared share(VCryptScheme& scheme, const QString& secret, RandomSource* source,
               ShareLayout layout = ShareLayout::SizeInvariant, std::uint32_t blockCells = 0) {
    scheme.setLayout(layout);
    scheme.setBlockCells(blockCells);
    scheme.setShareFormat(ShareFormat::Png);
    if (source) scheme.setRandomSource(*source);
    scheme.setSecretFile(secret.toUtf8());
    Shared result;
    result.secret = QImage(secret);
    result.plan = scheme.plan(false, result.secret.size());
    const ShareResult written = scheme.writeShares(false);
    EXPECT_DONE(written);
    for (const QString& f : written.files)
      result.shares.push_back(QImage(f).convertToFormat(QImage::Format_RGB32));
    return result;
  }

  QTemporaryDir dir;
};

// How dark `group` stacks blocks of white and of black secret pixels on
// average (the share of black cells), and how many of each there are.
struct Rates {
  double white = 0;
  double black = 0;
  double whiteCount = 0;
  double blackCount = 0;
  double whiteSquares = 0;  // sums of squared darkness, for the spread
  double blackSquares = 0;
  // Never below 0: blocks of one darkness leave a rounding error either way.
  double spread(double mean, double squares) const {
    return std::sqrt(std::max(0.0, squares - mean * mean));
  }
  double sigma() const {
    const double w = spread(white, whiteSquares);
    const double b = spread(black, blackSquares);
    return std::sqrt(w * w / whiteCount + b * b / blackCount);
  }
};

Rates stackRates(const Shared& s, std::uint64_t group) {
  Rates r;
  for (int y = 0; y < s.secret.height(); ++y) {
    for (int x = 0; x < s.secret.width(); ++x) {
      int stacked = 0;
      for (int c = 0; c < s.cells(); ++c) {
        bool any = false;
        for (int i = 0; i < static_cast<int>(s.shares.size()); ++i)
          if ((group >> i) & 1u) any = any || s.cell(i, x, y, c);
        stacked += any;
      }
      const double darkness = static_cast<double>(stacked) / s.cells();
      if (qRed(s.secret.pixel(x, y)) == 0) {
        r.blackCount += 1;
        r.black += darkness;
        r.blackSquares += darkness * darkness;
      } else {
        r.whiteCount += 1;
        r.white += darkness;
        r.whiteSquares += darkness * darkness;
      }
    }
  }
  r.white /= r.whiteCount;
  r.black /= r.blackCount;
  r.whiteSquares /= r.whiteCount;
  r.blackSquares /= r.blackCount;
  return r;
}

// Chi-square statistic of homogeneity between the group's joint patterns
// (every cell of every member's block) on white and on black pixels, and
// its degrees of freedom.
std::pair<double, int> patternChiSquare(const Shared& s, std::uint64_t group) {
  Homogeneity<std::uint64_t> seen;
  for (int y = 0; y < s.secret.height(); ++y) {
    for (int x = 0; x < s.secret.width(); ++x) {
      std::uint64_t pattern = 0;
      int bit = 0;
      for (int i = 0; i < static_cast<int>(s.shares.size()); ++i) {
        if (!((group >> i) & 1u)) continue;
        for (int c = 0; c < s.cells(); ++c) pattern |= std::uint64_t{s.cell(i, x, y, c)} << bit++;
      }
      seen.add(pattern, qRed(s.secret.pixel(x, y)) == 0);
    }
  }
  return {seen.chiSquare(), seen.degrees()};
}

bool qualifiedIn(const std::vector<std::uint64_t>& qualified, std::uint64_t group) {
  for (std::uint64_t q : qualified)
    if ((q & group) == q) return true;
  return false;
}

// Every group is checked: qualified ones see black pixels darker by at
// least the contrast as written, padding counted (the least favoured one by
// just about that), forbidden ones see the same patterns for both colours.
void checkGroups(const Shared& s, const std::vector<std::uint64_t>& qualified,
                 const std::string& name) {
  const int n = static_cast<int>(s.shares.size());
  ASSERT_GT(n, 0) << name;
  const QSize blocks(static_cast<int>(s.plan.blockWidth), static_cast<int>(s.plan.blockHeight));
  for (const QImage& share : s.shares)
    ASSERT_EQ(share.size(),
              QSize(s.secret.width() * blocks.width(), s.secret.height() * blocks.height()))
        << name;
  double leastDifference = 2;
  double leastSigma = 0;
  for (std::uint64_t group = 1; group < (std::uint64_t{1} << n); ++group) {
    if (qualifiedIn(qualified, group)) {
      const Rates r = stackRates(s, group);
      EXPECT_GE(r.black - r.white, s.plan.writtenContrast - 4 * r.sigma() - 1e-12)
          << name << " group " << group;
      if (r.black - r.white < leastDifference) {
        leastDifference = r.black - r.white;
        leastSigma = r.sigma();
        // What the plan says of one block's spread holds for this group.
        const double spread =
            std::max(r.spread(r.white, r.whiteSquares), r.spread(r.black, r.blackSquares));
        EXPECT_NEAR(spread, s.plan.darknessSpread, 0.05) << name << " group " << group;
      }
    } else {
      const auto [chi, degrees] = patternChiSquare(s, group);
      if (degrees > 0) {
        EXPECT_LT(chi, chiBound(degrees)) << name << " forbidden group " << group;
      }
    }
  }
  EXPECT_NEAR(leastDifference, s.plan.writtenContrast, 4 * leastSigma + 1e-12) << name;
}

std::uint64_t maskOf(std::initializer_list<int> members) {
  std::uint64_t m = 0;
  for (int p : members) m |= std::uint64_t{1} << (p - 1);
  return m;
}

TEST_F(SizeInvariantTest, EverySchemeKeepsForbiddenGroupsBlindAndShowsQualifiedOnes) {
  const QString secret = randomSecret(100, 80, 1);
  const AccessStructure structure = AccessStructure::fromSets({{1, 2}, {2, 3}, {3, 4}});
  struct Case {
    std::string name;
    std::unique_ptr<VCryptScheme> scheme;
    std::vector<std::uint64_t> qualified;
  };
  std::vector<Case> cases;
  cases.push_back({"3 of 3", std::make_unique<NausN>(3), {maskOf({1, 2, 3})}});
  cases.push_back({"2 of 4",
                   std::make_unique<KausN>(2, 4),
                   {maskOf({1, 2}), maskOf({1, 3}), maskOf({1, 4}), maskOf({2, 3}), maskOf({2, 4}),
                    maskOf({3, 4})}});
  cases.push_back({"3 of 4",
                   std::make_unique<KausN>(3, 4),
                   {maskOf({1, 2, 3}), maskOf({1, 2, 4}), maskOf({1, 3, 4}), maskOf({2, 3, 4})}});
  cases.push_back({"best 2 of 4",
                   std::make_unique<OptimalThreshold>(2, 4),
                   {maskOf({1, 2}), maskOf({1, 3}), maskOf({1, 4}), maskOf({2, 3}), maskOf({2, 4}),
                    maskOf({3, 4})}});
  cases.push_back({"best 3 of 5",
                   std::make_unique<OptimalThreshold>(3, 5),
                   {maskOf({1, 2, 3}), maskOf({1, 2, 4}), maskOf({1, 2, 5}), maskOf({1, 3, 4}),
                    maskOf({1, 3, 5}), maskOf({1, 4, 5}), maskOf({2, 3, 4}), maskOf({2, 3, 5}),
                    maskOf({2, 4, 5}), maskOf({3, 4, 5})}});
  cases.push_back({"gas 12/23/34",
                   std::make_unique<GasVCS>(structure),
                   {maskOf({1, 2}), maskOf({2, 3}), maskOf({3, 4})}});
  std::uint32_t seed = 10;
  for (Case& c : cases) {
    SeededSource source(seed++);
    const Shared s = share(*c.scheme, secret, &source);
    EXPECT_EQ(s.plan.layout, ShareLayout::SizeInvariant);
    EXPECT_GT(s.plan.relativeContrast, 0) << c.name;
    checkGroups(s, c.qualified, c.name);
  }
}

// The small best-contrast bases (designs of 10 and 7 sub-pixels), in
// expanded blocks: one share alone shows nothing, every pair the contrast.
TEST_F(SizeInvariantTest, SmallBestContrastBasesKeepOneShareBlind) {
  const QString secret = randomSecret(100, 80, 2);
  for (const std::uint32_t n : {6u, 7u}) {
    OptimalThreshold scheme(2, n);
    std::vector<std::uint64_t> pairs;
    for (std::uint32_t i = 0; i < n; ++i)
      for (std::uint32_t j = i + 1; j < n; ++j)
        pairs.push_back((std::uint64_t{1} << i) | (std::uint64_t{1} << j));
    SeededSource source(30 + n);
    const Shared s = share(scheme, secret, &source, ShareLayout::Expanded);
    const std::string name = "best 2 of " + std::to_string(n);
    EXPECT_EQ(s.plan.expansion, n == 6 ? 10u : 7u) << name;
    checkGroups(s, pairs, name);
  }
}

TEST(SquareBlockTest, HoldsExactlyItsCellsAsCloseToSquareAsTheyAllow) {
  const std::pair<std::uint32_t, BlockShape> cases[] = {
      {1, {1, 1}}, {2, {2, 1}}, {3, {3, 1}},   {4, {2, 2}},    {6, {3, 2}},
      {8, {4, 2}}, {9, {3, 3}}, {17, {17, 1}}, {420, {21, 20}}};
  for (const auto& [cells, shape] : cases) {
    const BlockShape got = squareBlock(cells);
    EXPECT_EQ(got.width, shape.width) << cells;
    EXPECT_EQ(got.height, shape.height) << cells;
  }
}

// Square blocks of b of the m basis rows, for every b: each forbidden
// group's blocks look alike for both colours, every qualified group sees
// the scheme's contrast in the mean (no padding dilutes it), and a block's
// spread is what the plan says.
TEST_F(SizeInvariantTest, SquareBlocksOfAnySizeStaySecretAndShowTheSchemesContrast) {
  const QString secret = randomSecret(120, 100, 2);
  const AccessStructure structure = AccessStructure::fromSets({{1, 2}, {2, 3}, {3, 4}});
  struct Case {
    std::string name;
    std::function<std::unique_ptr<VCryptScheme>()> make;
    std::vector<std::uint64_t> qualified;
    std::vector<std::uint32_t> blockCells;
  };
  const std::vector<Case> cases = {
      {"2 of 3",
       [] { return std::make_unique<KausN>(2, 3); },
       {maskOf({1, 2}), maskOf({1, 3}), maskOf({2, 3})},
       {1, 2, 3}},
      {"3 of 3", [] { return std::make_unique<NausN>(3); }, {maskOf({1, 2, 3})}, {1, 2, 3, 4}},
      {"gas 12/23/34",
       [structure] { return std::make_unique<GasVCS>(structure); },
       {maskOf({1, 2}), maskOf({2, 3}), maskOf({3, 4})},
       {1, 2, 3}},
  };
  std::uint32_t seed = 40;
  for (const Case& c : cases) {
    for (std::uint32_t b : c.blockCells) {
      const std::string name = c.name + ", " + std::to_string(b) + " cells";
      std::unique_ptr<VCryptScheme> scheme = c.make();
      SeededSource source(seed++);
      const Shared s = share(*scheme, secret, &source, ShareLayout::Square, b);
      ASSERT_EQ(s.plan.blockCells, b) << name;
      EXPECT_EQ(s.plan.padding, 0u) << name;
      EXPECT_DOUBLE_EQ(s.plan.writtenContrast, s.plan.relativeContrast) << name;
      EXPECT_EQ(s.plan.darknessSpread == 0, b == s.plan.expansion) << name;
      checkGroups(s, c.qualified, name);
    }
  }
}

TEST_F(SizeInvariantTest, KOfKShortcutMatchesTheMatrixPath) {
  // The shortcut draws n - 1 bits and a parity bit; the matrix path draws
  // a row of the basis itself. Both give the same chances, reported and
  // seen, and a single share is fair noise on both colours.
  const QString secret = randomSecret(120, 100, 2);
  const std::uint64_t everyone = maskOf({1, 2, 3, 4});
  NausN direct(4);
  const Matrix* white = nullptr;
  const Matrix* black = nullptr;
  ASSERT_EQ(direct.getBasisMatrices(white, black), 1);
  GivenScheme matrices(*white, *black);
  SeededSource first(3);
  SeededSource second(4);
  const Shared a = share(direct, secret, &first);
  const Shared b = share(matrices, secret, &second);
  EXPECT_DOUBLE_EQ(a.plan.whiteStacksBlack, b.plan.whiteStacksBlack);
  EXPECT_DOUBLE_EQ(a.plan.blackStacksBlack, 1.0);
  EXPECT_DOUBLE_EQ(a.plan.relativeContrast, 1.0 / 8);
  checkGroups(a, {everyone}, "shortcut");
  checkGroups(b, {everyone}, "matrix");
  const Rates ra = stackRates(a, everyone);
  const Rates rb = stackRates(b, everyone);
  EXPECT_NEAR(ra.white, rb.white, 4 * std::hypot(ra.sigma(), rb.sigma()));
  EXPECT_DOUBLE_EQ(ra.black, 1.0);
  for (int i = 0; i < 4; ++i) {
    const Rates alone = stackRates(a, std::uint64_t{1} << i);
    EXPECT_NEAR(alone.white, 0.5, 4 * std::sqrt(0.25 / alone.whiteCount)) << i;
    EXPECT_NEAR(alone.black, 0.5, 4 * std::sqrt(0.25 / alone.blackCount)) << i;
  }
}

TEST_F(SizeInvariantTest, TwentyParticipantsNeedNoBasisAndTheSystemSourceWorks) {
  const QString secret = randomSecret(300, 200, 3);
  NausN scheme(20);
  const Shared s = share(scheme, secret, nullptr);
  ASSERT_EQ(s.shares.size(), 20u);
  EXPECT_EQ(s.shares[0].size(), QSize(300, 200));
  EXPECT_EQ(s.plan.expansion, 0u) << "no basis built";
  // Every pixel's 20 share bits have odd weight exactly for black pixels.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      int weight = 0;
      for (int i = 0; i < 20; ++i) weight += s.black(i, x, y);
      ASSERT_EQ(weight % 2 == 1, qRed(s.secret.pixel(x, y)) == 0) << x << "," << y;
    }
  }
  for (int i = 0; i < 20; ++i) {
    const Rates alone = stackRates(s, std::uint64_t{1} << i);
    EXPECT_NEAR(alone.white, 0.5, 5 * std::sqrt(0.25 / alone.whiteCount)) << i;
    EXPECT_NEAR(alone.black, 0.5, 5 * std::sqrt(0.25 / alone.blackCount)) << i;
  }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Shares the size of the secret: sizes, and the statistics that make them
// secret and readable. Seeded sources keep every figure reproducible.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <random>

#include "core/gasvcs.h"
#include "core/kausn.h"
#include "core/nausn.h"
#include "core/optimalthreshold.h"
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
};

class SizeInvariantTest : public testing::Test {
 protected:
  // A random black-and-white secret of `width` x `height`.
  QString randomSecret(int width, int height, std::uint32_t seed) {
    QImage picture(width, height, QImage::Format_RGB32);
    std::mt19937 engine(seed);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        picture.setPixel(x, y, engine() % 2 ? 0xFF000000u : 0xFFFFFFFFu);
    const QString file = dir.filePath("secret.png");
    EXPECT_TRUE(picture.save(file));
    return file;
  }
  Shared share(VCryptScheme& scheme, const QString& secret, RandomSource* source) {
    scheme.setLayout(ShareLayout::SizeInvariant);
    scheme.setShareFormat(ShareFormat::Png);
    if (source) scheme.setRandomSource(*source);
    scheme.setSecretFile(secret.toUtf8());
    Shared result;
    result.secret = QImage(secret);
    result.plan = scheme.plan(false, result.secret.size());
    const ShareResult written = scheme.writeShares(false);
    EXPECT_TRUE(written.ok()) << written.reason.toStdString();
    for (const QString& f : written.files)
      result.shares.push_back(QImage(f).convertToFormat(QImage::Format_RGB32));
    return result;
  }

  QTemporaryDir dir;
};

// How often `group` stacks black on white and on black secret pixels, and
// how many pixels of each colour there are.
struct Rates {
  double white = 0;
  double black = 0;
  double whiteCount = 0;
  double blackCount = 0;
  double sigma() const {
    return std::sqrt(white * (1 - white) / whiteCount + black * (1 - black) / blackCount);
  }
};

Rates stackRates(const Shared& s, std::uint64_t group) {
  Rates r;
  for (int y = 0; y < s.secret.height(); ++y) {
    for (int x = 0; x < s.secret.width(); ++x) {
      bool stacked = false;
      for (int i = 0; i < static_cast<int>(s.shares.size()); ++i)
        if ((group >> i) & 1u) stacked = stacked || s.black(i, x, y);
      if (qRed(s.secret.pixel(x, y)) == 0) {
        r.blackCount += 1;
        r.black += stacked;
      } else {
        r.whiteCount += 1;
        r.white += stacked;
      }
    }
  }
  r.white /= r.whiteCount;
  r.black /= r.blackCount;
  return r;
}

// Chi-square statistic of homogeneity between the group's joint patterns
// on white and on black pixels, and its degrees of freedom.
std::pair<double, int> patternChiSquare(const Shared& s, std::uint64_t group) {
  std::map<std::uint64_t, std::array<double, 2>> counts;
  std::array<double, 2> totals{};
  for (int y = 0; y < s.secret.height(); ++y) {
    for (int x = 0; x < s.secret.width(); ++x) {
      std::uint64_t pattern = 0;
      for (int i = 0; i < static_cast<int>(s.shares.size()); ++i)
        if ((group >> i) & 1u) pattern |= std::uint64_t{s.black(i, x, y)} << i;
      const int colour = qRed(s.secret.pixel(x, y)) == 0;
      counts[pattern][static_cast<std::size_t>(colour)] += 1;
      totals[static_cast<std::size_t>(colour)] += 1;
    }
  }
  const double all = totals[0] + totals[1];
  double chi = 0;
  for (const auto& [pattern, c] : counts) {
    const double row = c[0] + c[1];
    for (int colour : {0, 1}) {
      const double expected = row * totals[static_cast<std::size_t>(colour)] / all;
      chi += (c[static_cast<std::size_t>(colour)] - expected) *
             (c[static_cast<std::size_t>(colour)] - expected) / expected;
    }
  }
  return {chi, static_cast<int>(counts.size()) - 1};
}

// A chi-square bound that a sound scheme passes with probability about
// 0.9999 (Wilson-Hilferty, z = 3.72).
double chiBound(int degrees) {
  const double k = degrees;
  const double z = 3.72;
  return k * std::pow(1 - 2 / (9 * k) + z * std::sqrt(2 / (9 * k)), 3);
}

bool qualifiedIn(const std::vector<std::uint64_t>& qualified, std::uint64_t group) {
  for (std::uint64_t q : qualified)
    if ((q & group) == q) return true;
  return false;
}

// Every group is checked: qualified ones see black pixels darker by at
// least the reported contrast (the least favoured one by just about that),
// forbidden ones see the same patterns for both colours.
void checkGroups(const Shared& s, const std::vector<std::uint64_t>& qualified,
                 const std::string& name) {
  const int n = static_cast<int>(s.shares.size());
  ASSERT_GT(n, 0) << name;
  for (const QImage& share : s.shares) ASSERT_EQ(share.size(), s.secret.size()) << name;
  double leastDifference = 2;
  double leastSigma = 0;
  for (std::uint64_t group = 1; group < (std::uint64_t{1} << n); ++group) {
    if (qualifiedIn(qualified, group)) {
      const Rates r = stackRates(s, group);
      EXPECT_GT(r.black - r.white, s.plan.relativeContrast - 4 * r.sigma())
          << name << " group " << group;
      if (r.black - r.white < leastDifference) {
        leastDifference = r.black - r.white;
        leastSigma = r.sigma();
      }
    } else {
      const auto [chi, degrees] = patternChiSquare(s, group);
      if (degrees > 0) {
        EXPECT_LT(chi, chiBound(degrees)) << name << " forbidden group " << group;
      }
    }
  }
  EXPECT_NEAR(leastDifference, s.plan.relativeContrast, 4 * leastSigma) << name;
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

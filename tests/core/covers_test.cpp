// SPDX-License-Identifier: GPL-3.0-or-later
// Shares with cover pictures: each share shows its cover, every qualified
// stack shows the secret whatever the covers, and forbidden groups learn
// nothing of the secret for any combination of their covers. Secret and
// covers are random bits, so that every combination occurs often.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "core/scheme/gasvcs.h"
#include "core/scheme/kausn.h"
#include "core/scheme/nausn.h"
#include "core/sharing/sharejob.h"
#include "core/wayback/recovery.h"
#include "testsupport.h"

namespace {

constexpr int kWidth = 90;
constexpr int kHeight = 80;

struct Shared {
  SharePlan plan;
  std::vector<QImage> pictures;  // secret, then each participant's cover
  std::vector<QImage> shares;
  QStringList files;
  bool black(const QImage& p, int x, int y) const { return qRed(p.pixel(x, y)) == 0; }
  bool secretBlack(int x, int y) const { return black(pictures[0], x, y); }
  bool coverBlack(int participant, int x, int y) const {
    return black(pictures[static_cast<std::size_t>(participant) + 1], x, y);
  }
  // Black cells of secret pixel (x, y)'s block in the stack of `group`
  // (bit i: participant i), and the group's row types there: for each
  // cell the members' bits.
  int stacked(std::uint64_t group, int x, int y) const {
    int count = 0;
    forCells(x, y, [&](std::uint64_t row) { count += (row & group) != 0; });
    return count;
  }
  void forCells(int x, int y, const std::function<void(std::uint64_t)>& visit) const {
    const int w = static_cast<int>(plan.blockWidth);
    const int h = static_cast<int>(plan.blockHeight);
    for (int c = 0; c < w * h; ++c) {
      std::uint64_t row = 0;
      for (std::size_t i = 0; i < shares.size(); ++i)
        if (black(shares[i], x * w + c % w, y * h + c / w)) row |= std::uint64_t{1} << i;
      visit(row);
    }
  }
};

class CoversTest : public testing::Test {
 protected:
  QString randomPicture(const QString& name, std::uint32_t seed) {
    const QImage picture = noisePicture(QSize(kWidth, kHeight), seed);
    const QString file = dir.filePath(name);
    EXPECT_TRUE(picture.save(file));
    return file;
  }
  // Every participant gets a random cover; each cover shows at least
  // num / den when that is given.
  Shared share(VCryptScheme& scheme, ShareLayout layout, std::uint32_t seed, std::int64_t num = 0,
               std::int64_t den = 1) {
    const int n = static_cast<int>(scheme.participantCount());
    Shared s;
    const QString secret = randomPicture("secret.png", seed);
    s.pictures.push_back(QImage(secret));
    QMap<int, QString> covers;
    for (int p = 1; p <= n; ++p) {
      const QString cover = randomPicture(QStringLiteral("cover%1.png").arg(p), seed * 100 + p);
      covers.insert(p, cover);
      s.pictures.push_back(QImage(cover));
    }
    const QString folder = dir.filePath(QString::number(++requests));
    QDir().mkpath(folder);
    scheme.setOutputDirectory(folder);
    scheme.setLayout(layout);
    scheme.setShareFormat(ShareFormat::Png);
    scheme.setCovers(covers, num, den);
    scheme.setSecretFile(secret.toUtf8());
    s.plan = scheme.plan(false, s.pictures[0].size());
    const ShareResult written = scheme.writeShares(false);
    EXPECT_DONE(written);
    s.files = written.files;
    for (const QString& f : written.files)
      s.shares.push_back(QImage(f).convertToFormat(QImage::Format_RGB32));
    return s;
  }

  QTemporaryDir dir;
  int requests = 0;
};

// Homogeneity of (the group's covers, the multiset of its row types in a
// block) between white and black secret pixels. Blocks are arranged
// uniformly at random, so the multiset is all a block can tell.
std::pair<double, int> forbiddenChiSquare(const Shared& s, std::uint64_t group, int n) {
  Homogeneity<std::string> seen;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::map<std::uint64_t, int> types;
      s.forCells(x, y, [&](std::uint64_t row) { ++types[row & group]; });
      std::string key;
      for (int p = 0; p < n; ++p)
        if ((group >> p) & 1u) key += s.coverBlack(p, x, y) ? 'B' : 'W';
      for (const auto& [type, count] : types)
        key += ' ' + std::to_string(type) + ':' + std::to_string(count);
      seen.add(key, s.secretBlack(x, y));
    }
  }
  return {seen.chiSquare(), seen.degrees()};
}

std::uint64_t maskOf(std::initializer_list<int> members) {
  std::uint64_t m = 0;
  for (int p : members) m |= std::uint64_t{1} << (p - 1);
  return m;
}

TEST_F(CoversTest, SharesShowTheirCoversStacksShowTheSecretAndForbiddenGroupsNothing) {
  const AccessStructure structure = AccessStructure::fromSets({{1, 2}, {2, 3}, {3, 4}});
  struct Case {
    std::string name;
    std::function<std::unique_ptr<VCryptScheme>()> make;
    ShareLayout layout;
    std::vector<std::uint64_t> qualified;  // the minimal qualified groups
    std::int64_t num = 0;                  // the cover contrast asked for, num / den
    std::int64_t den = 1;
  };
  const std::vector<Case> cases = {
      // The trade: covers at 1/4 or better, the basis and the covers'
      // rows repeated (1 x 3 and 3 x 2 rows per cover).
      {"2 of 3, covers at 1/4",
       [] { return std::make_unique<KausN>(2, 3); },
       ShareLayout::Square,
       {maskOf({1, 2}), maskOf({1, 3}), maskOf({2, 3})},
       1,
       4},
      {"2 of 2, covers at 1/5",
       [] { return std::make_unique<NausN>(2); },
       ShareLayout::Expanded,
       {maskOf({1, 2})},
       1,
       5},
      {"2 of 2", [] { return std::make_unique<NausN>(2); }, ShareLayout::Square, {maskOf({1, 2})}},
      {"3 of 3",
       [] { return std::make_unique<NausN>(3); },
       ShareLayout::Expanded,
       {maskOf({1, 2, 3})}},
      {"2 of 3",
       [] { return std::make_unique<KausN>(2, 3); },
       ShareLayout::Expanded,
       {maskOf({1, 2}), maskOf({1, 3}), maskOf({2, 3})}},
      {"3 of 5",
       [] { return std::make_unique<KausN>(3, 5); },
       ShareLayout::Square,
       {maskOf({1, 2, 3}), maskOf({1, 2, 4}), maskOf({1, 2, 5}), maskOf({1, 3, 4}),
        maskOf({1, 3, 5}), maskOf({1, 4, 5}), maskOf({2, 3, 4}), maskOf({2, 3, 5}),
        maskOf({2, 4, 5}), maskOf({3, 4, 5})}},
      {"gas 12/23/34",
       [structure] { return std::make_unique<GasVCS>(structure); },
       ShareLayout::Square,
       {maskOf({1, 2}), maskOf({2, 3}), maskOf({3, 4})}},
  };
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    std::unique_ptr<VCryptScheme> scheme = c.make();
    const int n = static_cast<int>(scheme->participantCount());
    const Shared s = share(*scheme, c.layout, seed++, c.num, c.den);
    if (c.num > 0) {
      EXPECT_GE(s.plan.coverContrast * static_cast<double>(c.den),
                static_cast<double>(c.num) - 1e-9)
          << c.name;
    }
    ASSERT_EQ(static_cast<int>(s.shares.size()), n) << c.name;
    EXPECT_EQ(s.plan.covers, static_cast<std::uint32_t>(n)) << c.name;
    // 1: each share alone, block by block: exactly the stated number of
    // black cells over a white cover pixel, one more over a black one.
    for (int p = 0; p < n; ++p) {
      const std::uint32_t stated = s.plan.coverBlack[static_cast<std::size_t>(p)].second;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          ASSERT_EQ(static_cast<std::uint32_t>(s.stacked(std::uint64_t{1} << p, x, y)),
                    stated + (s.coverBlack(p, x, y) ? s.plan.coverRows : 0))
              << c.name << " participant " << p + 1 << " at " << x << "," << y;
    }
    // 2 and 3, for every group.
    for (std::uint64_t group = 1; group < (std::uint64_t{1} << n); ++group) {
      bool qualified = false;
      for (std::uint64_t q : c.qualified) qualified = qualified || (q & group) == q;
      if (qualified) {
        int darkestWhite = -1;
        int lightestBlack = 1 << 20;
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kWidth; ++x) {
            const int count = s.stacked(group, x, y);
            if (s.secretBlack(x, y)) {
              lightestBlack = std::min(lightestBlack, count);
            } else {
              darkestWhite = std::max(darkestWhite, count);
            }
          }
        EXPECT_LT(darkestWhite, lightestBlack) << c.name << " group " << group;
      } else {
        const auto [chi, degrees] = forbiddenChiSquare(s, group, n);
        if (degrees > 0) {
          EXPECT_LT(chi, chiBound(degrees)) << c.name << " group " << group;
        }
      }
    }
    // The contrast stated is the least favoured group's, covers included.
    const double cells = s.plan.blockWidth * s.plan.blockHeight;
    EXPECT_NEAR(s.plan.coverContrast, s.plan.coverRows / cells, 1e-12) << c.name;
    // Recovery from every minimal qualified group is exact.
    for (std::uint64_t q : c.qualified) {
      QStringList members;
      for (int p = 0; p < n; ++p)
        if ((q >> p) & 1u) members << s.files[p];
      const RecoveryResult recovered = recoverSecret(members);
      ASSERT_FALSE(recovered.picture.isNull())
          << c.name << ": " << recovered.outcome.reason.toStdString();
      EXPECT_TRUE(recovered.exact) << c.name;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          ASSERT_EQ(recovered.picture.pixelIndex(x, y) == 1, s.secretBlack(x, y))
              << c.name << " group " << q << " at " << x << "," << y;
    }
  }
}

// A grey picture as a cover is dithered, even where the secret is taken
// exactly, and seen from a distance (blocks averaged over a small window)
// the share follows it.
// The trade between the covers' contrast and the secret's, against a
// search of every copies/rows pair: the least rows per copy of the basis
// that give each cover the contrast asked for.
TEST(CoverRowsTest, TheSecretKeepsTheMostContrastTheCoversAllow) {
  struct Case {
    std::uint32_t m;
    std::uint32_t covers;
    std::int64_t num;
    std::int64_t den;
  };
  const Case cases[] = {{3, 3, 1, 4},  {3, 1, 1, 4},  {4, 2, 1, 5},  {2, 2, 1, 5},
                        {8, 5, 1, 10}, {3, 3, 1, 10}, {17, 4, 2, 11}};
  for (const Case& c : cases) {
    const CoverRows got = coverRows(c.m, c.covers, c.num, c.den);
    ASSERT_DONE(got.outcome);
    const auto contrastOf = [&](std::int64_t copies, std::int64_t rows) {
      // rows / (copies m + rows covers) as a comparison with num / den.
      return rows * c.den >= c.num * (copies * c.m + rows * c.covers);
    };
    EXPECT_TRUE(contrastOf(got.copies, got.rows)) << c.m << " " << c.covers;
    EXPECT_LE(got.copies * c.m + got.rows * c.covers, kMaxCoverExpansion);
    // No pair within the limit that shows the covers well enough leaves
    // the secret more: copies m / (copies m + rows covers).
    const std::int64_t gotUsed = got.copies * c.m + got.rows * c.covers;
    for (std::int64_t copies = 1; copies * c.m + c.covers <= kMaxCoverExpansion; ++copies) {
      for (std::int64_t rows = 1; copies * c.m + rows * c.covers <= kMaxCoverExpansion; ++rows) {
        if (!contrastOf(copies, rows)) continue;
        EXPECT_LE(copies * gotUsed,
                  static_cast<std::int64_t>(got.copies) * (copies * c.m + rows * c.covers))
            << c.m << " " << c.covers << ": " << rows << "/" << copies << " beats " << got.rows
            << "/" << got.copies;
      }
    }
  }
  // Each cover row is one of at least `covers`: 1/3 cannot be had with 3.
  EXPECT_EQ(coverRows(3, 3, 1, 3).outcome.kind, Outcome::Kind::Refused);
}

TEST_F(CoversTest, AGreyCoverIsDitheredAndShowsInItsShare) {
  const QString secret = randomPicture("secret.png", 11);
  QImage grey(kWidth, kHeight, QImage::Format_Grayscale8);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double r = std::hypot(x - kWidth / 2.0, y - kHeight / 2.0) / (kWidth / 2.0);
      grey.scanLine(y)[x] = static_cast<uchar>(std::clamp(255.0 * r, 0.0, 255.0));
    }
  ASSERT_TRUE(grey.save(dir.filePath("grey.png")));
  ShareRequest request;
  request.scheme.kind = SchemeParameters::Kind::KofN;
  request.scheme.k = 2;
  request.scheme.n = 3;
  request.secretFile = secret;
  request.format = ShareFormat::Png;
  request.layout = ShareLayout::Square;
  request.covers = {{2, dir.filePath("grey.png")}};
  const ShareJobResult result = runShareRequest(request, {});
  ASSERT_DONE(result.outcome);
  const QImage share = QImage(result.files[1]).convertToFormat(QImage::Format_RGB32);
  const int w = share.width() / kWidth;
  const int h = share.height() / kHeight;
  // The share's darkness and the cover's, each averaged over 7 x 7 pixels
  // of the secret.
  std::vector<double> darkness;
  std::vector<double> cover;
  constexpr int kWindow = 7;
  for (int y = 0; y + kWindow <= kHeight; y += kWindow)
    for (int x = 0; x + kWindow <= kWidth; x += kWindow) {
      double black = 0;
      double dark = 0;
      for (int v = y * h; v < (y + kWindow) * h; ++v)
        for (int u = x * w; u < (x + kWindow) * w; ++u) black += qRed(share.pixel(u, v)) == 0;
      for (int v = y; v < y + kWindow; ++v)
        for (int u = x; u < x + kWindow; ++u) dark += 255 - grey.scanLine(v)[u];
      darkness.push_back(black);
      cover.push_back(dark);
    }
  const auto mean = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
  };
  const double md = mean(darkness);
  const double mc = mean(cover);
  double sdc = 0, sdd = 0, cov = 0;
  for (std::size_t i = 0; i < darkness.size(); ++i) {
    cov += (darkness[i] - md) * (cover[i] - mc);
    sdd += (darkness[i] - md) * (darkness[i] - md);
    sdc += (cover[i] - mc) * (cover[i] - mc);
  }
  EXPECT_GT(cov / std::sqrt(sdd * sdc), 0.9);
}

// The dialogs' preview: the share as an eye sees it from a distance,
// one grey a block, showing the cover and nothing of the secret.
TEST_F(CoversTest, ThePreviewShowsTheShareWithItsCover) {
  KausN scheme(2, 3);
  const BasisResult built = scheme.basis(ShareLayout::Square);
  ASSERT_TRUE(built.basis);
  QImage secret(20, 10, QImage::Format_RGB32);
  secret.fill(Qt::white);
  for (int y = 2; y < 8; ++y) secret.setPixel(3, y, 0xFF000000u);   // over the black cover
  for (int y = 2; y < 8; ++y) secret.setPixel(15, y, 0xFF000000u);  // over the white one
  QImage cover(40, 20, QImage::Format_RGB32);                       // fitted to the secret
  cover.fill(Qt::white);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) cover.setPixel(x, y, 0xFF000000u);  // left half black
  ShareRequest request;
  request.layout = ShareLayout::Square;
  const QImage share = previewShare(*built.basis, request, secret, {{3, cover}}, 3);
  // 3 sub-pixels and the cover's: 2 x 2 blocks, square already, one pixel each.
  ASSERT_EQ(share.size(), QSize(20, 10));
  auto greys = [&](int from, int to) {
    QSet<int> seen;
    for (int y = 0; y < share.height(); ++y)
      for (int x = from; x < to; ++x) seen.insert(qGray(share.pixel(x, y)));
    return seen;
  };
  // Every block over one colour of the cover has the same grey, where the
  // secret is black or not; over the black cover one cell of four more.
  const QSet<int> dark = greys(0, 10);
  const QSet<int> light = greys(10, 20);
  ASSERT_EQ(dark.size(), 1);
  ASSERT_EQ(light.size(), 1);
  EXPECT_NEAR(*light.begin() - *dark.begin(), 255 / 4.0, 1);
  EXPECT_TRUE(previewShare(*built.basis, request, secret, {{4, cover}}, 4).isNull());
  // A cover that shows nothing is refused as sharing would refuse it.
  QImage blank(cover.size(), QImage::Format_RGB32);
  blank.fill(Qt::white);
  request.covers.insert(3, QStringLiteral("/somewhere/blank.png"));
  Outcome refusal;
  EXPECT_TRUE(previewShare(*built.basis, request, secret, {{3, blank}}, 3, &refusal).isNull());
  EXPECT_EQ(refusal.kind, Outcome::Kind::Refused);
  EXPECT_NE(refusal.reason.indexOf("\"blank.png\" has no black pixel"), -1)
      << refusal.reason.toStdString();
}

TEST_F(CoversTest, RefusalsNameTheCoverAndTheWayForward) {
  const QString secret = randomPicture("secret.png", 7);
  QImage white(20, 20, QImage::Format_RGB32);
  white.fill(Qt::white);
  ASSERT_TRUE(white.save(dir.filePath("blank.png")));
  struct Case {
    std::string name;
    ShareLayout layout;
    std::uint32_t blockCells;
    QMap<int, QString> covers;
    Outcome::Kind kind;
    QString says;
  };
  const std::vector<Case> cases = {
      {"blank cover",
       ShareLayout::Expanded,
       0,
       {{2, dir.filePath("blank.png")}},
       Outcome::Kind::Refused,
       "has no black pixel as converted, so participant 2's share"},
      {"missing cover",
       ShareLayout::Expanded,
       0,
       {{1, dir.filePath("none.png")}},
       Outcome::Kind::Unreadable,
       "The cover picture"},
      {"no such participant",
       ShareLayout::Expanded,
       0,
       {{4, secret}},
       Outcome::Kind::Refused,
       "There is no participant 4"},
      {"size-invariant",
       ShareLayout::SizeInvariant,
       0,
       {{1, secret}},
       Outcome::Kind::Refused,
       "Cover pictures need blocks that hold every sub-pixel"},
      {"some sub-pixels",
       ShareLayout::Square,
       2,
       {{1, secret}},
       Outcome::Kind::Refused,
       "Cover pictures need blocks that hold every sub-pixel"},
  };
  for (const Case& c : cases) {
    ShareRequest request;
    request.scheme.kind = SchemeParameters::Kind::KofN;
    request.scheme.k = 2;
    request.scheme.n = 3;
    request.secretFile = secret;
    request.outputDirectory = dir.filePath("out");
    QDir().mkpath(request.outputDirectory);
    request.layout = c.layout;
    request.blockCells = c.blockCells;
    request.covers = c.covers;
    const ShareJobResult result = runShareRequest(request, {});
    EXPECT_EQ(result.outcome.kind, c.kind) << c.name;
    EXPECT_TRUE(result.outcome.reason.contains(c.says))
        << c.name << ": " << result.outcome.reason.toStdString();
    EXPECT_TRUE(QDir(request.outputDirectory).entryList(QDir::Files).isEmpty()) << c.name;
  }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Colour secrets: each ink shared with the scheme, stacked as filters stack.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "core/sharing/secretpicture.h"
#include "core/sharing/sharejob.h"
#include "core/sharing/sharerequest.h"
#include "core/wayback/filejobs.h"
#include "core/wayback/imposer.h"
#include "core/wayback/recovery.h"
#include "testsupport.h"

namespace {

// The inks laid in a cell of a share or a stack (bit 0 cyan, 1 magenta,
// 2 yellow).
unsigned inksOf(QRgb colour) {
  return (qRed(colour) == 0 ? 1u : 0u) | (qGreen(colour) == 0 ? 2u : 0u) |
         (qBlue(colour) == 0 ? 4u : 0u);
}

class ColourTest : public testing::Test {
 protected:
  static constexpr int kWidth = 96;
  static constexpr int kHeight = 64;

  // The eight ink colours, each pixel one of them at random: every colour
  // and every ink over many pixels.
  QString inkSecret() {
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    std::mt19937 engine(5);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) picture.setPixel(x, y, inkColour(engine() % 8));
    secret = picture;
    const QString file = dir.filePath("inks.png");
    EXPECT_TRUE(picture.save(file));
    return file;
  }

  ShareJobResult shareInColour(const SchemeParameters& scheme, ShareFormat format,
                             const QString& folder) {
    QDir().mkpath(dir.filePath(folder));
    ShareRequest request;
    request.scheme = scheme;
    request.secretFile = inkSecret();
    request.outputDirectory = dir.filePath(folder);
    request.format = format;
    request.conversion.mode = Conversion::Mode::Automatic;
    request.conversion.colour = true;
    return runShareRequest(request);
  }

  QTemporaryDir dir;
  QImage secret;
};

// Every qualified group sees every ink: each block over a pixel with the
// ink is darker in it than each block over one without; recovery gives
// back every ink exactly. Every forbidden group, a single share included,
// sees the same cell colours whatever the secret's inks (chi-square on the
// colours of a block's first two cells, for each ink).
TEST_F(ColourTest, QualifiedGroupsSeeEveryInkAndForbiddenOnesNone) {
  struct Case {
    const char* name;
    SchemeParameters scheme;
  };
  const Case cases[] = {
      {"2 of 2", SchemeParameters::kOfK(2)},
      {"2 of 3", SchemeParameters::kOfN(2, 3)},
      {"3 of 4", SchemeParameters::kOfN(3, 4)},
      {"gas", SchemeParameters::gas(4, QStringLiteral("1,2;2,3;3,4"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShareJobResult shared = shareInColour(c.scheme, ShareFormat::Png, c.name);
    ASSERT_DONE(shared.outcome);
    std::vector<QImage> shares;
    for (const QString& file : shared.files)
      shares.push_back(QImage(file).convertToFormat(QImage::Format_RGB32));
    const int n = static_cast<int>(shares.size());
    const int w = shares.front().width() / kWidth;
    const int h = shares.front().height() / kHeight;
    ASSERT_GT(w * h, 1);
    for (int group = 1; group < (1 << n); ++group) {
      QStringList members;
      QImage stack = shares.front();
      stack.fill(Qt::white);
      for (int i = 0; i < n; ++i) {
        if (!((group >> i) & 1)) continue;
        members << shared.files[static_cast<qsizetype>(i)];
        for (int y = 0; y < stack.height(); ++y) {
          auto* out = reinterpret_cast<QRgb*>(stack.scanLine(y));
          const auto* in = reinterpret_cast<const QRgb*>(shares[i].constScanLine(y));
          for (int x = 0; x < stack.width(); ++x) out[x] &= in[x];
        }
      }
      const bool qualified = checkStack(members).qualified;
      std::array<Homogeneity<int>, kInks> seen;
      std::array<int, kInks> darkestWithout{};
      std::array<int, kInks> lightestWith;
      lightestWith.fill(w * h + 1);
      for (int by = 0; by < kHeight; ++by) {
        for (int bx = 0; bx < kWidth; ++bx) {
          const unsigned inSecret = inksOf(secret.pixel(bx, by));
          std::array<int, kInks> dark{};
          for (int y = by * h; y < (by + 1) * h; ++y)
            for (int x = bx * w; x < (bx + 1) * w; ++x)
              for (int ink = 0; ink < kInks; ++ink)
                if ((inksOf(stack.pixel(x, y)) >> ink) & 1u) ++dark[ink];
          // The block's first two cells in reading order.
          const QPoint second = w > 1 ? QPoint(bx * w + 1, by * h) : QPoint(bx * w, by * h + 1);
          const int firstTwo = static_cast<int>(inksOf(stack.pixel(bx * w, by * h)) * 8 +
                                                inksOf(stack.pixel(second)));
          for (int ink = 0; ink < kInks; ++ink) {
            const bool laid = (inSecret >> ink) & 1u;
            if (laid) {
              lightestWith[ink] = std::min(lightestWith[ink], dark[ink]);
            } else {
              darkestWithout[ink] = std::max(darkestWithout[ink], dark[ink]);
            }
            seen[ink].add(firstTwo, laid);
          }
        }
      }
      for (int ink = 0; ink < kInks; ++ink) {
        SCOPED_TRACE(inkName(ink).toStdString() + " group " + std::to_string(group));
        if (qualified) {
          EXPECT_GT(lightestWith[ink], darkestWithout[ink]);
        } else if (seen[ink].degrees() > 0) {
          EXPECT_LT(seen[ink].chiSquare(), chiBound(seen[ink].degrees()));
        }
      }
      const RecoveryResult recovered = recoverSecret(members);
      if (!qualified) {
        EXPECT_TRUE(recovered.picture.isNull());
        continue;
      }
      ASSERT_FALSE(recovered.picture.isNull()) << recovered.outcome.reason.toStdString();
      const QImage back = recovered.picture.convertToFormat(QImage::Format_RGB32);
      EXPECT_EQ(back, secret.convertToFormat(QImage::Format_RGB32)) << "group " << group;
    }
  }
}

// The same colour shares as 24-bit BMP, the same cells; the 1-bit BMP and
// cover pictures cannot carry colour and are refused before anything is
// written.
TEST_F(ColourTest, FormatsAndRefusals) {
  const ShareJobResult png = shareInColour(SchemeParameters::kOfN(2, 3), ShareFormat::Png, "png");
  ASSERT_DONE(png.outcome);
  const ShareJobResult bmp = shareInColour(SchemeParameters::kOfN(2, 3), ShareFormat::Bmp24, "bmp");
  ASSERT_DONE(bmp.outcome);
  for (const ShareJobResult* shared : {&png, &bmp}) {
    for (const QString& file : shared->files) {
      const QImage share(file);
      ASSERT_FALSE(share.isNull()) << file.toStdString();
      // Only the eight ink colours, and each of them somewhere.
      std::array<int, 8> cells{};
      const QImage cellsRgb = share.convertToFormat(QImage::Format_RGB32);
      for (int y = 0; y < cellsRgb.height(); ++y)
        for (int x = 0; x < cellsRgb.width(); ++x) {
          const QRgb c = cellsRgb.pixel(x, y);
          ASSERT_EQ(c, inkColour(inksOf(c))) << file.toStdString();
          ++cells[inksOf(c)];
        }
      EXPECT_EQ(std::count(cells.begin(), cells.end(), 0), 0) << file.toStdString();
    }
  }
  EXPECT_EQ(QImage(png.files[0]).text(QStringLiteral("tessellon.inks")), QStringLiteral("cmy"));
  EXPECT_EQ(QImage(png.files[0]).colorCount(), 8);

  const ShareJobResult oneBit =
      shareInColour(SchemeParameters::kOfN(2, 3), ShareFormat::Bmp1, "bmp1");
  EXPECT_EQ(oneBit.outcome.kind, Outcome::Kind::Refused);
  EXPECT_TRUE(oneBit.outcome.reason.contains("1-bit BMP")) << oneBit.outcome.reason.toStdString();
  EXPECT_TRUE(QDir(dir.filePath("bmp1")).entryList({"Share*"}).isEmpty());
}

// Inks are converted as grey pictures of their channels: a pure ink colour
// exactly, a light tint dithered to a sparse ink, white to no ink.
TEST_F(ColourTest, InksAreTheComplementsOfTheChannels) {
  QImage picture(40, 40, QImage::Format_RGB32);
  picture.fill(qRgb(255, 0, 192));  // no cyan, all magenta, a quarter yellow
  Conversion conversion;
  conversion.mode = Conversion::Mode::Dither;
  conversion.colour = true;
  const std::array<QImage, kInks> inks = convertInks(picture, conversion);
  const double expected[kInks] = {0.0, 1.0, 63.0 / 255};
  for (int ink = 0; ink < kInks; ++ink)
    EXPECT_NEAR(blackFraction(inks[static_cast<std::size_t>(ink)]), expected[ink], 0.02)
        << inkName(ink).toStdString();
  conversion.mode = Conversion::Mode::Automatic;
  EXPECT_EQ(resolvedMode(picture, conversion), Conversion::Mode::Dither);
  picture.fill(qRgb(255, 0, 0));
  EXPECT_EQ(resolvedMode(picture, conversion), Conversion::Mode::Exact);
  EXPECT_EQ(inkPicture(convertInks(picture, conversion)).pixel(3, 3), qRgb(255, 0, 0));
}

// A dithered photograph's stack, each block's ink averaged with its
// neighbours' as an eye at a distance does, follows the original's inks:
// per ink, the stack's darkness and the original's ink correlate closely
// (correlation is blind to the contrast, which is the levels' stretch).
TEST_F(ColourTest, ADitheredPhotographsStackResemblesItPerInk) {
  constexpr int kSide = 48;
  QImage photo(kSide, kSide, QImage::Format_RGB32);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      photo.setPixel(
          x, y,
          qRgb(255 * x / (kSide - 1), 255 * y / (kSide - 1), 255 * (x + y) / (2 * (kSide - 1))));
  ASSERT_TRUE(photo.save(dir.filePath("photo.png")));
  ShareRequest request;
  request.scheme = SchemeParameters::kOfN(2, 3);
  request.secretFile = dir.filePath("photo.png");
  request.format = ShareFormat::Png;
  request.conversion.mode = Conversion::Mode::Automatic;
  request.conversion.colour = true;
  const ShareJobResult shared = runShareRequest(request);
  ASSERT_DONE(shared.outcome);
  EXPECT_EQ(shared.conversion, Conversion::Mode::Dither);
  QImage stack = QImage(shared.files[0]).convertToFormat(QImage::Format_RGB32);
  const QImage second = QImage(shared.files[1]).convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < stack.height(); ++y)
    for (int x = 0; x < stack.width(); ++x)
      stack.setPixel(x, y, stack.pixel(x, y) & second.pixel(x, y));
  const int w = stack.width() / kSide;
  const int h = stack.height() / kSide;
  constexpr int kRadius = 3;  // blocks either side
  for (int ink = 0; ink < kInks; ++ink) {
    std::vector<double> seen;
    std::vector<double> meant;
    for (int by = kRadius; by < kSide - kRadius; ++by) {
      for (int bx = kRadius; bx < kSide - kRadius; ++bx) {
        double dark = 0;
        double laid = 0;
        for (int v = by - kRadius; v <= by + kRadius; ++v)
          for (int u = bx - kRadius; u <= bx + kRadius; ++u) {
            const QRgb original = photo.pixel(u, v);
            laid += 1.0 - (ink == 0   ? qRed(original)
                           : ink == 1 ? qGreen(original)
                                      : qBlue(original)) /
                              255.0;
            for (int y = v * h; y < (v + 1) * h; ++y)
              for (int x = u * w; x < (u + 1) * w; ++x)
                dark += (inksOf(stack.pixel(x, y)) >> ink) & 1u;
          }
        seen.push_back(dark);
        meant.push_back(laid);
      }
    }
    const auto mean = [](const std::vector<double>& v) {
      double sum = 0;
      for (double x : v) sum += x;
      return sum / static_cast<double>(v.size());
    };
    const double ms = mean(seen);
    const double mm = mean(meant);
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      sxy += (seen[i] - ms) * (meant[i] - mm);
      sxx += (seen[i] - ms) * (seen[i] - ms);
      syy += (meant[i] - mm) * (meant[i] - mm);
    }
    EXPECT_GT(sxy / std::sqrt(sxx * syy), 0.9) << inkName(ink).toStdString();
  }
}

// The stack job reads colour shares a plane an ink and writes each cell in
// the colour of the inks stacked on it: the byte-wise AND of the shares'
// colours, enlarged as asked, whatever the shares' format and the
// stack's, a black-and-white share among them black in every ink.
TEST_F(ColourTest, TheStackJobStacksInkByInk) {
  const ShareJobResult png = shareInColour(SchemeParameters::kOfN(2, 3), ShareFormat::Png, "png");
  ASSERT_DONE(png.outcome);
  const ShareJobResult bmp = shareInColour(SchemeParameters::kOfN(2, 3), ShareFormat::Bmp24, "bmp");
  ASSERT_DONE(bmp.outcome);
  // An undescribed black-and-white picture of the PNG shares' size.
  const QSize size = QImage(png.files[0]).size();
  QImage mono = noisePicture(size, 3).convertToFormat(QImage::Format_RGB32);
  ASSERT_TRUE(mono.save(dir.filePath("mono.png")));
  struct Case {
    const char* name;
    QStringList shares;
    const char* output;
    int zoom;
  };
  const Case cases[] = {
      {"png shares, bmp stack", {png.files[0], png.files[1]}, "a.bmp", 1},
      {"png shares, png stack, zoom 2", {png.files[0], png.files[2]}, "b.png", 2},
      {"bmp shares", {bmp.files[1], bmp.files[2]}, "c.bmp", 1},
      {"with a black-and-white picture", {png.files[0], dir.filePath("mono.png")}, "d.png", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StackRequest request;
    request.shares = c.shares;
    request.output = dir.filePath(c.output);
    request.zoom = c.zoom;
    const FileJobResult done = runStackJob(request);
    ASSERT_DONE(done.outcome);
    QImage expected = QImage(c.shares[0]).convertToFormat(QImage::Format_RGB32);
    for (qsizetype i = 1; i < c.shares.size(); ++i) {
      const QImage next = QImage(c.shares[i]).convertToFormat(QImage::Format_RGB32);
      for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
          expected.setPixel(x, y, expected.pixel(x, y) & next.pixel(x, y));
    }
    const QImage stack = QImage(request.output).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(stack.size(), expected.size() * c.zoom);
    for (int y = 0; y < stack.height(); ++y)
      for (int x = 0; x < stack.width(); ++x)
        ASSERT_EQ(stack.pixel(x, y), expected.pixel(x / c.zoom, y / c.zoom)) << x << "," << y;
  }
}

// The superimpose tool holds colour shares as ink planes and shows and
// saves what the byte-wise AND of their colours is.
TEST_F(ColourTest, TheSuperimposeToolStacksInkPlanes) {
  const ShareJobResult png = shareInColour(SchemeParameters::kOfN(2, 3), ShareFormat::Png, "png");
  ASSERT_DONE(png.outcome);
  QImage expected = QImage(png.files[0]).convertToFormat(QImage::Format_RGB32);
  const QImage second = QImage(png.files[2]).convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      expected.setPixel(x, y, expected.pixel(x, y) & second.pixel(x, y));
  Imposer imposer;
  ASSERT_TRUE(imposer.addImage(png.files[0].toUtf8()));
  ASSERT_TRUE(imposer.addImage(png.files[2].toUtf8()));
  const std::optional<QImage> shown = imposer.superimpose();
  ASSERT_TRUE(shown && !shown->isNull());
  EXPECT_EQ(shown->convertToFormat(QImage::Format_RGB32), expected);
  for (const char* name : {"stack.bmp", "stack.png"}) {
    QByteArray file = dir.filePath(name).toUtf8();
    const Outcome saved = imposer.save(file, false, true);
    ASSERT_DONE(saved);
    EXPECT_EQ(QImage(QString::fromUtf8(file)).convertToFormat(QImage::Format_RGB32), expected)
        << name;
  }
}

}  // namespace

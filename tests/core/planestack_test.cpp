// SPDX-License-Identifier: GPL-3.0-or-later
// Stacking on planes (the stack job and the superimpose tool) against the
// 32-bit stack they replace for black-and-white shares: the same file,
// byte for byte, as BMP; the same picture as PNG.
#include "core/wayback/planestack.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/files/picturefile.h"
#include "core/print/printlayout.h"
#include "core/scheme/kausn.h"
#include "core/sharing/sharejob.h"
#include "core/sharing/sharewriter.h"
#include "core/wayback/filejobs.h"
#include "core/wayback/imposer.h"
#include "testsupport.h"

namespace {

class PlaneStackTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;

  QString path(const QString& name) const { return dir.filePath(name); }
  static QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Three noise shares of `size` saved as `format` ("PNG" 1-bit, "BMP"
  // 24-bit), the first with a density of its own (square pixels).
  QStringList shares(QSize size, const char* format) {
    QStringList names;
    for (int i = 0; i < 3; ++i) {
      QImage picture = noisePicture(size, static_cast<std::uint32_t>(11 + i));
      if (QByteArray(format) == "PNG") picture = picture.convertToFormat(QImage::Format_Mono);
      if (i == 0) {
        picture.setDotsPerMeterX(3937);
        picture.setDotsPerMeterY(3937);
      }
      names << path(QStringLiteral("share%1.%2").arg(i).arg(QString::fromLatin1(format).toLower()));
      EXPECT_TRUE(picture.save(names.last(), format));
    }
    return names;
  }
  // The stack as 32-bit pictures ANDed, enlarged and saved by the toolkit,
  // as both wrote it before; kept in path("oracle.bmp").
  QByteArray oracle(const QStringList& files, int zoom) {
    QImage stack = readPicture(files.first()).picture.convertToFormat(QImage::Format_ARGB32);
    for (qsizetype i = 1; i < files.size(); ++i) {
      const QImage layer = readPicture(files[i]).picture.convertToFormat(QImage::Format_ARGB32);
      for (int y = 0; y < stack.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(stack.scanLine(y));
        const auto* in = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < stack.width(); ++x) out[x] = (out[x] & in[x]) | 0xFF000000u;
      }
    }
    if (zoom > 1) stack = Imposer::enlarged(stack, zoom);
    EXPECT_TRUE(stack.save(path("oracle.bmp"), "BMP"));
    return bytesOf(path("oracle.bmp"));
  }
  // The superimpose tool's saved stack.
  QByteArray imposed(const QStringList& files, int zoom) {
    Imposer imposer;
    for (const QString& file : files) EXPECT_TRUE(imposer.addImage(file.toUtf8()));
    imposer.setZoom(static_cast<std::uint16_t>(zoom));
    QByteArray name = path("imposed.bmp").toUtf8();
    EXPECT_TRUE(imposer.save(name).ok());
    return bytesOf(path("imposed.bmp"));
  }
};

TEST_F(PlaneStackTest, GivesThe32BitStack) {
  struct Case {
    QSize size;
    const char* format;
    int zoom;
    int count;  // shares stacked
  };
  const Case cases[] = {
      {{70, 9}, "PNG", 1, 3}, {{70, 9}, "BMP", 1, 2},  {{70, 9}, "PNG", 3, 3},
      {{64, 5}, "BMP", 2, 3}, {{129, 4}, "PNG", 7, 2}, {{13, 3}, "BMP", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " " << c.format
                                    << " zoom " << c.zoom << " of " << c.count);
    const QStringList files = shares(c.size, c.format).mid(0, c.count);
    StackRequest request;
    request.shares = files;
    request.zoom = c.zoom;
    request.replace = Replace::Allowed;
    request.output = path("stack.bmp");
    const FileJobResult stacked = runStackJob(request, JobControl());
    ASSERT_DONE(stacked.outcome);
    EXPECT_EQ(stacked.zoom, c.zoom);
    const QByteArray expected = oracle(files, c.zoom);
    EXPECT_EQ(bytesOf(request.output), expected);
    EXPECT_EQ(imposed(files, c.zoom), expected);
    // As PNG: one bit a pixel, the same picture.
    request.output = path("stack.png");
    ASSERT_TRUE(runStackJob(request, JobControl()).outcome.ok());
    const QImage png = readPicture(request.output).picture;
    EXPECT_EQ(png.depth(), 1);
    // A zoomed stack repeats each row `zoom` times: deflated, it takes
    // about what one row in `zoom` would (a stored one, every row and a
    // filter byte each).
    const qint64 stored = qint64{png.height()} * ((png.width() + 7) / 8 + 1);
    if (c.zoom > 1) {
      EXPECT_LT(QFileInfo(request.output).size(), stored * 3 / (2 * c.zoom) + 256);
    }
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32),
              readPicture(path("oracle.bmp")).picture.convertToFormat(QImage::Format_RGB32));
    // The superimpose tool's PNG likewise.
    Imposer imposer;
    for (const QString& file : files) ASSERT_TRUE(imposer.addImage(file.toUtf8()));
    imposer.setZoom(static_cast<std::uint16_t>(c.zoom));
    QByteArray name = path("imposed.png").toUtf8();
    ASSERT_TRUE(imposer.save(name, true, true).ok());
    const QImage imposedPng = readPicture(path("imposed.png")).picture;
    EXPECT_EQ(imposedPng.depth(), 1);
    EXPECT_EQ(imposedPng.convertToFormat(QImage::Format_RGB32),
              png.convertToFormat(QImage::Format_RGB32));
  }
}

TEST_F(PlaneStackTest, SharesOfOtherColoursAreStackedAsPictures) {
  QStringList files = shares(QSize(20, 6), "BMP").mid(0, 2);
  QImage tinted = readPicture(files[1]).picture.convertToFormat(QImage::Format_RGB32);
  tinted.setPixel(3, 2, qRgb(200, 40, 40));
  ASSERT_TRUE(tinted.save(files[1], "BMP"));
  StackRequest request;
  request.shares = files;
  request.zoom = 2;
  request.output = path("stack.bmp");
  ASSERT_TRUE(runStackJob(request, JobControl()).outcome.ok());
  const QByteArray expected = oracle(files, 2);
  EXPECT_EQ(bytesOf(request.output), expected);
  EXPECT_EQ(imposed(files, 2), expected);
}

// Densities are whole pixels per metre: an aspect holds to a part in 1000.
void expectAspect(QSizeF got, QSizeF wanted) {
  EXPECT_NEAR(got.width(), wanted.width(), 1e-3 * wanted.width());
  EXPECT_NEAR(got.height(), wanted.height(), 1e-3 * wanted.height());
}

TEST_F(PlaneStackTest, AStackOfSquareBlocksKeepsTheirShape) {
  // 2 of 3 in square blocks: each block of three sub-pixels is stored as
  // a row of three stretched pixels, which the share's file or its
  // description says.
  const QString secret = path("secret.png");
  ASSERT_TRUE(noisePicture(QSize(9, 7), 3).save(secret));
  for (const ShareFormat format : {ShareFormat::Png, ShareFormat::Bmp24}) {
    KausN scheme(2, 3);
    const QString folder = path(QStringLiteral("set%1").arg(static_cast<int>(format)));
    QDir().mkpath(folder);
    scheme.setOutputDirectory(folder);
    scheme.setLayout(ShareLayout::Square);
    scheme.setShareFormat(format);
    scheme.setSecretFile(secret.toUtf8());
    const ShareResult made = scheme.writeShares(false);
    ASSERT_DONE(made);
    const QSizeF aspect = pixelAspectOf(readPictureHeader(made.files.first()));
    ASSERT_NE(aspect, QSizeF(1, 1));
    for (const int zoom : {1, 2}) {
      SCOPED_TRACE(testing::Message() << shareFormatName(format).toStdString() << " zoom " << zoom);
      StackRequest request;
      request.shares = made.files.mid(0, 2);
      request.zoom = zoom;
      request.replace = Replace::Allowed;
      request.output = path("square.bmp");
      ASSERT_TRUE(runStackJob(request, JobControl()).outcome.ok());
      expectAspect(readPictureHeader(request.output).pixelAspect, aspect);
      Imposer imposer;
      for (const QString& file : request.shares) ASSERT_TRUE(imposer.addImage(file.toUtf8()));
      imposer.setZoom(static_cast<std::uint16_t>(zoom));
      QByteArray name = path("imposed.bmp").toUtf8();
      ASSERT_TRUE(imposer.save(name, true).ok());
      expectAspect(readPictureHeader(path("imposed.bmp")).pixelAspect, aspect);
    }
  }
}

TEST_F(PlaneStackTest, AStoppedJobWritesNothing) {
  StackRequest request;
  request.shares = shares(QSize(300, 200), "PNG");
  request.output = path("stack.bmp");
  CancelToken stopped;
  stopped.cancel();
  JobControl control;
  control.token = &stopped;
  EXPECT_EQ(runStackJob(request, control).outcome.kind, Outcome::Kind::Cancelled);
  EXPECT_FALSE(QFile::exists(request.output));
  EXPECT_EQ(QDir(dir.path()).entryList({"stack*"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(PlaneStackTest, NoSharesIsRefused) {
  StackRequest request;
  request.output = path("stack.bmp");
  EXPECT_EQ(runStackJob(request, JobControl()).outcome.kind, Outcome::Kind::Refused);
  EXPECT_FALSE(QFile::exists(request.output));
}

TEST(PlaneZoomTest, ZoomIsLoweredOnlyWhereTheFileCannotHoldTheStack) {
  // 24-bit BMP: at most 4 GiB; 20000 x 20000 at zoom 2 is 4.8 GB.
  EXPECT_EQ(zoomThatFits(QSize(20000, 20000), 2, ShareFormat::Bmp24), 1);
  EXPECT_EQ(zoomThatFits(QSize(4096, 2048), 20, ShareFormat::Bmp24), 13);
  EXPECT_EQ(zoomThatFits(QSize(4096, 2048), 20, ShareFormat::Png), 20);
  EXPECT_EQ(zoomThatFits(QSize(200000000, 1), 20, ShareFormat::Png), 10);
}

}  // namespace

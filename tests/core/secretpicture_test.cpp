// SPDX-License-Identifier: GPL-3.0-or-later
// Turning pictures into the black and white secret: thresholds, dithering,
// inversion, transparency and fitting, and the size that fits the budget.
#include "core/sharing/secretpicture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include "core/files/picturefile.h"
#include "core/scheme/nausn.h"
#include "testsupport.h"

namespace {

bool black(const QImage& secret, int x, int y) { return secret.pixelIndex(x, y) == 1; }

QImage greys(const std::vector<int>& values, int size = 1) {
  QImage picture(static_cast<int>(values.size()) * size, size, QImage::Format_RGB32);
  for (int i = 0; i < static_cast<int>(values.size()); ++i)
    for (int x = 0; x < size; ++x)
      for (int y = 0; y < size; ++y)
        picture.setPixel(i * size + x, y, qRgb(values[i], values[i], values[i]));
  return picture;
}

TEST(SecretPictureTest, ThresholdCutsAtTheLuminance) {
  Conversion threshold;
  threshold.mode = Conversion::Mode::Threshold;
  const QImage ramp = convertSecret(greys({0, 126, 127, 128, 129, 255}), threshold);
  ASSERT_EQ(ramp.format(), QImage::Format_Mono);
  const std::vector<bool> expected = {true, true, true, false, false, false};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(black(ramp, x, 0), expected[x]) << x;
  // Pure red has luminance 76: black under 128, white under 70.
  QImage red(1, 1, QImage::Format_RGB32);
  red.fill(qRgb(255, 0, 0));
  EXPECT_TRUE(black(convertSecret(red, threshold), 0, 0));
  threshold.threshold = 70;
  EXPECT_FALSE(black(convertSecret(red, threshold), 0, 0));
  threshold.threshold = 1;
  EXPECT_TRUE(black(convertSecret(greys({0}), threshold), 0, 0));
  EXPECT_FALSE(black(convertSecret(greys({1}), threshold), 0, 0));
}

TEST(SecretPictureTest, DitherKeepsEachBandsDarkness) {
  Conversion dither;
  dither.mode = Conversion::Mode::Dither;
  const std::vector<int> bands = {0, 32, 64, 96, 128, 160, 192, 224, 255};
  const int size = 64;
  const QImage secret = convertSecret(greys(bands, size), dither);
  for (std::size_t b = 0; b < bands.size(); ++b) {
    int count = 0;
    // The inner part of each band: error from the neighbours mixes at the
    // edges.
    for (int y = 0; y < size; ++y)
      for (int x = static_cast<int>(b) * size + 8; x < static_cast<int>(b + 1) * size - 8; ++x)
        count += black(secret, x, y);
    const double blackness = static_cast<double>(count) / (size * (size - 16));
    EXPECT_NEAR(blackness, 1.0 - bands[b] / 255.0, 0.03) << "grey " << bands[b];
  }
}

TEST(SecretPictureTest, InvertAndTransparency) {
  QImage picture(3, 1, QImage::Format_ARGB32);
  picture.setPixel(0, 0, 0xFF000000u);  // opaque black
  picture.setPixel(1, 0, 0x00000000u);  // transparent "black"
  picture.setPixel(2, 0, 0xFFFFFFFFu);  // opaque white
  struct Case {
    Conversion::Mode mode;
    bool invert;
    std::vector<bool> expected;
  };
  const Case cases[] = {
      {Conversion::Mode::Exact, false, {true, false, false}},      // transparent shows the paper
      {Conversion::Mode::Automatic, false, {true, false, false}},  // black and white: exact
      {Conversion::Mode::Threshold, false, {true, false, false}},
      {Conversion::Mode::Dither, false, {true, false, false}},
      {Conversion::Mode::Threshold, true, {false, true, true}},
      {Conversion::Mode::Exact, true, {false, true, true}},
  };
  for (const Case& c : cases) {
    Conversion conversion;
    conversion.mode = c.mode;
    conversion.invert = c.invert;
    const QImage secret = convertSecret(picture, conversion);
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(black(secret, x, 0), c.expected[static_cast<std::size_t>(x)])
          << static_cast<int>(c.mode) << (c.invert ? " inverted" : "") << " pixel " << x;
  }
}

TEST(SecretPictureTest, AutomaticSharesDrawingsExactlyAndDithersTheRest) {
  QImage drawing(4, 1, QImage::Format_ARGB32);
  drawing.setPixel(0, 0, 0xFF000000u);
  drawing.setPixel(1, 0, 0xFFFFFFFFu);
  drawing.setPixel(2, 0, 0x00FF00FFu);  // transparent: white
  drawing.setPixel(3, 0, 0xFF000000u);
  EXPECT_TRUE(isBlackAndWhite(drawing));
  QImage grey = drawing;
  grey.setPixel(1, 0, 0xFF808080u);
  EXPECT_FALSE(isBlackAndWhite(grey));
  Conversion automatic;
  automatic.mode = Conversion::Mode::Automatic;
  Conversion exact;
  Conversion dither;
  dither.mode = Conversion::Mode::Dither;
  EXPECT_EQ(convertSecret(drawing, automatic), convertSecret(drawing, exact));
  // A flat mid grey: exact black finds nothing, the automatic choice
  // dithers it to about half black.
  QImage flat(32, 32, QImage::Format_RGB32);
  flat.fill(qRgb(128, 128, 128));
  const QImage converted = convertSecret(flat, automatic);
  EXPECT_EQ(converted, convertSecret(flat, dither));
  int blacks = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) blacks += black(converted, x, y) ? 1 : 0;
  EXPECT_GT(blacks, 32 * 32 / 3);
  EXPECT_LT(blacks, 32 * 32 * 2 / 3);
}

TEST(SecretPictureTest, FittingKeepsTheProportionsAndNeverEnlarges) {
  EXPECT_EQ(fittedSize(QSize(400, 200), QSize(100, 100)), QSize(100, 50));
  EXPECT_EQ(fittedSize(QSize(200, 400), QSize(100, 100)), QSize(50, 100));
  EXPECT_EQ(fittedSize(QSize(50, 20), QSize(100, 100)), QSize(50, 20));
  EXPECT_EQ(fittedSize(QSize(6000, 4000), QSize(969, 646)), QSize(969, 646));
  EXPECT_EQ(fittedSize(QSize(1000, 1), QSize(10, 10)), QSize(10, 1));
  EXPECT_EQ(fittedSize(QSize(400, 200), QSize()), QSize(400, 200));
  Conversion fit;
  fit.maxSize = QSize(10, 10);
  fit.mode = Conversion::Mode::Threshold;
  // A half-black picture averages to grey blocks: area averaging, not
  // picking pixels.
  QImage stripes(40, 20, QImage::Format_RGB32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) stripes.setPixel(x, y, x % 2 ? 0xFF000000u : 0xFFFFFFFFu);
  const QImage fitted = convertSecret(stripes, fit);
  EXPECT_EQ(fitted.size(), QSize(10, 5));
  fit.threshold = 100;  // the grey of the average is about 127
  EXPECT_FALSE(black(convertSecret(stripes, fit), 3, 3));
  fit.threshold = 160;
  EXPECT_TRUE(black(convertSecret(stripes, fit), 3, 3));
}

TEST(SecretPictureTest, SizesAreParsedStrictly) {
  EXPECT_EQ(parseSize("800x600"), QSize(800, 600));
  EXPECT_EQ(parseSize(" 80 X 60 "), QSize(80, 60));
  for (const char* bad : {"800", "0x600", "800x", "x600", "-1x5", "8.5x6", "800x600x2", ""})
    EXPECT_FALSE(parseSize(bad).isValid()) << bad;
}

TEST(SecretPictureTest, TheSuggestedSizeFitsAndNoLargerOneDoes) {
  NausN scheme(12);
  const SharePlan over = scheme.plan(false, QSize(6000, 4000));
  ASSERT_FALSE(over.withinBudget());
  ASSERT_TRUE(over.outcome.suggestion.size.isValid());
  EXPECT_TRUE(over.outcome.reason.contains(QStringLiteral("At most %1 x %2 pixels fit")
                                               .arg(over.outcome.suggestion.size.width())
                                               .arg(over.outcome.suggestion.size.height())));
  EXPECT_NEAR(static_cast<double>(over.outcome.suggestion.size.width()) /
                  over.outcome.suggestion.size.height(),
              1.5, 0.01);
  Conversion fit;
  fit.maxSize = over.outcome.suggestion.size;
  scheme.setConversion(fit);
  const SharePlan fits = scheme.plan(false, QSize(6000, 4000));
  EXPECT_TRUE(fits.withinBudget()) << fits.outcome.reason.toStdString();
  EXPECT_EQ(fits.secretSize, over.outcome.suggestion.size);
  fit.maxSize = over.outcome.suggestion.size + QSize(2, 2);
  scheme.setConversion(fit);
  EXPECT_FALSE(scheme.plan(false, QSize(6000, 4000)).withinBudget());
}

// A picture the decoder will not take for its size is called large, with
// its size, not "not a picture". The decoder's limit is lowered to 1 MB
// for a picture of 4 MB decoded; a small grey one still reads.
TEST(PictureFileTest, APictureOverTheDecodersLimitIsCalledLarge) {
  QTemporaryDir dir;
  QImage colour(1000, 1000, QImage::Format_RGB32);
  colour.fill(qRgb(200, 30, 30));
  const QString colourFile = dir.filePath("colour.png");
  ASSERT_TRUE(colour.save(colourFile));
  const QString greyFile = dir.filePath("grey.png");
  ASSERT_TRUE(
      colour.convertToFormat(QImage::Format_Grayscale8).copy(0, 0, 500, 500).save(greyFile));
  ASSERT_TRUE(readPictureHeader(colourFile).ok());  // the program sets its own limit first
  const int limit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(1);
  const PictureReadResult colourRead = readPicture(colourFile);
  const PictureReadResult greyRead = readPicture(greyFile);
  QImageReader::setAllocationLimit(limit);
  EXPECT_TRUE(colourRead.picture.isNull());
  EXPECT_EQ(colourRead.outcome.kind, Outcome::Kind::Unreadable);
  EXPECT_TRUE(colourRead.outcome.reason.startsWith(
      "at 1000 x 1000 pixels it is larger than a picture may be"))
      << colourRead.outcome.reason.toStdString();
  EXPECT_FALSE(greyRead.picture.isNull()) << greyRead.outcome.reason.toStdString();
}

// A file cut short is refused as truncated, whichever format: the
// decoders only warn and fill the rest with blank. Whole files still read,
// a GIF without its trailer included.
TEST(PictureFileTest, ATruncatedPictureIsRefusedAsTruncated) {
  QTemporaryDir dir;
  QImage photo(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) photo.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
  // The toolkit writes no GIF: one pixel, with a graphic control block.
  const QByteArray gif = QByteArray::fromHex(
      "474946383961010001008000 00ffffff000000 21f90401000000 00"
      "2c000000000100010000 0202440100 3b");
  for (const char* format : {"png", "jpg", "gif", "bmp"}) {
    const QString whole = dir.filePath(QStringLiteral("whole.") + format);
    if (QByteArray(format) == "gif") {
      QFile out(whole);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(gif);
    } else {
      ASSERT_TRUE(photo.save(whole, format)) << format;
    }
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString cut = dir.filePath(QStringLiteral("cut.") + format);
    QFile half(cut);
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    half.write(bytes.left(bytes.size() / 2));
    half.close();
    const PictureReadResult read = readPicture(whole);
    EXPECT_FALSE(read.picture.isNull()) << format << ": " << read.outcome.reason.toStdString();
    const PictureReadResult truncated = readPicture(cut);
    EXPECT_TRUE(truncated.picture.isNull()) << format;
    EXPECT_TRUE(truncated.outcome.reason.startsWith("the file is truncated"))
        << format << ": " << truncated.outcome.reason.toStdString();
    EXPECT_TRUE(readPictureHeader(cut).outcome.reason.startsWith("the file is truncated"))
        << format;
    if (QByteArray(format) == "gif" && bytes.endsWith(';')) {
      QFile open(dir.filePath("open.gif"));
      ASSERT_TRUE(open.open(QIODevice::WriteOnly));
      open.write(bytes.chopped(1));
      open.close();
      EXPECT_TRUE(readPictureHeader(open.fileName()).ok());
    }
  }
}

// A photo taken with the camera turned (orientation 6: turned a quarter
// clockwise to be seen) is read upright, header and pixels alike.
TEST(PictureFileTest, APhotosOrientationIsHonoured) {
  QTemporaryDir dir;
  QImage photo(40, 20, QImage::Format_RGB32);
  photo.fill(Qt::white);
  for (int y = 0; y < 20; ++y) photo.setPixel(0, y, qRgb(0, 0, 0));  // a black left edge
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(photo.save(&buffer, "JPG", 100));
  // An APP1 segment with one tag, orientation = 6, after the start marker.
  const QByteArray tiff = QByteArray("MM\0\x2a\0\0\0\x08", 8) +
                          QByteArray("\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 14) +
                          QByteArray("\0\0\0\0", 4);
  const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
  QByteArray segment("\xff\xe1", 2);
  segment.append(static_cast<char>((exif.size() + 2) >> 8));
  segment.append(static_cast<char>((exif.size() + 2) & 0xff));
  jpeg.insert(2, segment + exif);
  const QString name = dir.filePath("turned.jpg");
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(jpeg);
  file.close();
  EXPECT_EQ(readPictureHeader(name).size, QSize(20, 40));
  const QImage upright = readPicture(name).picture;
  ASSERT_EQ(upright.size(), QSize(20, 40));
  // Turned clockwise, the left edge is on top.
  EXPECT_LT(qGray(upright.pixel(10, 0)), 64);
  EXPECT_GT(qGray(upright.pixel(10, 39)), 192);
}

}  // namespace

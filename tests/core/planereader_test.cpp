// SPDX-License-Identifier: GPL-3.0-or-later
// The plane reader against the toolkit's reader: the same cells, the same
// density, for every kind of file a share or a stack may come as.
#include "core/files/planereader.h"

#include <gtest/gtest.h>
#include <png.h>

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>
#include <csetjmp>
#include <functional>
#include <vector>

#include "core/files/picturefile.h"
#include "testsupport.h"

namespace {

// Writes the value low byte first, as every multi-byte BMP header field is stored.
void put16(QByteArray& b, std::uint16_t v) {
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>(v >> 8));
}
// Writes four bytes, least significant first, e.g. 40 becomes 28 00 00 00.
void put32(QByteArray& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A black-and-white picture as a plain BMP written by hand: 1 bit (index 0
// black unless `whiteFirst`), 24 or 32 bits; rows bottom-up unless
// `topDown`.
QByteArray bmpOf(const QImage& picture, int bits, bool topDown, bool whiteFirst = false) {
  const int w = picture.width();
  const int h = picture.height();
  // Each BMP row is padded to a multiple of 4 bytes. At width 70, 1 bit gives (70 + 31) / 32 * 4 =
  // 12 bytes and 24 bits gives (1680 + 31) / 32 * 4 = 212 bytes.
  const int stride = (w * bits + 31) / 32 * 4;
  // A 1-bit file carries two 4-byte palette entries; 24 and 32 bits carry none.
  const int palette = bits == 1 ? 8 : 0;
  QByteArray b("BM");
  // File size: the 14-byte file header and the 40-byte info header (54 in all), then the palette,
  // then the padded rows.
  put32(b, static_cast<std::uint32_t>(54 + palette + stride * h));
  put32(b, 0);
  // Offset of the first pixel row, just past the headers and the palette.
  put32(b, static_cast<std::uint32_t>(54 + palette));
  put32(b, 40);
  put32(b, static_cast<std::uint32_t>(w));
  // A negative height tells readers the rows run top-down.
  put32(b, static_cast<std::uint32_t>(topDown ? -h : h));
  put16(b, 1);
  put16(b, static_cast<std::uint16_t>(bits));
  put32(b, 0);
  put32(b, static_cast<std::uint32_t>(stride * h));
  // Unequal horizontal and vertical densities, so a reader that swaps or merges them fails the
  // density check in ReadsTheCellsTheToolkitReads.
  put32(b, 2835);
  put32(b, 3780);
  // Colours used: both palette entries for 1 bit, 0 (meaning all or none) otherwise.
  put32(b, bits == 1 ? 2 : 0);
  put32(b, 0);
  if (bits == 1) {
    // Palette order decides which index is black. The whiteFirst case checks that the reader looks
    // up the palette rather than assuming index 0 is black.
    put32(b, whiteFirst ? 0x00FFFFFFu : 0);
    put32(b, whiteFirst ? 0 : 0x00FFFFFFu);
  }
  for (int i = 0; i < h; ++i) {
    // Bottom-up files store the picture's last row first.
    const int y = topDown ? i : h - 1 - i;
    QByteArray row(stride, '\0');
    for (int x = 0; x < w; ++x) {
      const bool black = picture.pixel(x, y) == 0xFF000000u;
      if (bits == 1) {
        // A bit is set when its pixel is palette index 1, most significant bit first. That is
        // black when whiteFirst and white otherwise.
        if (black == whiteFirst) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
      } else {
        // Only the three colour bytes are written. In 32 bits the fourth byte of each pixel stays
        // 0, and row padding stays 0.
        for (int c = 0; c < 3; ++c) row[x * (bits / 8) + c] = black ? '\0' : '\xFF';
      }
    }
    b.append(row);
  }
  return b;
}

// An interlaced PNG written with libpng: 1-bit grey, or 8-bit RGB.
bool writeInterlacedPng(const QImage& picture, const QString& name, bool oneBit) {
  // Returns false if the file cannot be opened or if libpng reports an error while writing.
  FILE* f = std::fopen(QFile::encodeName(name).constData(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const int w = picture.width();
  const int h = picture.height();
  // Bytes per row: 1-bit grey packs 8 pixels a byte, e.g. (70 + 7) / 8 = 9; RGB takes 3 bytes a
  // pixel, e.g. 210.
  const std::size_t stride = oneBit ? static_cast<std::size_t>((w + 7) / 8) : std::size_t(w) * 3;
  std::vector<png_byte> pixels(stride * static_cast<std::size_t>(h), 0);
  std::vector<png_bytep> rows(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    rows[static_cast<std::size_t>(y)] = pixels.data() + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < w; ++x) {
      // Any pixel other than opaque black counts as white.
      const bool white = picture.pixel(x, y) != 0xFF000000u;
      if (oneBit) {
        // In 1-bit grey, sample 1 is white, so only white pixels set their bit.
        if (white)
          rows[static_cast<std::size_t>(y)][x / 8] |= static_cast<png_byte>(0x80 >> (x % 8));
      } else {
        for (int c = 0; c < 3; ++c) rows[static_cast<std::size_t>(y)][x * 3 + c] = white ? 255 : 0;
      }
    }
  }
  bool ok = false;
  // libpng jumps back here on an error. The branch is then skipped, ok stays false, and the
  // cleanup below still runs.
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h),
                 oneBit ? 1 : 8, oneBit ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Lets png_write_image take whole rows and itself split them into the seven Adam7 passes.
    png_set_interlace_handling(png);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    ok = true;
  }
  // Freed on both the success and the error path, before the file is closed.
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return ok;
}

// Each test gets a fresh temporary directory for its files.
class PlaneReaderTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // 70 x 9: rows that end inside a byte and inside a word.
  const QImage noise = noisePicture(QSize(70, 9), 7);

  QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  // True only when the file opens and every byte is written.
  bool writeBytes(const QString& name, const QByteArray& bytes) const {
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  }
};

// Every file is made from the same 70 x 9 noise. Each row spans two 64-bit words, the second
// holding cells 64 to 69, so shifting that word right by 6 must leave 0.
TEST_F(PlaneReaderTest, ReadsTheCellsTheToolkitReads) {
  struct Case {
    const char* name;
    std::function<bool(const QString&)> write;
  };
  const QImage& n = noise;
  // Makes a writer that converts the noise to `format` and saves it through the toolkit as `type`.
  const auto save = [&](QImage::Format format, const char* type) {
    // Captures the noise by reference; it lives in the fixture, which outlasts every call made in
    // the loop.
    return [&n, format, type](const QString& name) {
      return n.convertToFormat(format).save(name, type);
    };
  };
  const Case cases[] = {
      {"mono.png", save(QImage::Format_Mono, "PNG")},
      {"grey8.png", save(QImage::Format_Grayscale8, "PNG")},
      {"grey16.png", save(QImage::Format_Grayscale16, "PNG")},
      {"palette.png", save(QImage::Format_Indexed8, "PNG")},
      {"rgb.png", save(QImage::Format_RGB32, "PNG")},
      {"rgba.png", save(QImage::Format_ARGB32, "PNG")},
      {"rgba64.png", save(QImage::Format_RGBA64, "PNG")},
      {"interlaced1.png", [&](const QString& f) { return writeInterlacedPng(n, f, true); }},
      {"interlaced8.png", [&](const QString& f) { return writeInterlacedPng(n, f, false); }},
      {"toolkit.bmp", save(QImage::Format_RGB32, "BMP")},
      {"toolkit1.bmp", save(QImage::Format_Mono, "BMP")},
      {"bottomup1.bmp", [&](const QString& f) { return writeBytes(f, bmpOf(n, 1, false)); }},
      {"topdown1.bmp", [&](const QString& f) { return writeBytes(f, bmpOf(n, 1, true)); }},
      {"whitefirst1.bmp",
       [&](const QString& f) { return writeBytes(f, bmpOf(n, 1, false, true)); }},
      {"bottomup24.bmp", [&](const QString& f) { return writeBytes(f, bmpOf(n, 24, false)); }},
      {"topdown24.bmp", [&](const QString& f) { return writeBytes(f, bmpOf(n, 24, true)); }},
      {"plain32.bmp", [&](const QString& f) { return writeBytes(f, bmpOf(n, 32, false)); }},
      {"other.gif", save(QImage::Format_Indexed8, "GIF")},
      {"other.tif", save(QImage::Format_RGB32, "TIFF")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = path(c.name);
    // GIF and TIFF cases are skipped when this toolkit build cannot write them; every other case
    // always runs.
    if (QByteArray(c.name).endsWith("gif") || QByteArray(c.name).endsWith("tif")) {
      // Only where the toolkit has a writer for the format.
      if (!QImageWriter::supportedImageFormats().contains(QFileInfo(file).suffix().toLatin1()))
        continue;
    }
    ASSERT_TRUE(c.write(file));
    // The toolkit's own reading, as ARGB32, so black compares exactly against 0xFF000000.
    const QImage expected = readPicture(file).picture.convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(expected.isNull());
    const PlaneReadResult read = readPlane(file);
    ASSERT_DONE(read.outcome);
    // The file must come back as a plane, not as a picture of other colours.
    ASSERT_TRUE(read.blackAndWhite());
    ASSERT_EQ(QSize(read.plane.width, read.plane.height), expected.size());
    // Counts cells where the plane and the toolkit disagree on black; a single difference fails
    // the case.
    int differ = 0;
    for (int y = 0; y < expected.height(); ++y)
      for (int x = 0; x < expected.width(); ++x)
        differ += read.plane.black(x, y) != (expected.pixel(x, y) == 0xFF000000u);
    EXPECT_EQ(differ, 0);
    // The density must match the toolkit's reading of the same file, in both directions.
    EXPECT_EQ(read.dotsPerMeter, QSize(expected.dotsPerMeterX(), expected.dotsPerMeterY()));
    // Nothing set past the width, where a stack would OR it in.
    for (int y = 0; y < read.plane.height; ++y) EXPECT_EQ(read.plane.row(y)[1] >> 6, 0u);
  }
}

// A single pixel that is neither black nor white turns the whole read into a picture. The outcome
// is still ok, but no plane is given.
TEST_F(PlaneReaderTest, APictureOfOtherColoursComesBackWhole) {
  // One grey pixel, among the first eight of a row or in the row's last,
  // partial eight.
  QImage early = noise.convertToFormat(QImage::Format_RGB32);
  // Pixel 3 of row 2 falls in the first byte of a 1-bit row.
  early.setPixel(3, 2, qRgb(128, 128, 128));
  QImage late = noise.convertToFormat(QImage::Format_RGB32);
  // Pixel 69 of row 8 falls in the ninth, partial byte (bits 64 to 69), and is off-white by one
  // unit of blue.
  late.setPixel(69, 8, qRgb(255, 255, 254));
  const QImage earlyPalette = early.convertToFormat(QImage::Format_Indexed8);
  const QImage earlyGrey = early.convertToFormat(QImage::Format_Grayscale8);
  for (const char* name :
       {"early.png", "early.bmp", "late.png", "late.bmp", "palette.png", "grey.png"}) {
    const QString file = path(name);
    // Chooses by the name's first letter: early, late, palette, or else grey.
    const QImage& picture = name[0] == 'e'   ? early
                            : name[0] == 'l' ? late
                            : name[0] == 'p' ? earlyPalette
                                             : earlyGrey;
    ASSERT_TRUE(picture.save(file));
    const PlaneReadResult read = readPlane(file);
    ASSERT_TRUE(read.outcome.ok()) << name;
    EXPECT_FALSE(read.blackAndWhite()) << name;
    EXPECT_TRUE(read.plane.empty()) << name;
    // The picture handed back must equal the toolkit's reading, pixel for pixel.
    EXPECT_EQ(read.picture, readPicture(file).picture.convertToFormat(QImage::Format_ARGB32))
        << name;
  }
}

TEST_F(PlaneReaderTest, BrokenFilesAndAStoppedTokenGiveNoPlane) {
  const QString whole = path("whole.png");
  ASSERT_TRUE(noise.convertToFormat(QImage::Format_Mono).save(whole));
  QFile in(whole);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray bytes = in.readAll();
  const QString cut = path("cut.png");
  // A PNG cut off after half its bytes.
  ASSERT_TRUE(writeBytes(cut, bytes.left(bytes.size() / 2)));
  const QString cutBmp = path("cut.bmp");
  // A 24-bit BMP missing its last 100 bytes, inside the pixel rows.
  ASSERT_TRUE(writeBytes(cutBmp, bmpOf(noise, 24, false).chopped(100)));
  const QString text = path("text.png");
  ASSERT_TRUE(writeBytes(text, "not a picture at all"));
  for (const QString& file : {cut, cutBmp, text}) {
    const PlaneReadResult read = readPlane(file);
    EXPECT_EQ(read.outcome.kind, Outcome::Kind::Unreadable) << file.toStdString();
    EXPECT_FALSE(read.outcome.reason.isEmpty());
    EXPECT_TRUE(read.plane.empty());
  }
  // The cut PNG is refused with a reason that names truncation.
  EXPECT_TRUE(readPlane(cut).outcome.reason.startsWith("the file is truncated"));
  // A cell changed inside the pixel data: the chunk's checksum tells.
  QByteArray flipped = bytes;
  // indexOf gives -1 when the tag is missing, making data 3, which the next assertion catches.
  // Otherwise data points just past the tag.
  const int data = static_cast<int>(flipped.indexOf("IDAT")) + 4;
  ASSERT_GT(data, 4);
  // Flips one bit 20 bytes past the IDAT tag, so the stored chunk checksum no longer matches.
  flipped[data + 20] = static_cast<char>(flipped[data + 20] ^ 0x10);
  const QString changed = path("changed.png");
  ASSERT_TRUE(writeBytes(changed, flipped));
  EXPECT_EQ(readPlane(changed).outcome.kind, Outcome::Kind::Unreadable);
  // The token is cancelled before any reading begins. Both formats must then report Cancelled
  // rather than read anything.
  CancelToken stopped;
  stopped.cancel();
  const QString bmp = path("whole.bmp");
  ASSERT_TRUE(writeBytes(bmp, bmpOf(noise, 24, false)));
  for (const QString& file : {whole, bmp}) {
    const PlaneReadResult read = readPlane(file, &stopped);
    EXPECT_EQ(read.outcome.kind, Outcome::Kind::Cancelled) << file.toStdString();
    EXPECT_TRUE(read.plane.empty());
  }
}

TEST_F(PlaneReaderTest, ManyFilesComeInTheirOrderUntilTheTakerOrTheTokenStops) {
  QStringList files;
  std::vector<std::vector<std::uint64_t>> expected;
  for (int i = 0; i < 5; ++i) {
    files << dir.filePath(QStringLiteral("share%1.png").arg(i));
    ASSERT_TRUE(
        noisePicture(QSize(70, 9), 20 + i).convertToFormat(QImage::Format_Mono).save(files.last()));
    // Each file's plane read on its own is the reference for the batched read below.
    expected.push_back(readPlane(files.last()).plane.bits);
  }
  struct Case {
    const char* what;
    int stopAfter;  // the last index the taker accepts
    bool cancelled;
    std::vector<int> seen;
    bool readsCancelled;
  };
  const Case cases[] = {
      {"every file", 99, false, {0, 1, 2, 3, 4}, false},
      {"the taker stops", 1, false, {0, 1}, false},
      {"a cancelled token", 99, true, {0, 1, 2, 3, 4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CancelToken token;
    if (c.cancelled) token.cancel();
    std::vector<int> seen;
    // The taker gets each file's index and result, and returning false stops the run.
    readPlanesInOrder(openForReading(files), &token, [&](int index, PlaneReadResult& read) {
      seen.push_back(index);
      if (c.readsCancelled) {
        EXPECT_EQ(read.outcome.kind, Outcome::Kind::Cancelled);
      } else {
        EXPECT_EQ(read.plane.bits, expected[static_cast<std::size_t>(index)]);
      }
      // With stopAfter 1, index 0 returns true and index 1 returns false, so seen is {0, 1}. A
      // cancelled token still hands every file over, each marked Cancelled.
      return index < c.stopAfter;
    });
    EXPECT_EQ(seen, c.seen);
  }
}

// A job checks its shares' headers and then reads their cells through the
// same opening: a file put in a checked one's place in between is not what
// gets read, and an opened picture may be read again.
TEST_F(PlaneReaderTest, AnOpenedPictureIsReadFromTheFileThatWasChecked) {
  const QString name = path("share.png");
  ASSERT_TRUE(noise.convertToFormat(QImage::Format_Mono).save(name));
  // The cells as read from the file that is about to be checked.
  const std::vector<std::uint64_t> checked = readPlane(name).plane.bits;
  // The header is read here, before the file on disk is swapped.
  const OpenedPicture opened = openForReading(name);
  ASSERT_TRUE(opened.header.ok());
  EXPECT_EQ(opened.header.size, noise.size());
  const QString other = path("other.png");
  ASSERT_TRUE(noisePicture(QSize(70, 9), 8).convertToFormat(QImage::Format_Mono).save(other));
  ASSERT_TRUE(QFile::remove(name));
  ASSERT_TRUE(QFile::rename(other, name));
  // Confirms that the name now really leads to different cells.
  ASSERT_NE(readPlane(name).plane.bits, checked);
  // Reading through the opening twice must both times give the checked file's cells.
  for (int time = 0; time < 2; ++time) {
    const PlaneReadResult read = readPlane(opened);
    ASSERT_TRUE(read.blackAndWhite()) << read.outcome.reason.toStdString();
    EXPECT_EQ(read.plane.bits, checked) << "read " << time + 1;
  }
  // A missing file's opening shows its failure when read, as Unreadable.
  const OpenedPicture missing = openForReading(path("missing.png"));
  EXPECT_EQ(readPlane(missing).outcome.kind, Outcome::Kind::Unreadable);
}

}  // namespace

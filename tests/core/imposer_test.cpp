// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wayback/imposer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "testsupport.h"

namespace {

// Each test gets a fresh temporary folder and a fresh imposer; the folder and its files go when
// the fixture is destroyed.
class ImposerTest : public testing::Test {
 protected:
  // Saves a picture and returns its name as the imposer takes it.
  QByteArray file(const QString& name, const QImage& image, const char* format = nullptr) {
    const QString path = dir.filePath(name);
    // A null format lets the image library choose the file type from the name's suffix.
    EXPECT_TRUE(image.save(path, format));
    return path.toUtf8();
  }
  static QImage filled(int w, int h, QRgb colour) {
    // ARGB32 so a test can set alpha per pixel.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
  }

  QTemporaryDir dir;
  Imposer imposer;
};

TEST_F(ImposerTest, ZoomIsClamped) {
  struct Case {
    std::uint16_t set, expected;
  };
  for (const Case& c :
       {Case{0, 1}, Case{1, 1}, Case{7, 7}, Case{20, 20}, Case{21, 20}, Case{65535, 20}}) {
    imposer.setZoom(c.set);
    EXPECT_EQ(imposer.zoom(), c.expected) << c.set;
  }
}

TEST_F(ImposerTest, NothingStackedGivesNothing) {
  // With no pictures, superimpose returns nothing, save refuses with a reason, and no file with
  // the .bmp suffix is written.
  EXPECT_FALSE(imposer.superimpose().has_value());
  QByteArray name = dir.filePath("result").toUtf8();
  const Outcome saved = imposer.save(name);
  EXPECT_EQ(saved.kind, Outcome::Kind::Refused);
  EXPECT_FALSE(saved.reason.isEmpty());
  EXPECT_FALSE(QFile::exists(dir.filePath("result.bmp")));
}

TEST_F(ImposerTest, OnePictureIsEnlargedBlockForBlock) {
  QImage image = pictureOf({"#.........", "..........", "..........", ".........#"});
  ASSERT_TRUE(imposer.addImage(file("a.png", image)));
  imposer.setZoom(3);
  const auto out = imposer.superimpose();
  ASSERT_TRUE(out.has_value());
  // At zoom 3 the 10 by 4 picture becomes 30 by 12; pixel (0, 0) fills the block 0..2 by 0..2, (3,
  // 0) starts the white block of pixel (1, 0), and (29, 11) lies in the block of the black pixel
  // (9, 3).
  EXPECT_EQ(out->size(), QSize(30, 12));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(qRed(out->pixel(x, y)), 0);
  EXPECT_EQ(qRed(out->pixel(3, 0)), 255);
  EXPECT_EQ(qRed(out->pixel(29, 11)), 0);
}

TEST_F(ImposerTest, StackingIsTheAndOfTheColourBytes) {
  ASSERT_TRUE(imposer.addImage(file("a.png", pictureOf({"#..", "..."}))));
  ASSERT_TRUE(imposer.addImage(file("b.png", pictureOf({"...", "..#"}))));
  // grey is translucent everywhere, yet the result is fully opaque, so alpha is not combined like
  // the colour bytes; each colour byte is the AND across all pictures, so black in any picture
  // stays black.
  QImage grey = filled(3, 2, qRgba(0xFF, 0xFF, 0xFF, 0x40));
  grey.setPixel(1, 0, qRgba(0x80, 0x80, 0x80, 0x40));
  QImage darker = filled(3, 2, 0xFFFFFFFFu);
  darker.setPixel(1, 0, qRgb(0x7F, 0x7F, 0x7F));
  ASSERT_TRUE(imposer.addImage(file("grey.png", grey)));
  ASSERT_TRUE(imposer.addImage(file("darker.png", darker)));
  const auto out = imposer.superimpose();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(out->pixel(2, 1), 0xFF000000u);
  EXPECT_EQ(out->pixel(1, 0), 0xFF000000u) << "0x80 AND 0x7F is black";
  EXPECT_EQ(out->pixel(2, 0), 0xFFFFFFFFu) << "opaque although one picture was not";
}

TEST_F(ImposerTest, PalettePicturesCombineLikeAnyOther) {
  // Mono and 8-bit indexed pictures combine with a plain one; each picture's black pixel shows and
  // the untouched pixel (1, 0) stays white.
  QImage mono = pictureOf({"#.", ".."}).convertToFormat(QImage::Format_Mono);
  QImage indexed = pictureOf({"..", ".#"}).convertToFormat(QImage::Format_Indexed8);
  ASSERT_TRUE(imposer.addImage(file("mono.bmp", mono)));
  ASSERT_TRUE(imposer.addImage(file("indexed.png", indexed)));
  ASSERT_TRUE(imposer.addImage(file("plain.bmp", pictureOf({"..", "#."}))));
  const auto out = imposer.superimpose();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(out->pixel(1, 1), 0xFF000000u);
  EXPECT_EQ(out->pixel(0, 1), 0xFF000000u);
  EXPECT_EQ(out->pixel(1, 0), 0xFFFFFFFFu);
}

TEST_F(ImposerTest, SizeCheckAndUnreadableFiles) {
  const QByteArray missing = dir.filePath("missing.png").toUtf8();
  QFile junk(dir.filePath("junk.png"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  // Two unreadable files before any picture leave the count at 0; after a 2 by 1 picture, a 3 by 2
  // one is refused for size and a missing file is still unreadable, so one picture is held.
  EXPECT_EQ(imposer.addImageChecked(missing), Imposer::AddResult::Unreadable);
  EXPECT_EQ(imposer.addImageChecked(dir.filePath("junk.png").toUtf8()),
            Imposer::AddResult::Unreadable);
  EXPECT_EQ(imposer.count(), 0) << "an unreadable first file is refused";
  EXPECT_EQ(imposer.addImageChecked(file("a.png", pictureOf({"#."}))), Imposer::AddResult::Added);
  EXPECT_EQ(imposer.addImageChecked(file("big.png", pictureOf({"#..", "..."}))),
            Imposer::AddResult::SizeMismatch);
  EXPECT_EQ(imposer.addImageChecked(missing), Imposer::AddResult::Unreadable);
  EXPECT_EQ(imposer.count(), 1);
}

TEST_F(ImposerTest, DuplicatesAndRemoval) {
  const QByteArray a = file("a.png", pictureOf({"#."}));
  const QByteArray b = file("b.png", pictureOf({".#"}));
  ASSERT_TRUE(imposer.addImage(a));
  const QImage once = *imposer.superimpose();
  // The same file added twice is counted twice, yet the stack is unchanged because ANDing a
  // picture with itself changes nothing; both sides are compared as RGB32 so only colours matter.
  ASSERT_TRUE(imposer.addImage(a));
  EXPECT_EQ(imposer.superimpose()->convertToFormat(QImage::Format_RGB32),
            once.convertToFormat(QImage::Format_RGB32));
  ASSERT_TRUE(imposer.addImage(b));
  EXPECT_EQ(imposer.count(), 3);
  EXPECT_EQ(imposer.nameAt(2), b);
  EXPECT_EQ(imposer.nameAt(3), QByteArray());
  EXPECT_EQ(imposer.nameAt(-1), QByteArray());
  // removeImage drops every entry with that name, 3 down to 1, and a second call finds none;
  // removeAt accepts only indexes 0 .. count - 1.
  EXPECT_TRUE(imposer.removeImage(a));
  EXPECT_EQ(imposer.count(), 1);
  EXPECT_FALSE(imposer.removeImage(a));
  EXPECT_FALSE(imposer.removeAt(1));
  EXPECT_FALSE(imposer.removeAt(-1));
  EXPECT_TRUE(imposer.removeAt(0));
  EXPECT_EQ(imposer.count(), 0);
}

TEST_F(ImposerTest, FileChangedOnDiskShowsItsNewContent) {
  const QByteArray a = file("a.png", pictureOf({"#."}));
  ASSERT_TRUE(imposer.addImage(a));
  EXPECT_EQ(imposer.superimpose()->pixel(1, 0), 0xFFFFFFFFu);
  // The file is rewritten and its modification time moved 5 seconds ahead, so it differs from the
  // time seen when the first stack was made.
  file("a.png", pictureOf({".#"}));
  QFile changed(QString::fromUtf8(a));
  ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
  ASSERT_TRUE(changed.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                  QFileDevice::FileModificationTime));
  changed.close();
  const auto out = imposer.superimpose();
  // The stack now shows the new content: (0, 0) white and (1, 0) black.
  EXPECT_EQ(out->pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(out->pixel(1, 0), 0xFF000000u);
}

TEST_F(ImposerTest, SaveAppendsBmpWhereMissing) {
  ASSERT_TRUE(imposer.addImage(file("a.png", pictureOf({"#.", ".."}))));
  imposer.setZoom(2);
  struct Case {
    const char* given;
    const char* written;
  };
  for (const Case& c : {Case{"result", "result.bmp"}, Case{"x.BMP", "x.BMP"},
                        Case{"x.png", "x.png.bmp"}, Case{"x.bmp", "x.bmp"}, Case{"bm", "bm.bmp"}}) {
    // .bmp is appended unless the name already ends in it in either case; name is updated in place
    // to the written one, and the 2 by 2 picture at zoom 2 gives 4 by 4.
    QByteArray name = dir.filePath(c.given).toUtf8();
    ASSERT_TRUE(imposer.saveImage(name)) << c.given;
    EXPECT_EQ(name, dir.filePath(c.written).toUtf8());
    QImage saved(dir.filePath(c.written), "BMP");
    EXPECT_EQ(saved.size(), QSize(4, 4)) << c.written;
  }
  QByteArray unwritable = dir.filePath("no/such/folder/x").toUtf8();
  // A folder that does not exist makes save report WriteFailed with a reason.
  const Outcome saved = imposer.save(unwritable);
  EXPECT_EQ(saved.kind, Outcome::Kind::WriteFailed);
  EXPECT_FALSE(saved.reason.isEmpty());
}

TEST_F(ImposerTest, ZoomStaysWithinTheMemoryLimit) {
  ASSERT_TRUE(imposer.addImage(file("a.png", filled(100, 50, 0xFFFFFFFFu))));
  // 4 bytes per pixel times 100 by 50 pixels times zoom squared: zoom 3 needs 9 and fits, zoom 4
  // would need 16.
  imposer.setZoomedLimit(4 * 100 * 50 * 9);  // room for zoom 3
  imposer.setZoom(20);
  // The asked zoom of 20 is lowered to 3 for output, giving 300 by 150, and saving works at that
  // zoom.
  EXPECT_EQ(imposer.effectiveZoom(), 3);
  EXPECT_EQ(imposer.superimpose()->size(), QSize(300, 150));
  QByteArray name = dir.filePath("zoomed").toUtf8();
  EXPECT_TRUE(imposer.saveImage(name));
}

}  // namespace

namespace {

TEST_F(ImposerTest, ReadsPicturesLargerThanThePictureLibraryDefault) {
  // 6000 x 6000 decodes to 144 MB, over the picture library's own limit,
  // yet shares of that size are what large requests write.
  QImage big(6000, 6000, QImage::Format_RGB32);
  big.fill(Qt::white);
  big.setPixel(5999, 5999, 0xFF000000u);
  const QByteArray name = file("big.png", big);
  // Frees the 144 MB source image before the imposer reads the file.
  big = QImage();
  ASSERT_EQ(imposer.addImageChecked(name), Imposer::AddResult::Added);
  const auto out = imposer.superimpose();
  ASSERT_TRUE(out.has_value());
  // The single black pixel at the far corner survives reading and stacking.
  EXPECT_EQ(out->pixel(5999, 5999), 0xFF000000u);
}

}  // namespace

namespace {

TEST(ImposerZoomTest, EnlargingEqualsTheToolkitsUnsmoothedScaling) {
  QImage picture(7, 5, QImage::Format_ARGB32);
  // A linear congruential step from a fixed start gives the same varied colours each run; ORing
  // 0x80000000 sets the top alpha bit.
  std::uint32_t state = 1;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      state = state * 1664525u + 1013904223u;
      picture.setPixel(x, y, state | 0x80000000u);
    }
  }
  for (int zoom = 1; zoom <= 20; ++zoom) {
    // scaledToHeight keeps the aspect ratio, so the reference is 7 * zoom by 5 * zoom with
    // nearest-pixel sampling.
    EXPECT_EQ(Imposer::enlarged(picture, zoom),
              picture.scaledToHeight(5 * zoom, Qt::FastTransformation))
        << "zoom " << zoom;
  }
}

}  // namespace

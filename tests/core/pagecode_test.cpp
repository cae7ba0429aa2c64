// SPDX-License-Identifier: GPL-3.0-or-later
// A printed page's code: what it carries comes back as it was written, a
// code that is not one of ours is refused, and the cells' digest is the
// same from a share file's plane and from its picture.
#include "core/print/pagecode.h"

#include <gtest/gtest.h>

#include <QImage>

#include "tests/support/matchers.h"

namespace {

PageCode aCode() {
  PageCode code;
  code.cells = QSize(144, 32);
  code.pixelMm = QSizeF(0.254, 0.254);
  const QMap<QString, QString> text{{"tessellon.scheme", "kofn"},
                                    {"tessellon.k", "2"},
                                    {"tessellon.n", "3"},
                                    {"tessellon.participant", "2"},
                                    {"tessellon.block", "3x1"},
                                    {"tessellon.layout", "expanded"},
                                    {"tessellon.set", "0123456789abcdef0123456789abcdef"}};
  const DescriptionReadResult read = readDescription(text);
  EXPECT_TRUE(read.description.has_value()) << read.outcome.reason.toStdString();
  if (read.description) code.description = *read.description;
  code.digest = QByteArray::fromHex("00112233445566778899aabbccddeeff");
  return code;
}

TEST(PageCodeTest, WhatItCarriesComesBack) {
  const PageCode code = aCode();
  const PageCodeReadResult back = readPageCodeText(pageCodeText(code));
  ASSERT_DONE(back.outcome);
  EXPECT_EQ(back.code.digest, code.digest);
  EXPECT_EQ(back.code.cells, code.cells);
  EXPECT_EQ(back.code.description.participant, 2);
  // A symbol of 41 modules: what the page's layout leaves room for.
  EXPECT_EQ(pageCodeSymbol(pageCodeText(code)).width(), 41);
  PageCode older = code;
  older.digest.clear();
  const PageCodeReadResult unchecked = readPageCodeText(pageCodeText(older));
  ASSERT_DONE(unchecked.outcome);
  EXPECT_TRUE(unchecked.code.digest.isEmpty());
}

TEST(PageCodeTest, ACodeThatIsNotOursIsRefused) {
  const QByteArray text = pageCodeText(aCode());
  struct Case {
    const char* what;
    QByteArray text;
    const char* says;
  };
  QByteArray shortDigest = text;
  shortDigest.replace("H:00112233445566778899AABBCCDDEEFF", "H:0011");
  const Case cases[] = {
      {"another first word", "SOMETHING ELSE", "not a share page's"},
      {"bytes of another encoding",
       QByteArray(text).replace("KOFN",
                                "K\xc3\x96"
                                "FN"),
       "characters no share page's"},
      {"a digest too short", shortDigest, "(check)"},
      {"a key twice", text + " C:1X1", "given twice"},
  };
  for (const Case& c : cases) {
    const PageCodeReadResult read = readPageCodeText(c.text);
    EXPECT_FALSE(read.outcome.ok()) << c.what;
    EXPECT_TRUE(read.outcome.reason.contains(c.says))
        << c.what << ": " << read.outcome.reason.toStdString();
  }
}

TEST(PageCodeTest, TheDigestOfAPlaneIsThatOfItsPicture) {
  BitPlane plane(70, 3);
  QImage picture(70, 3, QImage::Format_Grayscale8);
  picture.fill(255);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 70; ++x)
      if ((x * 7 + y * 3) % 5 == 0) {
        plane.row(y)[x / 64] |= std::uint64_t{1} << (x % 64);
        picture.scanLine(y)[x] = 0;
      }
  const QByteArray digest = cellsDigest(plane);
  EXPECT_EQ(digest.size(), kCellsDigestBytes);
  EXPECT_EQ(cellsDigest(picture), digest);
  // One cell, the last of the last row (past the last whole byte), and
  // the size alone each change it.
  plane.row(2)[1] ^= std::uint64_t{1} << (69 - 64);
  EXPECT_NE(cellsDigest(plane), digest);
  EXPECT_NE(cellsDigest(BitPlane(70 * 3, 1)), cellsDigest(BitPlane(70, 3)));
}

}  // namespace

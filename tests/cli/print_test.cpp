// SPDX-License-Identifier: GPL-3.0-or-later
// Print-ready PDFs, checked the way a printer would see them: rasterised
// at 600 dpi with poppler's pdftoppm.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <set>

#include "clitest.h"

namespace {

class PrintTest : public CliTest {
 protected:
  // The pages of a PDF as black-and-white pictures at 600 dpi, without
  // anti-aliasing (a printer does none either).
  std::vector<QImage> rasterise(const QString& pdf) {
    QProcess process;
    process.start("pdftoppm",
                  {"-r", "600", "-aa", "no", "-aaVector", "no", "-gray", pdf, path("page")});
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::vector<QImage> pages;
    QImageReader::setAllocationLimit(1024);  // a page at 600 dpi is past the default
    for (const QString& name :
         QDir(dir.path()).entryList({"page-*.pgm"}, QDir::Files, QDir::Name)) {
      pages.push_back(QImage(path(name)).convertToFormat(QImage::Format_Grayscale8));
      QFile::remove(path(name));
    }
    return pages;
  }
  // The share. Its squares of 60 dots always cover a whole 20 x 20 tile of
  // the page, which thin marks and small text never do: the solid tiles
  // give the share to within a tile, and its outermost black dots in
  // that band give its edges exactly.
  static QRect shareRect(const QImage& page) {
    auto black = [&](int x, int y) { return page.constScanLine(y)[x] < 128; };
    constexpr int kTile = 20;
    // The page's code has solid squares too; it lies apart from the share,
    // past rows of tiles with none, so the share is the run of tile rows
    // that holds the most solid tiles. Inside the share a single row of
    // tiles astride two rows of cells may have none; the code's 2 mm of
    // paper leave at least two.
    std::vector<std::vector<int>> rows;  // solid tiles' x, a row of tiles each
    for (int ty = 0; ty + kTile <= page.height(); ty += kTile) {
      rows.emplace_back();
      for (int tx = 0; tx + kTile <= page.width(); tx += kTile) {
        bool solid = true;
        for (int y = ty; y < ty + kTile && solid; ++y)
          for (int x = tx; x < tx + kTile && solid; ++x) solid = black(x, y);
        if (solid) rows.back().push_back(tx);
      }
    }
    std::size_t bestStart = 0, bestEnd = 0, bestCount = 0;
    for (std::size_t start = 0; start < rows.size();) {
      if (rows[start].empty()) {
        ++start;
        continue;
      }
      std::size_t end = start;
      std::size_t count = 0;
      while (end < rows.size() &&
             (!rows[end].empty() || (end + 1 < rows.size() && !rows[end + 1].empty())))
        count += rows[end++].size();
      if (count > bestCount) {
        bestStart = start;
        bestEnd = end;
        bestCount = count;
      }
      start = end;
    }
    int left = page.width(), top = page.height(), right = -1, bottom = -1;
    for (std::size_t row = bestStart; row < bestEnd; ++row) {
      const int ty = static_cast<int>(row) * kTile;
      for (const int tx : rows[row]) {
        left = std::min(left, tx);
        top = std::min(top, ty);
        right = std::max(right, tx + kTile - 1);
        bottom = std::max(bottom, ty + kTile - 1);
      }
    }
    if (right < 0) return {};
    // The tiles find each edge to within a tile; the page's code lies
    // further off (2 mm, 47 dots) than a band of one more tile reaches.
    const int band = kTile;
    QRect exact(QPoint(right, bottom), QPoint(left, top));
    for (int y = top; y <= bottom; ++y) {
      for (int x = std::max(0, left - band); x <= left; ++x)
        if (black(x, y)) exact.setLeft(std::min(exact.left(), x));
      for (int x = std::min(page.width() - 1, right + band); x >= right; --x)
        if (black(x, y)) exact.setRight(std::max(exact.right(), x));
    }
    for (int x = left; x <= right; ++x) {
      for (int y = std::max(0, top - band); y <= top; ++y)
        if (black(x, y)) exact.setTop(std::min(exact.top(), y));
      for (int y = std::min(page.height() - 1, bottom + band); y >= bottom; --y)
        if (black(x, y)) exact.setBottom(std::max(exact.bottom(), y));
    }
    return exact;
  }
};

TEST_F(PrintTest, PagesShowEachShareAtTheSamePlaceInExactDots) {
  const QString file = secret();  // 12 x 8
  const CliRun shared = run({"share", "kofn", "-k", "2", "-n", "3", "--format", "png", "--pdf",
                              "shares.pdf", "--dpi", "600", "--dots", "60", file});
  ASSERT_RAN(shared);
  EXPECT_EQ(shared.out.last(), "shares.pdf");
  EXPECT_EQ(shared.err,
            "tessellon-cli: PDF: 2.54 mm a pixel (60 printer dots at 600 dpi), portrait\n"
            "tessellon-cli: secret converted exact, 33.3 % black\n")
      << "only our own messages on stderr";
  const std::vector<QImage> pages = rasterise(path("shares.pdf"));
  ASSERT_EQ(pages.size(), 3u);
  // A4 at 600 dpi.
  EXPECT_NEAR(pages[0].width(), 4961, 2);
  EXPECT_NEAR(pages[0].height(), 7016, 2);
  // A share's outermost pixel column may be all white, so the share's
  // place is where the ink of all pages together lies, and each page's ink
  // lies within it.
  QRect first;
  for (const QImage& page : pages) first = first.united(shareRect(page));
  // PNG shares of 2 of 3 have blocks of exactly its 3 sub-pixels, 3 x 1:
  // 36 x 8 share pixels, each 60 printer dots wide and 180 high, so that
  // every block is a square of 180 dots.
  EXPECT_NEAR(first.width(), 36 * 60, 2) << first.width();
  EXPECT_NEAR(first.height(), 8 * 180, 2) << first.height();
  for (const QImage& page : pages) {
    const QRect rect = shareRect(page);
    EXPECT_TRUE(first.adjusted(-1, -1, 1, 1).contains(rect));
    // Crisp: nothing but black and white inside the share.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) {
        const int v = page.constScanLine(y)[x];
        ASSERT_TRUE(v == 0 || v == 255) << "grey " << v << " at " << x << "," << y;
      }
    // Registration marks: ink off each corner, outside the share.
    for (const QPoint& corner :
         {rect.topLeft() + QPoint(-7 * 24, -7 * 24), rect.bottomRight() + QPoint(7 * 24, 7 * 24)}) {
      int ink = 0;
      for (int y = corner.y() - 100; y <= corner.y() + 100; ++y)
        for (int x = corner.x() - 100; x <= corner.x() + 100; ++x)
          if (x >= 0 && y >= 0 && x < page.width() && y < page.height())
            ink += page.constScanLine(y)[x] < 128;
      EXPECT_GT(ink, 50) << "a mark near " << corner.x() << "," << corner.y();
    }
  }
  // Shares 1 and 2 laid on each other (black wins), cell by cell: every
  // white secret pixel stacks the same number of black cells, every black
  // one exactly one more, out of 3: the scheme's contrast of 1/3, with no
  // padding to dilute it.
  std::set<int> whiteCounts;
  std::set<int> blackCounts;
  for (int by = 0; by < 8; ++by) {
    for (int bx = 0; bx < 12; ++bx) {
      int black = 0;
      for (int cell = 0; cell < 3; ++cell) {
        const int px = first.left() + (bx * 3 + cell) * 60 + 30;
        const int py = first.top() + by * 180 + 90;
        black += pages[0].constScanLine(py)[px] < 128 || pages[1].constScanLine(py)[px] < 128;
      }
      (secretBlack(bx, by) ? blackCounts : whiteCounts).insert(black);
    }
  }
  ASSERT_EQ(whiteCounts.size(), 1u);
  ASSERT_EQ(blackCounts.size(), 1u);
  EXPECT_EQ(*blackCounts.begin() - *whiteCounts.begin(), 1);
}

TEST_F(PrintTest, DotSizesAndPagesAreCheckedAndLargeSharesRefused) {
  const QString file = secret();
  ASSERT_EQ(run({"share", "kofk", "--participants", "2", file}).code, 0);
  struct Case {
    QStringList options;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {{"--dot", "0"}, 1, "--dot takes a positive size"},
      {{"--dot", "-1mm"}, 1, "--dot takes a positive size"},
      {{"--dot", "3cm"}, 1, "--dot takes a positive size"},
      {{"--dot", "abc"}, 1, "--dot takes a positive size"},
      {{"--page", "a3"}, 1, "--page takes a4 or letter"},
      {{"--dpi", "20"}, 1, "--dpi takes a number from 72"},
      {{"--dot", "1mm", "--dots", "2"}, 1, "exclude each other"},
      {{"--fit", "--dots", "6"}, 1, "exclude each other"},
      // Whole printer dots, never under 4 (0.1 mm is 2 dots at 600 dpi).
      {{"--dot", "20mm"},
       3,
       "at 20 mm a pixel does not fit on A4 paper; at most 11.091 mm a pixel fits. Use --fit, or "
       "--dot 11.091mm\n"},
      {{"--dot", "0.1mm"}, 3, "under 4 dots (0.169 mm)"},
      {{"--dots", "3"}, 3, "under 4 dots"},
      // A fine printer's 4 dots are too small a cell to align by hand: the
      // floor is 0.169 mm whatever the printer.
      {{"--dpi", "2400", "--dots", "8"}, 3, "under 16 dots (0.169 mm)"},
  };
  for (const Case& c : cases) {
    const CliRun r = run(QStringList{"print", "-o", "out.pdf"} + c.options +
                          QStringList{"Share1.bmp", "Share2.bmp"});
    EXPECT_EQ(r.code, c.code) << c.options.join(' ').toStdString() << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("out.pdf")));
  }
  // --fit takes the largest that fits; letter paper; inches.
  for (const QStringList& options :
       {QStringList{"--fit"}, QStringList{"--page", "letter"}, QStringList{"--dot", "0.02in"}}) {
    const CliRun r = run(QStringList{"print", "--force", "-o", "out.pdf"} + options +
                          QStringList{"Share1.bmp", "Share2.bmp"});
    EXPECT_EQ(r.code, 0) << options.join(' ').toStdString() << ": " << r.err.toStdString();
  }
  // --fit never goes under 4 dots: shares too large for that are refused
  // with a secret size that fits.
  {
    QImage wide(1200, 100, QImage::Format_Mono);
    wide.fill(1);
    for (int x = 0; x < 600; ++x) wide.setPixel(x, 50, 0);
    ASSERT_TRUE(wide.save(path("wide.png")));
    const CliRun tooWide = run({"share", "kofn", "-k", "2", "-n", "3", "--format", "png", "--pdf",
                                 "wide.pdf", "--fit", "--out-dir", ".", "wide.png"});
    EXPECT_EQ(tooWide.code, 3);
    EXPECT_TRUE(tooWide.err.contains("the least that prints reliably"))
        << tooWide.err.toStdString();
    EXPECT_TRUE(tooWide.err.contains("Use --max-size ")) << tooWide.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("wide.pdf")));
    // print --fit of such shares names a secret size that does print.
    ASSERT_EQ(run({"share", "kofn", "-k", "2", "-n", "3", "--format", "png", "--out-dir", ".",
                   "--force", "wide.png"})
                  .code,
              0);
    const CliRun printed = run({"print", "--fit", "-o", "w.pdf", "Share1.png", "Share2.png"});
    EXPECT_EQ(printed.code, 3);
    const QString suggested =
        printed.err.section("share the secret again with --max-size ", 1).section(' ', 0, 0);
    ASSERT_FALSE(suggested.isEmpty()) << printed.err.toStdString();
    ASSERT_EQ(run({"share", "kofn", "-k", "2", "-n", "3", "--format", "png", "--out-dir", ".",
                   "--force", "--dither", "--max-size", suggested, "wide.png"})
                  .code,
              0);
    const CliRun fits = run({"print", "--fit", "-o", "w.pdf", "Share1.png", "Share2.png"});
    EXPECT_EQ(fits.code, 0) << suggested.toStdString() << ": " << fits.err.toStdString();
  }
  // A share that does not fit the page in a share request: nothing at all
  // is written.
  const CliRun refused =
      run({"share", "kofk", "--participants", "3", "--pdf", "big.pdf", "--dot", "30mm", file});
  EXPECT_EQ(refused.code, 3);
  EXPECT_TRUE(refused.err.contains("does not fit")) << refused.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(path("big.pdf")));
  EXPECT_FALSE(QFileInfo::exists(path("Share3.bmp")));
}

TEST_F(PrintTest, PngSharesRecordTheirPhysicalSize) {
  const QString file = secret();
  ASSERT_EQ(run({"share", "kofk", "--participants", "2", "--format", "png", "--pdf", "s.pdf",
                 "--dot", "0.5mm", file})
                .code,
            0);
  // 0.5 mm is 11.8 printer dots at 600 dpi, so 12 (0.508 mm), 1969 pixels
  // a metre across; the square block of 2 of 2 is 2 x 1 pixels, each
  // twice as high as wide.
  EXPECT_EQ(QImage(path("Share1.png")).dotsPerMeterX(), 1969);
  EXPECT_EQ(QImage(path("Share1.png")).dotsPerMeterY(), 984);
}

// Colour shares print in their eight ink colours, exactly: every one of
// them on each page and no other colour (the marks and captions black).
TEST_F(PrintTest, ColourSharesPrintInTheirInkColours) {
  QImage colours(16, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      colours.setPixel(x, y, qRgb(x & 1 ? 0 : 255, x & 2 ? 0 : 255, x & 4 ? 0 : 255));
  ASSERT_TRUE(colours.save(path("colours.png")));
  const CliRun shared =
      run({"share", "kofk", "--participants", "2", "--colour", "--format", "png", "--pdf",
           "shares.pdf", "--dpi", "600", "--dots", "60", "colours.png"});
  ASSERT_RAN(shared);
  QProcess process;
  process.start("pdftoppm",
                {"-r", "50", "-aa", "no", "-aaVector", "no", path("shares.pdf"), path("colour")});
  ASSERT_TRUE(process.waitForFinished(120000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  std::set<QRgb> inks;
  for (unsigned laid = 0; laid < 8; ++laid)
    inks.insert(qRgb(laid & 1 ? 0 : 255, laid & 2 ? 0 : 255, laid & 4 ? 0 : 255));
  const QStringList pages = QDir(dir.path()).entryList({"colour-*.ppm"}, QDir::Files, QDir::Name);
  ASSERT_EQ(pages.size(), 2);
  for (const QString& name : pages) {
    const QImage page = QImage(path(name)).convertToFormat(QImage::Format_RGB32);
    // The share is where the colours are; the page's code beside it is
    // black and white, and greyed where this coarse rendering shrinks it.
    QRect share;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) {
        const QRgb c = page.pixel(x, y);
        if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) share |= QRect(x, y, 1, 1);
      }
    std::set<QRgb> seen;
    for (int y = share.top(); y <= share.bottom(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
      seen.insert(line + share.left(), line + share.right() + 1);
    }
    EXPECT_EQ(seen, inks) << name.toStdString();
  }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Shares read back from paper: the program's own PDFs rasterised at
// 600 dpi as a laser printer prints them, put through a simulated scanner
// (turned, scaled, shifted, blurred, noisy, at 300 or 600 dpi, PNG or
// JPEG), and read back with unscan.
#include "core/wayback/unscan.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "clitest.h"
#include "core/print/pagecode.h"
#include "tests/support/scansim.h"

namespace {

// One printed set: its share files and their pages, cropped to the ink
// with a margin (a whole page at 600 dpi is ten times the work).
struct PrintedSet {
  QStringList shares;
  std::vector<QImage> pages;
};

class UnscanTest : public CliTest {
 protected:
  // A 48 x 32 secret of scattered black, shared by `scheme` as PNG in its
  // own folder and printed with `printOptions`; each set is made once.
  const PrintedSet& printed(const QStringList& scheme, const QStringList& printOptions = {}) {
    const QString key = (scheme + printOptions).join(' ');
    static std::map<QString, PrintedSet> sets;
    static QTemporaryDir root;
    if (auto found = sets.find(key); found != sets.end()) return found->second;
    PrintedSet& set = sets[key];
    const QString folder = root.filePath(QString::number(sets.size()));
    EXPECT_TRUE(QDir().mkpath(folder));
    QImage image(48, 32, QImage::Format_RGB32);
    QRandomGenerator pattern(7);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x)
        image.setPixel(x, y, pattern.bounded(3) == 0 ? 0xFF000000u : 0xFFFFFFFFu);
    EXPECT_TRUE(image.save(folder + "/secret.png"));
    const CliRun shared =
        run(QStringList{"share"} + scheme + QStringList{"--format", "png", folder + "/secret.png"});
    EXPECT_RAN(shared);
    set.shares = shared.out;
    const CliRun print =
        run(QStringList{"print", "-o", folder + "/shares.pdf"} + printOptions + set.shares);
    EXPECT_RAN(print);
    QProcess process;
    process.start("pdftoppm", {"-r", "600", "-aa", "no", "-aaVector", "no", "-gray",
                               folder + "/shares.pdf", folder + "/page"});
    EXPECT_TRUE(process.waitForFinished(120000));
    QImageReader::setAllocationLimit(1024);
    for (const QString& name : QDir(folder).entryList({"page-*.pgm"}, QDir::Files, QDir::Name)) {
      const QImage page(folder + "/" + name);
      set.pages.push_back(page.copy(inkBounds(page)));
      QFile::remove(folder + "/" + name);
    }
    EXPECT_EQ(set.pages.size(), static_cast<std::size_t>(set.shares.size()));
    return set;
  }

  // Everything printed, and 10 mm of paper round it.
  static QRect inkBounds(const QImage& page) {
    QRect ink;
    for (int y = 0; y < page.height(); ++y) {
      const uchar* row = page.constScanLine(y);
      for (int x = 0; x < page.width(); ++x)
        if (row[x] < 128) ink |= QRect(x, y, 1, 1);
    }
    const int margin = 236;  // 10 mm at 600 dpi
    return ink.adjusted(-margin, -margin, margin, margin) & page.rect();
  }

  // The scan of `page` as `setting` says, saved in the test's folder.
  QString scan(const QImage& page, const ScanSetting& setting, const QString& name) {
    const QString file = path(name + (setting.jpeg ? ".jpg" : ".png"));
    EXPECT_TRUE(saveScan(simulateScan(page, setting), setting, file));
    return file;
  }

  // Cells in which two share files differ; -1 when their sizes do.
  static qint64 differingCells(const QString& a, const QString& b) {
    const QImage one = QImage(a).convertToFormat(QImage::Format_Grayscale8);
    const QImage two = QImage(b).convertToFormat(QImage::Format_Grayscale8);
    if (one.isNull() || one.size() != two.size()) return -1;
    qint64 differing = 0;
    for (int y = 0; y < one.height(); ++y)
      for (int x = 0; x < one.width(); ++x)
        differing += (one.constScanLine(y)[x] < 128) != (two.constScanLine(y)[x] < 128);
    return differing;
  }

  static QMap<QString, QString> description(const QString& file) {
    QMap<QString, QString> text;
    const QImage image(file);
    for (const QString& key : image.textKeys())
      if (key.startsWith("tessellon.") && key != "tessellon.uncertain") text[key] = image.text(key);
    return text;
  }
};

struct ScanCase {
  const char* name;
  QStringList scheme;
  QStringList printOptions;
  int page;  // 0-based
  ScanSetting setting;
  double mostWrong;  // the share of cells that may be read wrong
};

// A failing row names itself, not its bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class UnscanTableTest : public UnscanTest, public testing::WithParamInterface<ScanCase> {};

TEST_P(UnscanTableTest, EveryCellComesBackAsPrinted) {
  const ScanCase& c = GetParam();
  const PrintedSet& set = printed(c.scheme, c.printOptions);
  ASSERT_GT(set.pages.size(), static_cast<std::size_t>(c.page));
  const QString file = scan(set.pages[static_cast<std::size_t>(c.page)], c.setting, "scan");
  const CliRun back = run({"unscan", "-o", path("back.png"), file});
  ASSERT_RAN(back);
  const QString original = set.shares[c.page];
  const qint64 wrong = differingCells(original, path("back.png"));
  ASSERT_GE(wrong, 0) << "sizes differ";
  const qint64 cells = QImage(original).width() * static_cast<qint64>(QImage(original).height());
  EXPECT_LE(wrong, c.mostWrong * cells) << wrong << " of " << cells << " cells wrong";
  EXPECT_EQ(description(path("back.png")), description(original));
  if (c.mostWrong == 0) {
    // Whole and certain: the very file that was printed.
    QFile a(original), b(path("back.png"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_TRUE(a.readAll() == b.readAll()) << back.err.toStdString();
  }
}

const QStringList kTwoOfThree = {"kofn", "-k", "2", "-n", "3"};
const QStringList kThreeOfFive = {"kofn", "-k", "3", "-n", "5"};
const QStringList kStructure = {"gas", "--sets", "1,2;2,3;3,4"};
const QStringList kTransparency = {"--dot", "transparency"};

// {degrees, scale, shift mm, blur dots, noise, dpi, jpeg, seed}
INSTANTIATE_TEST_SUITE_P(
    SimulatedScans, UnscanTableTest,
    testing::Values(
        ScanCase{"Straight600", kTwoOfThree, {}, 0, {0, 1, 0, 0, 0, 600, false, 1}, 0},
        ScanCase{"Turned600Jpeg", kTwoOfThree, {}, 1, {1.5, 0.98, 2, 1, 6, 600, true, 2}, 0},
        ScanCase{"ThreeOfFive600", kThreeOfFive, {}, 4, {-3, 1.03, -3, 0.8, 8, 600, false, 3}, 0},
        ScanCase{"Structure600Jpeg", kStructure, {}, 2, {2.5, 0.97, 1, 1, 8, 600, true, 4}, 0},
        ScanCase{"UpsideDown600", kTwoOfThree, {}, 2, {180.7, 1.01, 0, 0.6, 4, 600, false, 5}, 0},
        ScanCase{"Sideways600", kThreeOfFive, {}, 0, {-89.2, 1, 0, 0.6, 4, 600, true, 6}, 0},
        ScanCase{"Default300", kTwoOfThree, {}, 0, {-2, 1.01, 1, 0.7, 5, 300, false, 7}, 1e-4},
        ScanCase{"Default300Jpeg", kThreeOfFive, {}, 1, {3, 0.99, -2, 1, 6, 300, true, 8}, 1e-4},
        ScanCase{"Transparency300Jpeg",
                 kStructure,
                 kTransparency,
                 3,
                 {-2.8, 1.02, 0, 1, 8, 300, true, 9},
                 0},
        // What paper, toner, lenses and light do, at 300 and 600 dpi.
        // {..., seed, dust, toner dots, mirrored, light falloff, vignetting, lens %, curl mm}
        ScanCase{"Dust300", kTwoOfThree, {}, 0, {1, 1, 0, 0.8, 5, 300, false, 21, 60}, 0},
        ScanCase{"Dust600", kThreeOfFive, {}, 2, {-1, 1, 0, 0.8, 5, 600, true, 22, 60}, 0},
        ScanCase{"HeavyToner300", kTwoOfThree, {}, 1, {0.5, 1, 0, 0.8, 5, 300, false, 23, 0, 3}, 0},
        ScanCase{"HeavyToner600", kTwoOfThree, {}, 1, {0.5, 1, 0, 0.8, 5, 600, false, 24, 0, 3}, 0},
        ScanCase{
            "ThinToner300", kThreeOfFive, {}, 0, {-1, 1, 0, 0.8, 5, 300, false, 25, 0, -1.6}, 0},
        ScanCase{
            "Mirrored600", kTwoOfThree, {}, 0, {2, 1, 0, 0.6, 4, 600, false, 26, 0, 0, true}, 0},
        ScanCase{"UnevenLight300",
                 kTwoOfThree,
                 {},
                 2,
                 {-1.5, 1, 0, 0.8, 5, 300, false, 27, 0, 0, false, 0.5, 0.4},
                 0},
        ScanCase{"Lens600",
                 kThreeOfFive,
                 {},
                 3,
                 {1, 1, 0, 0.8, 5, 600, false, 28, 0, 0, false, 0, 0, 2},
                 0},
        ScanCase{"Curl300",
                 kTwoOfThree,
                 {},
                 0,
                 {0.7, 1, 0, 0.8, 5, 300, false, 29, 0, 0, false, 0, 0, 0, 2},
                 0},
        ScanCase{"Turned45Degrees600", kTwoOfThree, {}, 1, {45, 1, 0, 0.6, 4, 600, false, 30}, 0},
        ScanCase{"Turned135Degrees300", kTwoOfThree, {}, 2, {135, 1, 0, 0.6, 4, 300, false, 31}, 0},
        ScanCase{"OfficeScan300",
                 kThreeOfFive,
                 {},
                 1,
                 {-2, 0.99, 1, 1, 6, 300, true, 32, 40, 1.5, false, 0.2, 0.15, 0.5, 0.5},
                 0}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

TEST_F(UnscanTest, RecoveryFromPagesReadBackIsTheRecoveryFromTheFiles) {
  const PrintedSet& set = printed(kTwoOfThree);
  ASSERT_EQ(set.pages.size(), 3u);
  const ScanSetting first{1, 0.99, 0, 0.8, 6, 600, true, 11};
  const ScanSetting second{-2, 1.02, 0, 0.8, 6, 600, false, 12};
  ASSERT_EQ(run({"unscan", "-o", path("a.png"), scan(set.pages[0], first, "scan-a")}).code, 0);
  ASSERT_EQ(run({"unscan", "-o", path("c.png"), scan(set.pages[2], second, "scan-c")}).code, 0);
  ASSERT_EQ(run({"recover", "-o", path("files.png"), set.shares[0], set.shares[2]}).code, 0);
  const CliRun paper = run({"recover", "-o", path("paper.png"), path("a.png"), path("c.png")});
  ASSERT_RAN(paper);
  EXPECT_EQ(differingCells(path("files.png"), path("paper.png")), 0);
}

TEST_F(UnscanTest, SeveralPagesGoIntoAFolderAsTheSharingNamedThem) {
  const PrintedSet& set = printed(kTwoOfThree);
  const ScanSetting setting{0.5, 1, 0, 0.5, 4, 600, false, 13};
  const QString one = scan(set.pages[0], setting, "one");
  const QString three = scan(set.pages[2], setting, "three");
  ASSERT_TRUE(QDir(dir.path()).mkdir("back"));
  const CliRun back = run({"unscan", "-o", path("back"), three, one});
  ASSERT_RAN(back);
  EXPECT_EQ(differingCells(path("back/Share1.png"), set.shares[0]), 0);
  EXPECT_EQ(differingCells(path("back/Share3.png"), set.shares[2]), 0);
  EXPECT_TRUE(back.err.contains("participant 3's share")) << back.err.toStdString();
}

// A shape on the page that passes for a mark but is not of the marks'
// size (a fragment of the code can be one) takes no corner of the frame,
// even where it lies beyond the marks.
TEST_F(UnscanTest, AShapeLikeASmallerMarkBeyondTheMarksIsNotTakenForOne) {
  const PrintedSet& set = printed(kTwoOfThree);
  const int mm = 24;  // pixels of 600 dpi, about
  const QImage page = set.pages[0].convertToFormat(QImage::Format_Grayscale8);
  // A crosshair in a ring as the marks are drawn, at 60 % of their size,
  // up and to the left of everything printed; drawn by hand (the toolkit's
  // painter works on its thread pool, which the thread checker cannot
  // follow), with lines 5 pixels wide.
  QImage odd(6 * mm, 6 * mm, QImage::Format_Grayscale8);
  const double centre = 3 * mm;
  const double arm = 2.4 * mm;
  for (int y = 0; y < odd.height(); ++y) {
    for (int x = 0; x < odd.width(); ++x) {
      const double dx = x - centre;
      const double dy = y - centre;
      const bool across = std::abs(dy) < 2.5 && std::abs(dx) <= arm;
      const bool down = std::abs(dx) < 2.5 && std::abs(dy) <= arm;
      const bool ring = std::abs(std::hypot(dx, dy) - arm / 2) < 2.5;
      odd.scanLine(y)[x] = across || down || ring ? 0 : 255;
    }
  }
  QImage padded(page.width() + 60 * mm, page.height() + 60 * mm, QImage::Format_Grayscale8);
  padded.fill(255);
  const auto copyInto = [&padded](const QImage& from, int left, int top) {
    for (int y = 0; y < from.height(); ++y)
      std::memcpy(padded.scanLine(top + y) + left, from.constScanLine(y),
                  static_cast<std::size_t>(from.width()));
  };
  copyInto(page, 30 * mm, 30 * mm);
  copyInto(odd, 9 * mm, 9 * mm);
  const CliRun back = run(
      {"unscan", "-o", path("back.png"), scan(padded, {0, 1, 0, 0.5, 4, 600, false, 16}, "odd")});
  ASSERT_RAN(back);
  EXPECT_EQ(differingCells(path("back.png"), set.shares[0]), 0);
}

// Pages that cannot be read back are refused with the reason, and nothing
// is written.
TEST_F(UnscanTest, UnreadablePagesAreRefusedWithTheReason) {
  const PrintedSet& set = printed(kTwoOfThree);
  const PrintedSet& other = printed(kThreeOfFive);
  const ScanSetting plain{0.4, 1, 0, 0.5, 4, 600, false, 14};
  const QImage page = set.pages[0];
  // The code is the one square of dense black and white above the share;
  // the marks are the four thin rings.
  auto paintedOver = [&](const QRect& area) {
    QImage copy = page.convertToFormat(QImage::Format_Grayscale8);
    QPainter(&copy).fillRect(area, Qt::white);
    return copy;
  };
  const int mm = 24;  // pixels of 600 dpi
  struct Refusal {
    QString scan;
    QString reason;
  };
  const std::vector<Refusal> refusals = {
      // The page's top half holds the code (above the share): a strip
      // across its top 20 mm cuts it off.
      {scan(paintedOver(QRect(0, 0, page.width(), 20 * mm)), plain, "nocode"), "code"},
      {scan(paintedOver(QRect(0, page.height() - 25 * mm, 25 * mm, 25 * mm)), plain, "nomark"),
       "registration marks"},
      {scan(page, {0.4, 1, 0, 0.5, 4, 150, false, 15}, "coarse"), "too coarse"},
  };
  for (const Refusal& refusal : refusals) {
    const CliRun back = run({"unscan", "-o", path("back.png"), refusal.scan});
    EXPECT_EQ(back.code, 2) << refusal.scan.toStdString() << ": " << back.err.toStdString();
    EXPECT_TRUE(back.err.contains(refusal.reason)) << back.err.toStdString();
  }
  // A page of another set among them.
  const CliRun mixed = run({"unscan", "-o", dir.path(), scan(set.pages[0], plain, "mine"),
                            scan(other.pages[1], plain, "theirs")});
  EXPECT_EQ(mixed.code, 3) << mixed.err.toStdString();
  EXPECT_TRUE(mixed.err.contains("different sets")) << mixed.err.toStdString();
  EXPECT_EQ(QDir(dir.path()).entryList({"back*", "Share*"}), QStringList());
}

// The page with its code replaced by `code`'s, drawn over the old one's
// square: the ink above the share (whose corners lie 7 mm in from the
// marks) and within its width, where the page's code goes.
QImage withCode(const QImage& page, const PageCode& code) {
  QImage copy = page.convertToFormat(QImage::Format_Grayscale8);
  const UnscanResult read = unscanPage(copy);
  EXPECT_DONE(read.outcome);
  const int mm = 24;
  const int left = static_cast<int>(read.marks[0].x()) + 7 * mm;
  const int right = static_cast<int>(read.marks[1].x()) - 7 * mm;
  const int top = static_cast<int>(read.marks[0].y()) + 7 * mm - mm;
  QRect square;
  for (int y = 0; y < top; ++y)
    for (int x = std::max(0, left); x <= std::min(copy.width() - 1, right); ++x)
      if (copy.constScanLine(y)[x] < 128) square |= QRect(x, y, 1, 1);
  EXPECT_NEAR(square.width(), square.height(), 2) << "the code's square";
  const QImage symbol = pageCodeSymbol(pageCodeText(code));
  QPainter painter(&copy);
  painter.fillRect(square, Qt::white);
  painter.drawImage(square, symbol.convertToFormat(QImage::Format_Grayscale8));
  return copy;
}

// A page whose cells are not those its code was printed with is refused,
// never read: the code carries a digest of the cells.
TEST_F(UnscanTest, APageWhoseCellsAreNotItsCodesIsRefused) {
  const PrintedSet& set = printed(kTwoOfThree);
  const ScanSetting plain{0.4, 1, 0, 0.5, 4, 600, false, 41};
  const QImage mine = set.pages[0].convertToFormat(QImage::Format_Grayscale8);
  const QImage theirs = set.pages[1].convertToFormat(QImage::Format_Grayscale8);
  const auto pasted = [&] {
    const UnscanResult other = unscanPage(theirs);
    EXPECT_DONE(other.outcome);
    return withCode(mine, other.code);
  };
  const QRect shareArea(mine.width() / 3, mine.height() / 2, mine.width() / 3, mine.height() / 6);
  const auto filled = [&](int grey) {
    QImage page = mine;
    QPainter(&page).fillRect(shareArea, QColor(grey, grey, grey));
    return page;
  };
  // The share's cells moved half a cell (3 dots) off its marks.
  const auto misregistered = [&] {
    QImage page = mine;
    const QRect cells = shareArea.adjusted(-shareArea.width() / 2, 0, shareArea.width() / 2, 0);
    QPainter(&page).drawImage(cells.topLeft() + QPoint(3, 0), mine.copy(cells));
    return page;
  };
  const std::vector<std::pair<const char*, QImage>> pages = {
      {"participant 2's code over participant 1's cells", pasted()},
      {"white over the share", filled(255)},
      {"black over the share", filled(0)},
      {"grey over the share", filled(128)},
  };
  for (const auto& [what, page] : pages) {
    const CliRun back = run({"unscan", "-o", path("back.png"), scan(page, plain, "wrong")});
    EXPECT_EQ(back.code, 2) << what << ": " << back.err.toStdString();
    EXPECT_TRUE(back.err.contains("do not match the check its code carries"))
        << what << ": " << back.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("back.png"))) << what;
  }
  // Cells off their marks by half a cell are found where they lie, or the
  // page is refused: never read a cell off.
  const CliRun shifted =
      run({"unscan", "-o", path("back.png"), scan(misregistered(), plain, "shifted")});
  if (shifted.code == 0) {
    EXPECT_EQ(differingCells(path("back.png"), set.shares[0]), 0);
  } else {
    EXPECT_EQ(shifted.code, 2) << shifted.err.toStdString();
  }
}

// Pages printed before codes carried a digest read as they did, said to
// be unverified; a code naming what the rest of the program refuses is
// refused before anything is written.
TEST_F(UnscanTest, OlderPagesReadUnverifiedAndForeignCodesAreRefused) {
  const PrintedSet& set = printed(kTwoOfThree);
  const ScanSetting plain{0.4, 1, 0, 0.5, 4, 600, false, 42};
  const UnscanResult read = unscanPage(set.pages[0]);
  ASSERT_DONE(read.outcome);
  EXPECT_TRUE(read.verified);
  ASSERT_EQ(read.code.digest.size(), kCellsDigestBytes);

  PageCode older = read.code;
  older.digest.clear();
  const CliRun back = run({"unscan", "-o", path("older-back.png"),
                           scan(withCode(set.pages[0], older), plain, "older")});
  ASSERT_RAN(back);
  EXPECT_TRUE(back.err.contains("unverified (its page carries no check)"))
      << back.err.toStdString();
  EXPECT_EQ(differingCells(path("older-back.png"), set.shares[0]), 0);

  struct Foreign {
    const char* what;
    std::function<void(PageCode&)> change;
    const char* says;
  };
  const std::vector<Foreign> foreign = {
      {"k of n among 40", [](PageCode& c) { c.description.n = 40; }, "cannot be made"},
      {"a block that does not divide the share", [](PageCode& c) { c.description.blockWidth = 7; },
       "does not divide"},
  };
  for (const Foreign& f : foreign) {
    PageCode code = read.code;
    f.change(code);
    const CliRun refused =
        run({"unscan", "-o", path("foreign.png"), scan(withCode(set.pages[0], code), plain, "f")});
    EXPECT_NE(refused.code, 0) << f.what;
    EXPECT_TRUE(refused.err.contains(f.says)) << f.what << ": " << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("foreign.png"))) << f.what;
  }
}
}  // namespace

namespace {

// Uncertain cells are kept in a share's description; a recovery counts the
// secret pixels they fall in, each once across the shares.
TEST_F(UnscanTest, RecoverySaysWhichSecretPixelsUncertainCellsTouch) {
  const CliRun shared = run({"share", "kofn", "-k", "2", "-n", "3", "--format", "png", secret()});
  ASSERT_RAN(shared);
  // Blocks of 3 x 1 in 12 x 8: cells 0 and 2 lie in pixel (0,0), cell 5 in
  // (1,0), cell 36 in (0,1).
  const std::vector<std::pair<QString, QString>> uncertain = {{"Share1.png", "0,5"},
                                                              {"Share2.png", "2,36"}};
  for (const auto& [name, cells] : uncertain) {
    QImage share(path(name));
    share.setText("tessellon.uncertain", cells);
    ASSERT_TRUE(share.save(path(name)));
  }
  const CliRun recovered =
      run({"recover", "-o", path("secret-back.png"), path("Share1.png"), path("Share2.png")});
  ASSERT_RAN(recovered);
  EXPECT_TRUE(recovered.err.contains("3 secret pixel(s) may be wrong"))
      << recovered.err.toStdString();
  const CliRun certain =
      run({"recover", "-o", path("other.png"), path("Share1.png"), path("Share3.png")});
  EXPECT_TRUE(certain.err.contains("2 secret pixel(s) may be wrong")) << certain.err.toStdString();
  // Cells past the share's own (36 x 8 cells) are no reading of it.
  QImage share(path("Share2.png"));
  share.setText("tessellon.uncertain", "2,288");
  ASSERT_TRUE(share.save(path("Share2.png")));
  const CliRun past =
      run({"recover", "-o", path("past.png"), path("Share1.png"), path("Share2.png")});
  EXPECT_NE(past.code, 0);
  EXPECT_TRUE(past.err.contains("names cell 288, past its 36 x 8 cells")) << past.err.toStdString();
}

}  // namespace

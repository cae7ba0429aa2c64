// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/vcryptscheme.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>
#include <random>

#include "core/base/limits.h"
#include "core/files/sharefileset.h"
#include "core/scheme/gasvcs.h"
#include "core/scheme/kausn.h"
#include "core/scheme/nausn.h"
#include "core/scheme/rowreduction.h"
#include "core/sharing/sharecanvas.h"
#include "core/sharing/shareplan.h"
#include "testsupport.h"

namespace {

// In every row of the table the width is the ceiling of the square root of m and the height is the
// ceiling of m over that width, e.g. m = 128 gives 12 and then 11. The square side equals that
// width.
TEST(BlockSizeTest, FollowsTheTable) {
  struct Case {
    std::uint32_t m, w, h, square;
  };
  const Case cases[] = {{1, 1, 1, 1},      {2, 2, 1, 2},      {3, 2, 2, 2},           {4, 2, 2, 2},
                        {5, 3, 2, 3},      {6, 3, 2, 3},      {7, 3, 3, 3},           {8, 3, 3, 3},
                        {9, 3, 3, 3},      {10, 4, 3, 4},     {12, 4, 3, 4},          {32, 6, 6, 6},
                        {128, 12, 11, 12}, {512, 23, 23, 23}, {524288, 725, 724, 725}};
  for (const Case& c : cases) {
    const auto block = VCryptScheme::blockSize(c.m, false);
    const auto square = VCryptScheme::blockSize(c.m, true);
    EXPECT_EQ(block.width, c.w) << "m = " << c.m;
    EXPECT_EQ(block.height, c.h) << "m = " << c.m;
    EXPECT_EQ(square.width, c.square) << "m = " << c.m;
    EXPECT_EQ(square.height, c.square) << "m = " << c.m;
  }
}

// rowsEqual compares only the first n cells: the rows 0110 and 0111 agree on 3 cells but not on 4.
// With n = 0 any two existing rows count as equal, while a missing row or a null matrix never
// does.
TEST(RowsTest, RowsEqualAndOrVectors) {
  Matrix a = matrixOf({"0110"});
  Matrix b = matrixOf({"1111", "0111"});
  EXPECT_TRUE(VCryptScheme::rowsEqual(&a, 0, &b, 1, 3));
  EXPECT_FALSE(VCryptScheme::rowsEqual(&a, 0, &b, 1, 4));
  EXPECT_TRUE(VCryptScheme::rowsEqual(&a, 0, &b, 0, 0));
  EXPECT_FALSE(VCryptScheme::rowsEqual(&a, 1, &b, 0, 0)) << "row index out of range";
  EXPECT_FALSE(VCryptScheme::rowsEqual(nullptr, 0, &b, 0, 0));
  // orVectors keeps the first argument's length and combines cells bitwise, so 2 OR 1 gives 3 and
  // the third cell of {1, 1, 1} is dropped.
  EXPECT_EQ(VCryptScheme::orVectors({1, 0, 0, 2}, {0, 1}), (Matrix::Row{1, 1, 0, 2}));
  EXPECT_EQ(VCryptScheme::orVectors({0, 2}, {1, 1, 1}), (Matrix::Row{1, 3}));
}

// Traced: white 01 first meets black 10 and then black 01, which match and are both removed. That
// leaves 10 in each; the scan restarts past the end and stops, so the later pair 10 and 10 is
// kept.
TEST(RemoveCommonRowsTest, RestartsTheScanAtTheWhiteIndex) {
  GivenScheme scheme(matrixOf({"01", "10"}), matrixOf({"10", "01"}));
  scheme.removeCommonRows();
  const Matrix* white = nullptr;
  const Matrix* black = nullptr;
  ASSERT_EQ(scheme.getBasisMatrices(white, black), 1);
  EXPECT_EQ(rowsOf(*white), (std::vector<std::string>{"10"}));
  EXPECT_EQ(rowsOf(*black), (std::vector<std::string>{"10"}));
}

// GivenScheme takes its matrices by value, so the test's own white and black stay unreduced for
// the literal scan to work on.
TEST(RemoveCommonRowsTest, MatchesTheLiteralScanOnRandomMatrices) {
  std::mt19937 engine(11);
  for (int trial = 0; trial < 3000; ++trial) {
    const std::uint32_t n = 1 + engine() % 3;
    const std::uint32_t rows = 1 + engine() % 14;
    // Every third trial holds a cell value other than 0 and 1.
    const std::uint32_t values = trial % 3 == 0 ? 3 : 2;
    Matrix white(rows, n);
    Matrix black(rows, n);
    for (std::uint32_t r = 0; r < rows; ++r) {
      for (std::uint32_t c = 0; c < n; ++c) {
        white.set(r, c, static_cast<std::int32_t>(engine() % values));
        black.set(r, c, static_cast<std::int32_t>(engine() % values));
      }
    }
    GivenScheme scheme(white, black);
    scheme.removeCommonRows();
    literalRemoveCommonRows(white, black, n);
    const Matrix* fastWhite = nullptr;
    const Matrix* fastBlack = nullptr;
    scheme.getBasisMatrices(fastWhite, fastBlack);
    ASSERT_EQ(*fastWhite, white) << "trial " << trial;
    ASSERT_EQ(*fastBlack, black) << "trial " << trial;
  }
}

// The masks' reduction is the one the product builds every basis with: the
// same literal scan is its oracle, on masks with many equal rows.
TEST(RemoveCommonRowsTest, TheMaskReductionMatchesTheLiteralScan) {
  std::mt19937 engine(12);
  for (int trial = 0; trial < 3000; ++trial) {
    // Up to 4 columns and 16 rows of masks below 2^n make equal rows frequent, so the scan removes
    // many pairs.
    const std::uint32_t n = 1 + engine() % 4;
    const std::uint32_t rows = 1 + engine() % 16;
    std::vector<std::uint64_t> white(rows);
    std::vector<std::uint64_t> black(rows);
    Matrix whiteMatrix(rows, n);
    Matrix blackMatrix(rows, n);
    for (std::uint32_t r = 0; r < rows; ++r) {
      white[r] = engine() % (1u << n);
      black[r] = engine() % (1u << n);
      for (std::uint32_t c = 0; c < n; ++c) {
        // Bit c of a mask is column c of the matching matrix row, the same mapping masksOf reads
        // back.
        whiteMatrix.set(r, c, static_cast<std::int32_t>((white[r] >> c) & 1));
        blackMatrix.set(r, c, static_cast<std::int32_t>((black[r] >> c) & 1));
      }
    }
    literalRemoveCommonRows(whiteMatrix, blackMatrix, n);
    const auto masksOf = [n](const Matrix& m) {
      std::vector<std::uint64_t> masks(m.rows(), 0);
      for (std::uint32_t r = 0; r < m.rows(); ++r) {
        for (std::uint32_t c = 0; c < n; ++c) {
          std::int32_t v = 0;
          m.get(r, c, v);
          if (v != 0) masks[r] |= std::uint64_t{1} << c;
        }
      }
      return masks;
    };
    // With no stop callback the reduction runs to the end and reports true.
    ASSERT_TRUE(removeCommonMaskRows(white, black));
    ASSERT_EQ(white, masksOf(whiteMatrix)) << "trial " << trial;
    ASSERT_EQ(black, masksOf(blackMatrix)) << "trial " << trial;
  }
  // Stopped, it leaves both as they were.
  std::vector<std::uint64_t> white{1, 2, 3};
  std::vector<std::uint64_t> black{3, 2, 1};
  // A callback that answers false at once stops the reduction, which returns false and leaves both
  // vectors as they were.
  EXPECT_FALSE(removeCommonMaskRows(white, black, [] { return false; }));
  EXPECT_EQ(white, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(black, (std::vector<std::uint64_t>{3, 2, 1}));
}

// padBasis(w, h) prepends w x h - m rows that are all ones to both bases and returns the number
// added: a 1 x 2 block has 2 cells, below the 3 rows, so it adds none; a 2 x 2 block has 4 cells
// and adds 1.
TEST(PadBasisTest, PrependsAllBlackRows) {
  GivenScheme scheme(matrixOf({"01", "10", "00"}), matrixOf({"11", "10", "01"}));
  EXPECT_EQ(scheme.padBasis(1, 2), 0) << "a block smaller than m changes nothing";
  EXPECT_EQ(scheme.padBasis(2, 2), 1);
  const Matrix* white = nullptr;
  const Matrix* black = nullptr;
  scheme.getBasisMatrices(white, black);
  EXPECT_EQ(rowsOf(*white), (std::vector<std::string>{"11", "01", "10", "00"}));
  EXPECT_EQ(rowsOf(*black), (std::vector<std::string>{"11", "11", "10", "01"}));
}

// Sub-pixel k of block (bx, by) goes to (bx * w + k mod w, by * h + k div w): in 3 x 2 blocks,
// block (1, 1) starts at (3, 2), k = 1 lands on (4, 2) and k = 3 on (3, 3).
TEST(DrawBlockTest, FillsLeftToRightThenTopToBottom) {
  ShareCanvas canvas(2, 2, 3, 2);
  // Block (1, 1) of 3 x 2: only sub-pixels 1 and 3 black.
  const std::uint8_t values[] = {0, 1, 0, 1, 0, 0};
  // The arguments after the canvas are the block position, the cell values, their count, and the
  // block's width and height; the call returns 1.
  EXPECT_EQ(GivenScheme::drawBlock(canvas, 1, 1, values, 6, 3, 2), 1);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool expected = (x == 4 && y == 2) || (x == 3 && y == 3);
      EXPECT_EQ(canvas.isBlack(x, y), expected) << x << "," << y;
    }
  }
  const QImage image = canvas.toImage();
  // toImage gives RGB32 with opaque black 0xFF000000 and opaque white 0xFFFFFFFF, the two values
  // the share tests compare pixels against.
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  EXPECT_EQ(image.pixel(4, 2), 0xFF000000u);
  EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFFFu);
}

TEST(ShareCanvasTest, PictureShowsEveryBitForAnyBlockWidth) {
  // Narrow blocks expand from a byte table, wide ones in chunks of up to
  // 56 bits: every width must give the same pixels as the bits.
  std::mt19937 engine(4);
  // The widths sit on both sides of 8 and 56 and well past 56, so the byte-table path, the chunked
  // path and their boundaries are all exercised.
  for (std::uint32_t w : {1u, 2u, 3u, 8u, 9u, 56u, 57u, 70u, 130u}) {
    ShareCanvas canvas(3, 2, w, 3);
    for (int y = 0; y < canvas.height(); ++y)
      for (int x = 0; x < canvas.width(); ++x) canvas.setBlack(x, y, engine() % 2 == 0);
    const QImage image = canvas.toImage();
    ASSERT_EQ(image.size(), QSize(static_cast<int>(3 * w), 6));
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        ASSERT_EQ(image.pixel(x, y), canvas.isBlack(x, y) ? 0xFF000000u : 0xFFFFFFFFu)
            << "w " << w << " at " << x << "," << y;
  }
}

// Only red, green and blue all 0 pick the black basis; alpha plays no part, so a fully transparent
// black still counts as black, and one step off in any channel gives white.
TEST(PickBasisTest, OnlyPureBlackPicksTheBlackBasis) {
  GivenScheme scheme(matrixOf({"00"}), matrixOf({"11"}));
  const Matrix* white = nullptr;
  const Matrix* black = nullptr;
  scheme.getBasisMatrices(white, black);
  EXPECT_EQ(scheme.pickBasis(qRgba(0, 0, 0, 0)), black);
  EXPECT_EQ(scheme.pickBasis(qRgba(0, 0, 0, 255)), black);
  EXPECT_EQ(scheme.pickBasis(qRgb(0, 0, 1)), white);
  EXPECT_EQ(scheme.pickBasis(qRgb(1, 1, 1)), white);
}

// Writes shares of small secrets into a temporary directory.
class WriteSharesTest : public testing::Test {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }
  // pictureOf turns a pattern of '#' and '.' rows into the secret picture, saved under `name` in
  // the temporary folder.
  QString secret(const std::vector<std::string>& pattern, const QString& name = "secret.png") {
    const QString file = path(name);
    EXPECT_TRUE(pictureOf(pattern).save(file));
    return file;
  }
  // The scheme reads the secret anew from the file on each call, so one scheme can share several
  // files in turn.
  ShareResult share(VCryptScheme& scheme, const QString& secretFile, bool square = false,
                    const ProgressCallback& progress = {}) {
    scheme.setSecretFile(secretFile.toUtf8());
    return scheme.writeShares(square, progress);
  }
  static std::vector<QImage> load(const QStringList& files) {
    std::vector<QImage> images;
    for (const auto& f : files) images.emplace_back(f);
    return images;
  }
  // Black sub-pixels of block (bx, by) in the stack of `who`.
  static int stackedBlack(const std::vector<QImage>& shares, const std::vector<int>& who, int bx,
                          int by, int w, int h) {
    int black = 0;
    for (int y = by * h; y < (by + 1) * h; ++y) {
      for (int x = bx * w; x < (bx + 1) * w; ++x) {
        bool any = false;
        for (int i : who) any = any || qRed(shares[i].pixel(x, y)) == 0;
        black += any;
      }
    }
    return black;
  }
  QStringList entries() const {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  }

  QTemporaryDir dir;
};

// With 2 participants each secret pixel becomes a 2 x 1 block, so the two-pixel secret gives 4 x 1
// shares, named Share1.bmp and Share2.bmp beside the secret.
TEST_F(WriteSharesTest, TwoParticipantsGiveOneBlackSubpixelEach) {
  NausN scheme(2);
  SeededSource random(3);
  scheme.setRandomSource(random);
  const QString file = secret({".#"});
  for (int round = 0; round < 20; ++round) {
    const ShareResult result = share(scheme, file);
    ASSERT_DONE(result);
    EXPECT_EQ(result.files, QStringList({path("Share1.bmp"), path("Share2.bmp")}));
    const auto shares = load(result.files);
    ASSERT_EQ(shares[0].size(), QSize(4, 1));
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(stackedBlack(shares, {0}, x, 0, 2, 1), 1);
      EXPECT_EQ(stackedBlack(shares, {1}, x, 0, 2, 1), 1);
    }
    EXPECT_EQ(stackedBlack(shares, {0, 1}, 0, 0, 2, 1), 1) << "white: same place";
    EXPECT_EQ(stackedBlack(shares, {0, 1}, 1, 0, 2, 1), 2) << "black: different places";
  }
}

TEST_F(WriteSharesTest, PaintsExactlyThePermutedBasisColumns) {
  // With scripted draws every share pixel is known: the block of pixel
  // (x, y) holds column i of the padded basis permuted by that pixel's
  // draws, sub-pixel k at (k mod w, k div w). Participant counts cover one
  // and several groups of eight and the path for more than 64.
  std::mt19937 engine(17);
  for (std::uint32_t n : {3u, 8u, 11u, 64u}) {
    Matrix white(5, n);
    Matrix black(5, n);
    for (std::uint32_t r = 0; r < 5; ++r) {
      for (std::uint32_t c = 0; c < n; ++c) {
        white.set(r, c, static_cast<std::int32_t>(engine() % 2));
        black.set(r, c, static_cast<std::int32_t>(engine() % 3));  // 2 counts as white
      }
    }
    // Column 0 keeps every white row apart from every black row, so the
    // reduction removes nothing (2 paints white).
    for (std::uint32_t r = 0; r < 5; ++r) {
      white.set(r, 0, 0);
      black.set(r, 0, 1);
    }
    // The 200 values cycle; the replay below starts at the same point, so it repeats every draw
    // writeShares made.
    std::vector<std::uint32_t> script(200);
    for (auto& v : script) v = engine();
    GivenScheme scheme(white, black);
    ScriptedSource draws(script);
    scheme.setRandomSource(draws);
    const ShareResult result = share(scheme, secret({"#.#", "..#"}));
    ASSERT_DONE(result);
    const auto shares = load(result.files);
    // writeShares leaves the scheme's basis reduced and padded: one row,
    // black for everyone, fills the 3 x 2 block of the five sub-pixels.
    const Matrix* paddedWhite = nullptr;
    const Matrix* paddedBlack = nullptr;
    ASSERT_EQ(scheme.getBasisMatrices(paddedWhite, paddedBlack), 1);
    // Five basis rows need a 3 x 2 block of 6 cells, so one padding row goes in front of the five.
    const auto block = VCryptScheme::blockSize(5, false);
    ASSERT_EQ(paddedWhite->rows(), block.width * block.height);
    ASSERT_EQ(paddedBlack->rows(), block.width * block.height);
    MatrixStatus status = Ok;
    EXPECT_EQ(paddedWhite->getRow(0, status), Matrix::Row(n, 1));
    EXPECT_EQ(paddedBlack->getRow(0, status), Matrix::Row(n, 1));
    // The replay walks the pixels column by column (x outer, y inner), and its permutations must
    // match the painted shares pixel by pixel, so writeShares must consume its draws in that same
    // order.
    ScriptedSource replay(script);
    const std::vector<std::string> pattern = {"#.#", "..#"};
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 2; ++y) {
        // Black secret pixels take the padded black basis and white ones the padded white basis;
        // permuted row k is sub-pixel k of the block and column i is share i.
        const Matrix& basis = pattern[y][x] == '#' ? *paddedBlack : *paddedWhite;
        const Matrix permuted = *basis.randomRowPermutation(replay);
        for (std::uint32_t k = 0; k < permuted.rows(); ++k) {
          for (std::uint32_t i = 0; i < n; ++i) {
            std::int32_t v = 0;
            permuted.get(k, i, v);
            const int px = x * static_cast<int>(block.width) + static_cast<int>(k % block.width);
            const int py = y * static_cast<int>(block.height) + static_cast<int>(k / block.width);
            ASSERT_EQ(shares[i].pixel(px, py), v == 1 ? 0xFF000000u : 0xFFFFFFFFu)
                << "n " << n << " pixel " << x << "," << y << " sub-pixel " << k << " share " << i;
          }
        }
      }
    }
    // Equal draw counts show that writeShares made no draws beyond the permutations the replay
    // accounts for.
    EXPECT_EQ(draws.draws, replay.draws);
  }
}

TEST_F(WriteSharesTest, LeavesTheBasisMatricesReducedAndPadded) {
  // After writeShares the scheme's own matrices hold the block: the
  // reduced rows below w x h - m rows black for everyone.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<VCryptScheme>()> make;
    bool square;
    std::uint32_t reduced;
    std::uint32_t padded;
  };
  // Each case gives the row count after reduction and after padding to the block: 96 rows fill 10
  // x 10 with 4 padding rows, 3 rows fill 2 x 2 with 1, and 4 rows already fill 2 x 2 and get
  // none. The square cases keep the same counts here.
  const Case cases[] = {
      {"5 of 9", [] { return std::make_unique<KausN>(5, 9); }, false, 96, 100},
      {"5 of 9, square", [] { return std::make_unique<KausN>(5, 9); }, true, 96, 100},
      {"2 of 3", [] { return std::make_unique<KausN>(2, 3); }, false, 3, 4},
      {"3 of 3", [] { return std::make_unique<NausN>(3); }, false, 4, 4},
      {"gas 1,2;2,3;3,4",
       [] {
         return std::make_unique<GasVCS>(AccessStructure::fromSets({{1, 2}, {2, 3}, {3, 4}}));
       },
       false, 3, 4},
  };
  const QString file = secret({"#.", ".#"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<VCryptScheme> scheme = c.make();
    ASSERT_TRUE(share(*scheme, file, c.square).ok());
    const Matrix* white = nullptr;
    const Matrix* black = nullptr;
    ASSERT_EQ(scheme->getBasisMatrices(white, black), 1);
    ASSERT_EQ(white->rows(), c.padded);
    ASSERT_EQ(black->rows(), c.padded);
    const Matrix::Row ones(scheme->participantCount(), 1);
    MatrixStatus status = Ok;
    // The padding rows sit in front of the reduced rows, so the first padded - reduced rows of
    // both bases are all ones.
    for (std::uint32_t r = 0; r < c.padded - c.reduced; ++r) {
      EXPECT_EQ(white->getRow(r, status), ones) << r;
      EXPECT_EQ(black->getRow(r, status), ones) << r;
    }
  }
}

// Two participants give m = 2; forced square makes a 2 x 2 block, so two padding cells are black
// in both shares. Each share shows 3 of 4; stacked, white pixels keep 3 because both shares black
// the same sub-pixel, while black pixels fill all 4.
TEST_F(WriteSharesTest, ForceSquarePadsWithBlackSubpixels) {
  NausN scheme(2);
  const ShareResult result = share(scheme, secret({".#"}), true);
  ASSERT_TRUE(result.ok());
  const auto shares = load(result.files);
  ASSERT_EQ(shares[1].size(), QSize(4, 2));
  for (int bx = 0; bx < 2; ++bx) {
    // Two padding sub-pixels black in both shares, plus one of the two others.
    EXPECT_EQ(stackedBlack(shares, {0}, bx, 0, 2, 2), 3);
    EXPECT_EQ(stackedBlack(shares, {1}, bx, 0, 2, 2), 3);
  }
  EXPECT_EQ(stackedBlack(shares, {0, 1}, 0, 0, 2, 2), 3);
  EXPECT_EQ(stackedBlack(shares, {0, 1}, 1, 0, 2, 2), 4);
}

TEST_F(WriteSharesTest, SharesAreTheBlockTimesTheSecret) {
  struct Case {
    std::uint32_t n;
    bool square;
    QSize size;
  };
  // 3 x 2 secret; n = 3: m = 4, 2 x 2 blocks; n = 4: m = 8, 3 x 3.
  for (const Case& c : {Case{3, false, {6, 4}}, Case{3, true, {6, 4}}, Case{4, false, {9, 6}},
                        Case{5, false, {12, 8}}, Case{5, true, {12, 8}}}) {
    NausN scheme(c.n);
    const ShareResult result = share(scheme, secret({"#..", ".#."}), c.square);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.files.size(), static_cast<int>(c.n));
    for (const QImage& s : load(result.files)) {
      EXPECT_EQ(s.size(), c.size) << "n = " << c.n;
      for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
          ASSERT_TRUE(s.pixel(x, y) == 0xFF000000u || s.pixel(x, y) == 0xFFFFFFFFu);
    }
  }
}

TEST_F(WriteSharesTest, SmallGroupsSeeNothingAndAllSeeTheSecret) {
  // Every block: a single share and any n - 1 shares stack to the same
  // number of black sub-pixels whatever the secret pixel; all n shares give
  // one more for black.
  const std::uint32_t n = 4;  // m = 8, 3 x 3 blocks, one padding sub-pixel
  NausN scheme(n);
  SeededSource random(5);
  scheme.setRandomSource(random);
  std::vector<std::string> pattern;
  // A 36 x 36 checkerboard gives 648 pixels of each colour, the counts the frequencies below are
  // divided by.
  for (int y = 0; y < 36; ++y) {
    std::string row;
    for (int x = 0; x < 36; ++x) row += (x + y) % 2 == 0 ? '#' : '.';
    pattern.push_back(row);
  }
  const ShareResult result = share(scheme, secret(pattern));
  ASSERT_TRUE(result.ok());
  const auto shares = load(result.files);
  const std::vector<std::vector<int>> groups = {{0}, {1}, {3}, {0, 1, 2}, {1, 2, 3}, {0, 2, 3}};
  // How often each joint pattern of shares 0 and 1 sits at each sub-pixel
  // position, per secret colour.
  std::map<std::pair<int, int>, int> joint[2];
  for (int by = 0; by < 36; ++by) {
    for (int bx = 0; bx < 36; ++bx) {
      const bool black = pattern[by][bx] == '#';
      for (const auto& group : groups) {
        // One share shows 5 of 9 for either colour. Any three of the four also stack to the same 8
        // on both colours, so no group smaller than all four can tell the pixel.
        const int expected = group.size() == 1 ? 5 : 8;  // 4 of 8, plus padding
        ASSERT_EQ(stackedBlack(shares, group, bx, by, 3, 3), expected);
      }
      ASSERT_EQ(stackedBlack(shares, {0, 1, 2, 3}, bx, by, 3, 3), black ? 9 : 8);
      for (int q = 0; q < 9; ++q) {
        const int x = bx * 3 + q % 3;
        const int y = by * 3 + q / 3;
        // The key records share 0's sub-pixel in the high bit and share 1's in the low bit, so 3
        // means both black.
        const int key = (qRed(shares[0].pixel(x, y)) == 0) * 2 + (qRed(shares[1].pixel(x, y)) == 0);
        ++joint[black][{q, key}];
      }
    }
  }
  // Two shares see rows 00, 01, 10 twice each and 11 three times (with the
  // padding) in random places: the same frequencies at every position for
  // either colour (648 pixels each).
  for (int q = 0; q < 9; ++q) {
    for (int key = 0; key < 4; ++key) {
      const double expected = key == 3 ? 3.0 / 9 : 2.0 / 9;
      const auto at = std::make_pair(q, key);
      EXPECT_NEAR(joint[0][at] / 648.0, expected, 0.09) << q << "/" << key;
      EXPECT_NEAR(joint[1][at] / 648.0, expected, 0.09) << q << "/" << key;
    }
  }
}

// Without a source set, the scheme's random draws differ between requests, so the same secret
// yields a different first share.
TEST_F(WriteSharesTest, TwoRequestsGiveDifferentShares) {
  NausN scheme(3);
  const QString file = secret({"#.#.#.#.", ".#.#.#.#"});
  ASSERT_TRUE(share(scheme, file).ok());
  const QImage first(path("Share1.bmp"));
  ASSERT_TRUE(share(scheme, file).ok());
  EXPECT_NE(QImage(path("Share1.bmp")), first);
}

// A three-byte file that is not a picture is replaced by a real share, and no temporary files are
// left beside the set.
TEST_F(WriteSharesTest, ReplacesEarlierShares) {
  QFile old(path("Share1.bmp"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  NausN scheme(2);
  ASSERT_TRUE(share(scheme, secret({"#."})).ok());
  EXPECT_EQ(QImage(path("Share1.bmp")).size(), QSize(4, 1));
  EXPECT_EQ(entries(), QStringList({"Share1.bmp", "Share2.bmp", "secret.png"}));
}

TEST_F(WriteSharesTest, OtherShareFilesInTheFolderAreNamed) {
  NausN five(5);
  ASSERT_TRUE(share(five, secret({"#."})).ok());
  QFile png(path("Share1.png"));
  ASSERT_TRUE(png.open(QIODevice::WriteOnly));
  png.close();
  NausN three(3);
  const ShareResult result = share(three, secret({"#."}));
  ASSERT_TRUE(result.ok());
  // Numbers in order, not as text; the new set is not listed.
  EXPECT_EQ(otherShareFiles(result.files), QStringList({"Share1.png", "Share4.bmp", "Share5.bmp"}));
  EXPECT_TRUE(otherShareFiles({}).isEmpty());
}

// A folder that does not exist is refused before anything is written, and the secret's folder is
// left alone as well.
TEST_F(WriteSharesTest, AMissingOutputFolderIsRefused) {
  NausN scheme(2);
  scheme.setOutputDirectory(path("gone"));
  const ShareResult result = share(scheme, secret({"#."}));
  EXPECT_EQ(result.status, ShareResult::Status::Refused);
  EXPECT_TRUE(result.reason.contains("does not exist")) << result.reason.toStdString();
  EXPECT_EQ(entries(), QStringList({"secret.png"}));
}

// The share would take the secret's own name, so the request is refused and the secret keeps its
// bytes.
TEST_F(WriteSharesTest, ASecretNamedLikeAShareIsNotReplaced) {
  const QString file = secret({"#."}, "Share1.bmp");
  QFile before(file);
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray content = before.readAll();
  before.close();
  NausN scheme(2);
  const ShareResult result = share(scheme, file);
  EXPECT_EQ(result.status, ShareResult::Status::Refused);
  EXPECT_TRUE(result.reason.contains("replace the secret")) << result.reason.toStdString();
  QFile after(file);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), content);
  EXPECT_EQ(entries(), QStringList({"Share1.bmp"}));
}

TEST_F(WriteSharesTest, SharesGetTheUsualPermissions) {
  NausN scheme(2);
  ASSERT_TRUE(share(scheme, secret({"#."})).ok());
  // Like the secret, written the ordinary way, not owner-only like a
  // temporary file.
  EXPECT_EQ(QFileInfo(path("Share1.bmp")).permissions(),
            QFileInfo(path("secret.png")).permissions());
}

// A bare file name makes the shares go into the current folder, and the reported names stay
// relative like the name given.
TEST_F(WriteSharesTest, NameWithoutSlashWritesBesideTheSecret) {
  const QString file = secret({"#."});
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  NausN scheme(2);
  const ShareResult result = share(scheme, "secret.png");
  QDir::setCurrent(before);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.files, QStringList({"Share1.bmp", "Share2.bmp"}));
  EXPECT_TRUE(QFileInfo::exists(path("Share2.bmp")));
}

// Non-ASCII folder and file names must reach the file system intact for the shares and the
// reported paths.
TEST_F(WriteSharesTest, NamesWithAnyCharactersSurvive) {
  const QString folder = QStringLiteral("Schlüssel ключ 秘密");
  ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
  NausN scheme(2);
  const ShareResult result = share(scheme, secret({"#."}, folder + "/geheim ö.png"));
  ASSERT_DONE(result);
  EXPECT_EQ(result.files.first(), path(folder + "/Share1.bmp"));
  EXPECT_FALSE(QImage(path(folder + "/Share2.bmp")).isNull());
}

// A secret that cannot be read gives SecretUnreadable with no files listed, and the folder stays
// empty.
TEST_F(WriteSharesTest, UnreadableSecretWritesNothing) {
  NausN scheme(2);
  const ShareResult result = share(scheme, path("missing.png"));
  EXPECT_EQ(result.status, ShareResult::Status::SecretUnreadable);
  EXPECT_TRUE(result.files.isEmpty());
  EXPECT_TRUE(entries().isEmpty());
}

// Share 2 fails, yet Share1.bmp still holds "old": no share of the new set replaces its file
// unless the whole set is written, and no temporary file is left in the folder.
TEST_F(WriteSharesTest, FailedWriteKeepsTheEarlierSharesAndLeavesNoDebris) {
  QFile old(path("Share1.bmp"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  // A folder where share 2 should go cannot be replaced by a file.
  ASSERT_TRUE(QDir(dir.path()).mkpath("Share2.bmp/inside"));
  NausN scheme(3);
  const ShareResult result = share(scheme, secret({"#."}));
  EXPECT_EQ(result.status, ShareResult::Status::WriteFailed);
  EXPECT_EQ(result.failedFile, path("Share2.bmp"));
  EXPECT_TRUE(result.reason.contains("Share2.bmp"));
  EXPECT_EQ(entries(), QStringList({"Share1.bmp", "Share2.bmp", "secret.png"}));
  QFile kept(path("Share1.bmp"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "old");
}

TEST_F(WriteSharesTest, RequestOverTheBudgetIsRefusedBeforeWork) {
  NausN scheme(8);
  // 1 << 20 bytes is the 1.0 MB the refusal names; a 64 x 64 secret among 8 participants needs
  // more than that.
  scheme.setMemoryBudget(1 << 20);
  int calls = 0;
  const ShareResult result =
      share(scheme, secret(std::vector<std::string>(64, std::string(64, '#'))), false,
            [&](std::int64_t, std::int64_t total) {
              calls += total > 0;  // building the basis reports 0 of 0
              return true;
            });
  EXPECT_EQ(result.status, ShareResult::Status::Refused);
  EXPECT_TRUE(result.reason.contains("64 x 64 picture among 8 participants would need"))
      << result.reason.toStdString();
  EXPECT_TRUE(result.reason.contains("the limit is 1.0 MB")) << result.reason.toStdString();
  // No progress call with a non-zero total means the refusal came before any painting began.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(entries(), QStringList({"secret.png"}));
}

TEST_F(WriteSharesTest, CancelWritesNothing) {
  QFile old(path("Share1.bmp"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  const QString file = secret({"#.#", ".#."});
  // Answering false on the first counted call stops the painting; with 4, the stop comes while
  // saving. Either way the old Share1.bmp is kept and no new file appears.
  for (int stopAt : {1, 4}) {  // while painting; while saving
    NausN scheme(3);
    int calls = 0;
    std::int64_t last = 0;
    const ShareResult result =
        share(scheme, file, false, [&](std::int64_t done, std::int64_t total) {
          if (total == 0) return true;  // still building the basis
          EXPECT_LE(done, total);
          // Progress only grows between calls and never passes the total.
          EXPECT_GT(done, last);
          last = done;
          return ++calls < stopAt;
        });
    EXPECT_EQ(result.status, ShareResult::Status::Cancelled);
    EXPECT_EQ(entries(), QStringList({"Share1.bmp", "secret.png"}));
  }
}

TEST_F(WriteSharesTest, ProgressEndsAtTheTotal) {
  NausN scheme(2);
  std::int64_t done = 0;
  std::int64_t total = -1;
  ASSERT_TRUE(share(scheme, secret({"#.#", ".#."}), false, [&](std::int64_t d, std::int64_t t) {
                done = d;
                total = t;
                return true;
              }).ok());
  EXPECT_EQ(done, total);
}

// Twenty participants need 524288 = 2^19 sub-pixels, a 725 x 724 block. One pixel fits the budget;
// 100 x 100 makes shares 72500 pixels wide and the refusal speaks of gigabytes of memory.
TEST(PlanTest, TwentyParticipantsOnOnePixel) {
  NausN scheme(20);
  const SharePlan plan = scheme.plan(false, QSize(1, 1));
  EXPECT_EQ(plan.expansion, 524288u);
  EXPECT_EQ(plan.blockWidth, 725u);
  EXPECT_EQ(plan.blockHeight, 724u);
  EXPECT_TRUE(plan.withinBudget());
  const SharePlan huge = scheme.plan(false, QSize(100, 100));
  EXPECT_FALSE(huge.withinBudget());
  EXPECT_EQ(huge.shareWidth, 72500);
  EXPECT_TRUE(huge.outcome.reason.contains("GB of memory")) << huge.outcome.reason.toStdString();
}

}  // namespace

namespace {

TEST(PlanTest, BuildingStopsWhenAskedAndAsksOften) {
  // Each large basis asks to go on while it is built and reduced, and
  // stops at the first no.
  // Any two of 20: the 20 single participants are the maximal forbidden
  // sets, 2^19 rows.
  AccessStructure pairs;
  // All 190 pairs of 20 participants: the 20 single participants are the maximal forbidden sets,
  // which makes 2^19 rows.
  for (int p = 1; p <= 20; ++p)
    for (int q = p + 1; q <= 20; ++q) pairs.addQualifiedSet({p, q});
  const std::function<std::unique_ptr<VCryptScheme>()> makers[] = {
      [] { return std::make_unique<NausN>(20); }, [] { return std::make_unique<KausN>(12, 20); },
      [&] { return std::make_unique<GasVCS>(pairs); }};
  for (const auto& make : makers) {
    int asked = 0;
    // A callback that always answers yes counts how often the building asks to go on; QSize()
    // plans without a picture.
    const SharePlan full = make()->plan(false, QSize(), [&] { return ++asked > 0; });
    EXPECT_FALSE(full.cancelled());
    EXPECT_GT(asked, 4) << "asked " << asked << " times for " << full.builtExpansion << " rows";
    // A scheme builds its basis once; a new one is stopped part-way.
    const std::unique_ptr<VCryptScheme> scheme = make();
    int stopAfter = 0;
    // The callback says yes once and no on its second call; stopAfter staying at 2 shows it is
    // asked no more after the first no.
    const SharePlan stopped = scheme->plan(false, QSize(), [&] { return ++stopAfter < 2; });
    EXPECT_TRUE(stopped.cancelled());
    EXPECT_FALSE(stopped.withinBudget());
    EXPECT_EQ(stopAfter, 2);
    // A stopped plan leaves nothing half-built behind: the next one is whole.
    EXPECT_EQ(scheme->plan(false).expansion, full.expansion);
  }
}

}  // namespace

namespace {

TEST(PlanTest, TheMemoryFigureIsToldApartFromTheLimit) {
  // The limit is 2^31 bytes, 2.0 GB at 2^30 bytes per GB.
  const double limit = 2147483648.0;
  // 2.1e9 bytes is about 1.956 GB; set against the limit it is shown with two decimals as 1.96 GB,
  // so the need and the limit never read alike, while the limit set against itself reads 2.0 GB.
  const QString needed = limits::humanBytes(2.1e9, limit);
  const QString budget = limits::humanBytes(limit, 2.1e9);
  EXPECT_NE(needed, budget);
  EXPECT_EQ(needed, "1.96 GB");
  EXPECT_EQ(limits::humanBytes(limit, limit), "2.0 GB");
}

TEST(PlanTest, OnlyMemoryCountsAsOverTheBudget) {
  PlanInput input;
  input.participants = 2;
  input.memoryBudget = limits::kDefaultMemoryBudget;
  input.secretSize = QSize(4, 4);
  // Nothing to draw: refused, but not for memory.
  input.expansion = 0;
  // An expansion of 0 leaves nothing to draw: the plan is refused, yet memoryFits stays true, so
  // the refusal does not read as one for memory.
  SharePlan nothing = planFigures(input);
  EXPECT_FALSE(nothing.withinBudget());
  EXPECT_TRUE(nothing.memoryFits);
  // More than a BMP can hold, yet within memory.
  input.expansion = 2;
  // 40000 x 40000 pixels of 2 sub-pixels each give shares too large for a BMP file while fitting
  // in 2^40 bytes; only the 1 MB budget below makes the memory fail.
  input.secretSize = QSize(40000, 40000);
  input.format = ShareFormat::Bmp24;
  input.memoryBudget = std::int64_t{1} << 40;
  const SharePlan huge = planFigures(input);
  EXPECT_FALSE(huge.withinBudget());
  EXPECT_TRUE(huge.memoryFits) << huge.outcome.reason.toStdString();
  EXPECT_TRUE(huge.outcome.reason.contains("more than a BMP file can hold"));
  input.memoryBudget = 1 << 20;
  EXPECT_FALSE(planFigures(input).memoryFits);
}

// Reading a large picture is what a small --max-size does not spare: the
// refusal names the picture as read, and the size it would be fitted to.
TEST(PlanTest, ARefusalNamesThePictureAsRead) {
  PlanInput input;
  input.participants = 2;
  input.expansion = 2;
  input.memoryBudget = limits::kDefaultMemoryBudget;
  // readSize is the picture as read and secretSize the size it is fitted to; the refusal names
  // both.
  input.readSize = QSize(22000, 22000);
  input.secretSize = QSize(100, 100);
  const SharePlan plan = planFigures(input);
  ASSERT_FALSE(plan.withinBudget());
  EXPECT_TRUE(plan.outcome.reason.contains("this 22000 x 22000 picture (fitted to 100 x 100)"))
      << plan.outcome.reason.toStdString();
}

}  // namespace

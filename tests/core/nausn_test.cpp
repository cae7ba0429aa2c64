// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/nausn.h"

#include <gtest/gtest.h>

#include <numeric>

#include "testsupport.h"

namespace {

// getBasisMatrices returns 1 when it sets both pointers. Any other result gives an empty list, so
// a failure shows up in the comparison instead of dereferencing null.
std::vector<std::string> whiteRows(const VCryptScheme& s) {
  const Matrix* white = nullptr;
  const Matrix* black = nullptr;
  return s.getBasisMatrices(white, black) == 1 ? rowsOf(*white) : std::vector<std::string>{};
}
std::vector<std::string> blackRows(const VCryptScheme& s) {
  const Matrix* white = nullptr;
  const Matrix* black = nullptr;
  return s.getBasisMatrices(white, black) == 1 ? rowsOf(*black) : std::vector<std::string>{};
}

// Rows follow a count with column 0 as the lowest bit. For n = 3, the counts 1, 2, 4 and 7 have
// odd weight and go to black (100, 010, 001, 111), while 0, 3, 5 and 6 go to white.
TEST(NausNTest, BasisInCounterOrder) {
  using Rows = std::vector<std::string>;
  EXPECT_EQ(whiteRows(NausN(1)), Rows({"0"}));
  EXPECT_EQ(blackRows(NausN(1)), Rows({"1"}));
  EXPECT_EQ(whiteRows(NausN(2)), Rows({"00", "11"}));
  EXPECT_EQ(blackRows(NausN(2)), Rows({"10", "01"}));
  EXPECT_EQ(whiteRows(NausN(3)), Rows({"000", "110", "101", "011"}));
  EXPECT_EQ(blackRows(NausN(3)), Rows({"100", "010", "001", "111"}));
}

// For each n the basis has 2^(n-1) rows and n columns, with ones in exactly half the rows of each
// column. For n = 4 that is 8 rows with 4 ones per column, and the expansion is all 8 rows.
TEST(NausNTest, EveryColumnIsHalfBlackAndNothingIsRemoved) {
  for (std::uint32_t n = 2; n <= 10; ++n) {
    NausN scheme(n);
    const Matrix* white = nullptr;
    const Matrix* black = nullptr;
    ASSERT_EQ(scheme.getBasisMatrices(white, black), 1);
    const std::uint32_t rows = 1u << (n - 1);
    ASSERT_EQ(white->rows(), rows);
    ASSERT_EQ(black->cols(), n);
    for (std::uint32_t c = 0; c < n; ++c) {
      MatrixStatus s = Ok;
      auto sum = [](const Matrix::Row& r) { return std::accumulate(r.begin(), r.end(), 0u); };
      EXPECT_EQ(sum(white->getColumn(c, s)), rows / 2);
      EXPECT_EQ(sum(black->getColumn(c, s)), rows / 2);
    }
    EXPECT_EQ(scheme.plan(false).expansion, rows) << "n = " << n;
  }
}

TEST(NausNTest, SchemeWithoutBasisHandsOutNothing) {
  GivenScheme unbuilt(matrixOf({"0"}), matrixOf({"1"}), false);
  const Matrix* white = nullptr;
  const Matrix* black = nullptr;
  // A GivenScheme built with false as its third argument returns 0 and leaves the pointers null.
  // The same pointers are then filled by NausN(4): 8 rows and 4 columns.
  EXPECT_EQ(unbuilt.getBasisMatrices(white, black), 0);
  EXPECT_EQ(white, nullptr);
  NausN four(4);
  EXPECT_EQ(four.getBasisMatrices(white, black), 1);
  EXPECT_EQ(white->rows(), 8u);
  EXPECT_EQ(black->cols(), 4u);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Either dimension being zero collapses both to zero. A read at (0, 0) then reports Empty rather
// than OutOfRange, and it leaves the out-value at 42.
TEST(MatrixTest, ZeroDimensionGivesTheEmptyMatrix) {
  for (auto [rows, cols] : {std::pair{0u, 5u}, std::pair{5u, 0u}}) {
    Matrix m(rows, cols);
    EXPECT_EQ(m.rows(), 0u);
    EXPECT_EQ(m.cols(), 0u);
    std::int32_t v = 42;
    EXPECT_EQ(m.get(0, 0, v), Empty);
    EXPECT_EQ(v, 42);
  }
}

// In a 2x3 matrix, row 2 and column 3 are each one past the last index, and (1, 2) is the last
// valid cell. The out-value changes only on Ok, so it reads 7 there and stays 42 otherwise.
TEST(MatrixTest, CellAccessChecksBounds) {
  Matrix m(2, 3);
  struct Case {
    std::uint32_t row, col;
    MatrixStatus expected;
  };
  for (const Case& c : {Case{2, 0, OutOfRange}, Case{0, 3, OutOfRange}, Case{1, 2, Ok}}) {
    std::int32_t v = 42;
    EXPECT_EQ(m.set(c.row, c.col, 7), c.expected) << c.row << "," << c.col;
    EXPECT_EQ(m.get(c.row, c.col, v), c.expected);
    EXPECT_EQ(v, c.expected == Ok ? 7 : 42);
  }
}

TEST(MatrixTest, RowOperationsReportInTheDocumentedOrder) {
  Matrix m = matrixOf({"010", "111"});
  // setRow checks the index before the width: row 2 is OutOfRange even though three values match
  // the three columns. An in-range index with two values is SizeMismatch.
  EXPECT_EQ(m.setRow(2, {1, 1, 1}), OutOfRange);
  EXPECT_EQ(m.setRow(0, {1, 1}), SizeMismatch);
  EXPECT_EQ(m.insertRow(3, {1, 1, 1}), OutOfRange);
  // insertRow accepts the index rows() as an append. A wrong width is reported as OutOfRange, not
  // SizeMismatch as setRow would report it.
  EXPECT_EQ(m.insertRow(0, {1, 1}), OutOfRange) << "a short row is OutOfRange, not SizeMismatch";
  EXPECT_EQ(m.insertRow(m.rows(), {0, 0, 1}), Ok);
  EXPECT_EQ(rowsOf(m), (std::vector<std::string>{"010", "111", "001"}));
  // Inserting at 1 shifts "111" and "001" down: 010, 111, 001 becomes 010, 100, 111, 001.
  EXPECT_EQ(m.insertRow(1, {1, 0, 0}), Ok);
  EXPECT_EQ(rowsOf(m), (std::vector<std::string>{"010", "100", "111", "001"}));
  EXPECT_EQ(m.removeRow(4), OutOfRange);
  EXPECT_EQ(m.removeRow(0), Ok);
  EXPECT_EQ(rowsOf(m), (std::vector<std::string>{"100", "111", "001"}));
  // On a 0x0 matrix, removeRow answers OutOfRange, while setRow and insertRow answer Empty.
  EXPECT_EQ(Matrix(0, 0).removeRow(0), OutOfRange);
  EXPECT_EQ(Matrix(0, 0).setRow(0, {}), Empty);
  EXPECT_EQ(Matrix(0, 0).insertRow(0, {}), Empty);
}

// A bad index prints a line, returns an empty row and sets s. A good call prints nothing and sets
// s back to Ok, here from the earlier OutOfRange.
TEST(MatrixTest, GetRowPrintsItsErrors) {
  Matrix m = matrixOf({"01", "10"});
  MatrixStatus s = Ok;
  CaptureStdout();
  EXPECT_TRUE(m.getRow(2, s).empty());
  EXPECT_EQ(GetCapturedStdout(), "Index out of Bounds\n");
  EXPECT_EQ(s, OutOfRange);
  CaptureStdout();
  EXPECT_EQ(m.getRow(1, s), (Matrix::Row{1, 0}));
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(s, Ok);
}

// With no rows left the width stays 3. getRow then prints and reports Empty, yet insertRow of a
// 3-wide row still succeeds, unlike on Matrix(0, 0).
TEST(MatrixTest, RemovingEveryRowKeepsTheWidth) {
  Matrix m(2, 3);
  ASSERT_EQ(m.removeRow(1), Ok);
  ASSERT_EQ(m.removeRow(0), Ok);
  EXPECT_EQ(m.rows(), 0u);
  EXPECT_EQ(m.cols(), 3u);
  MatrixStatus s = Ok;
  CaptureStdout();
  EXPECT_TRUE(m.getRow(0, s).empty());
  EXPECT_EQ(GetCapturedStdout(), "Matrix invalid\n");
  EXPECT_EQ(s, Empty);
  EXPECT_EQ(m.insertRow(0, {1, 0, 1}), Ok);
  EXPECT_EQ(rowsOf(m), (std::vector<std::string>{"101"}));
}

// getColumn reports errors only through s, printing nothing. setColumn and insertColumn take one
// value per row, three here.
TEST(MatrixTest, ColumnOperations) {
  Matrix m = matrixOf({"01", "10", "11"});
  MatrixStatus s = Ok;
  CaptureStdout();
  EXPECT_TRUE(m.getColumn(2, s).empty());
  EXPECT_EQ(GetCapturedStdout(), "") << "getColumn prints nothing";
  EXPECT_EQ(s, OutOfRange);
  EXPECT_EQ(m.getColumn(1, s), (Matrix::Row{1, 0, 1}));
  EXPECT_EQ(s, Ok);

  EXPECT_EQ(m.setColumn(2, {0, 0, 0}), OutOfRange);
  EXPECT_EQ(m.setColumn(0, {0, 0}), SizeMismatch);
  // Column 0 of 01, 10, 11 becomes 1, 1, 0, giving 11, 10, 01.
  EXPECT_EQ(m.setColumn(0, {1, 1, 0}), Ok);
  EXPECT_EQ(rowsOf(m), (std::vector<std::string>{"11", "10", "01"}));

  EXPECT_EQ(m.insertColumn(3, {0, 0, 0}), OutOfRange);
  EXPECT_EQ(m.insertColumn(0, {0, 0}), SizeMismatch);
  EXPECT_EQ(m.insertColumn(m.cols(), {0, 0, 1}), Ok);
  // Appending 0, 0, 1 gives 110, 100, 011, and prepending 1, 0, 0 then gives 1110, 0100, 0011.
  EXPECT_EQ(m.insertColumn(0, {1, 0, 0}), Ok);
  EXPECT_EQ(rowsOf(m), (std::vector<std::string>{"1110", "0100", "0011"}));
  EXPECT_EQ(Matrix(0, 0).insertColumn(0, {}), Empty);
  EXPECT_EQ(Matrix(0, 0).getColumn(0, s).size(), 0u);
  EXPECT_EQ(s, Empty);
}

TEST(MatrixTest, InsertRowsEqualsRepeatedInsertRow) {
  Matrix one = matrixOf({"01", "10"});
  Matrix bulk = one;
  // The copy is taken before the loop, so both start from the same two rows and must end equal.
  for (int i = 0; i < 3; ++i) one.insertRow(1, {1, 1});
  EXPECT_EQ(bulk.insertRows(1, 3, {1, 1}), Ok);
  EXPECT_EQ(bulk, one);
}

// Row i moves to position target[i]: 00 goes to 2, 01 to 0 and 10 to 1.
TEST(MatrixTest, PermuteRowsSendsRowIToTargetI) {
  Matrix m = matrixOf({"00", "01", "10"});
  EXPECT_EQ(rowsOf(m.permuteRows({2, 0, 1})), (std::vector<std::string>{"01", "10", "00"}));
}

// With every draw 0, each row takes the first free slot, so the order holds. One draw is taken per
// row, five in all.
TEST(MatrixTest, RandomRowPermutationWithZeroDrawsKeepsTheOrder) {
  Matrix m = matrixOf({"000", "001", "010", "011", "100"});
  ScriptedSource zeros({0});
  auto p = m.randomRowPermutation(zeros);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, m);
  EXPECT_EQ(zeros.draws, 5u);
}

TEST(MatrixTest, RandomRowPermutationFollowsTheFreeSlotRule) {
  // Draws 2, 0, 1: row 0 takes slot 2, row 1 slot 0, row 2 the second free
  // slot (3), row 3 the last free slot (1): slot = {1, 3, 0, 2}, and row i
  // lands at slot[i].
  Matrix m = matrixOf({"00", "01", "10", "11"});
  // The fourth draw is for the last row, which has only one slot left.
  ScriptedSource draws({2, 0, 1, 0});
  auto p = m.randomRowPermutation(draws);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(rowsOf(*p), (std::vector<std::string>{"10", "00", "11", "01"}));
}

// Each of the 40 rows holds its own index, so sorting column 0 of the result to 0..39 shows that
// no row was lost or doubled.
TEST(MatrixTest, RandomRowPermutationKeepsEveryRowOnce) {
  Matrix m(40, 1);
  for (std::uint32_t r = 0; r < 40; ++r) m.set(r, 0, static_cast<std::int32_t>(r));
  auto p = m.randomRowPermutation();
  ASSERT_TRUE(p.has_value());
  MatrixStatus s = Ok;
  auto column = p->getColumn(0, s);
  std::sort(column.begin(), column.end());
  for (std::int32_t r = 0; r < 40; ++r) EXPECT_EQ(column[r], r);

  // An empty matrix yields no permutation. A single row still takes one draw, and any value leaves
  // it in place.
  EXPECT_FALSE(Matrix(0, 0).randomRowPermutation().has_value());
  Matrix single = matrixOf({"101"});
  ScriptedSource any({12345});
  EXPECT_EQ(single.randomRowPermutation(any), single);
  EXPECT_EQ(any.draws, 1u);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Matrix: the basis-matrix type of every sharing scheme.
//
// A dense table of signed 32-bit cells. Orientation is fixed throughout the
// program: a row is one sub-pixel position, a column is one participant, and
// a cell of 1 means that participant's sub-pixel is black.
//
// Checked operations return a MatrixStatus and never change the matrix when
// they report an error. Matrices are values; copying one copies every cell.
#ifndef TESSELLON_CORE_SCHEME_MATRIX_H
#define TESSELLON_CORE_SCHEME_MATRIX_H

#include <cstdint>
#include <optional>
#include <vector>

class RandomSource;

enum MatrixStatus : int {
  Ok = 1,
  OutOfRange = -2,
  Empty = -3,
  SizeMismatch = -4,
};

class Matrix {
 public:
  using Row = std::vector<std::int32_t>;

  // A rows x cols matrix of zeros. A zero count in either dimension gives
  // the empty 0 x 0 matrix.
  Matrix(std::uint32_t rows, std::uint32_t cols);

  std::uint32_t rows() const { return rowCount; }
  std::uint32_t cols() const { return columnCount; }

  // Empty if either count is 0, else OutOfRange for a bad index; on any
  // error `value` is left untouched.
  MatrixStatus get(std::uint32_t row, std::uint32_t col, std::int32_t& value) const;
  MatrixStatus set(std::uint32_t row, std::uint32_t col, std::int32_t value);

  // Copy of a row. On error returns an empty row and also prints
  // "Matrix invalid" (empty matrix) or "Index out of Bounds" (bad index)
  // to standard output.
  Row getRow(std::uint32_t index, MatrixStatus& status) const;
  // Empty, OutOfRange, then SizeMismatch for a row of the wrong length.
  MatrixStatus setRow(std::uint32_t index, const Row& values);
  // Inserts before `index` (index == rows() appends). OutOfRange if
  // index > rows(); Empty if cols() is 0; OutOfRange for a row of the wrong
  // length. A matrix whose rows were all removed keeps its width, so rows can
  // be inserted again.
  MatrixStatus insertRow(std::uint32_t index, const Row& values);
  // Inserts `count` copies of `values` before `index` in one step; the same
  // checks and the same result as `count` calls of insertRow(index, values).
  MatrixStatus insertRows(std::uint32_t index, std::uint32_t count, const Row& values);
  // OutOfRange if index >= rows() (so also on an empty matrix).
  MatrixStatus removeRow(std::uint32_t index);

  // Column as rows() values, top row first; empty on error. Prints nothing.
  Row getColumn(std::uint32_t index, MatrixStatus& status) const;
  // Empty, OutOfRange, then SizeMismatch if values.size() != rows().
  MatrixStatus setColumn(std::uint32_t index, const Row& values);
  // Inserts values[r] before position `index` of every row r. OutOfRange if
  // index > cols(); Empty if rows() is 0; SizeMismatch if values.size() !=
  // rows().
  MatrixStatus insertColumn(std::uint32_t index, const Row& values);

  // A matrix whose row targets[i] is a copy of row i of this one.
  // REQUIRES: targets holds rows() distinct indexes below rows().
  Matrix permuteRows(const std::vector<std::uint32_t>& targets) const;
  // The rows of this matrix in random order: for each source row i in turn,
  // one draw b uniform in [0, rows() - i) picks the b-th still free slot p
  // (counting from 0) and records slot[p] = i; the result is
  // permuteRows(slot). Exactly rows() draws. No matrix when rows() is 0.
  std::optional<Matrix> randomRowPermutation(RandomSource& source) const;
  // The same, drawing from the process's cryptographic source.
  std::optional<Matrix> randomRowPermutation() const;

  // Read-only view of the cells, row by row (rows() * cols() values).
  const std::int32_t* data() const { return cells.data(); }

  friend bool operator==(const Matrix&, const Matrix&) = default;

 private:
  bool isEmpty() const { return rowCount == 0 || columnCount == 0; }
  std::size_t offset(std::uint32_t row) const {
    return static_cast<std::size_t>(row) * columnCount;
  }

  std::uint32_t rowCount;
  std::uint32_t columnCount;
  std::vector<std::int32_t> cells;  // row-major, rowCount * columnCount
};

#endif  // TESSELLON_CORE_SCHEME_MATRIX_H

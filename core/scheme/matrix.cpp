// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/matrix.h"

#include <algorithm>
#include <iostream>

#include "core/base/randomsource.h"
#include "core/scheme/slotpermuter.h"

// A zero in either dimension collapses both counts to 0, so isEmpty() and the cell count agree;
// Matrix(3, 0) holds no cells and reports 0 x 0.
Matrix::Matrix(std::uint32_t rows, std::uint32_t cols)
    : rowCount(rows == 0 || cols == 0 ? 0 : rows),
      columnCount(rows == 0 || cols == 0 ? 0 : cols),
      cells(static_cast<std::size_t>(rowCount) * columnCount, 0) {}

MatrixStatus Matrix::get(std::uint32_t row, std::uint32_t col, std::int32_t& value) const {
  if (isEmpty()) return Empty;
  if (row >= rowCount || col >= columnCount) return OutOfRange;
  // Cells are stored row-major, so with 3 columns, row 2, column 1 reads cell 2 * 3 + 1 = 7.
  value = cells[offset(row) + col];
  return Ok;
}

MatrixStatus Matrix::set(std::uint32_t row, std::uint32_t col, std::int32_t value) {
  if (isEmpty()) return Empty;
  if (row >= rowCount || col >= columnCount) return OutOfRange;
  cells[offset(row) + col] = value;
  return Ok;
}

Matrix::Row Matrix::getRow(std::uint32_t index, MatrixStatus& status) const {
  if (isEmpty()) {
    std::cout << "Matrix invalid" << std::endl;
    status = Empty;
    return {};
  }
  if (index >= rowCount) {
    std::cout << "Index out of Bounds" << std::endl;
    status = OutOfRange;
    return {};
  }
  status = Ok;
  // The row is returned as a copy, so later edits to this matrix do not reach the caller.
  auto first = cells.begin() + static_cast<std::ptrdiff_t>(offset(index));
  return Row(first, first + columnCount);
}

MatrixStatus Matrix::setRow(std::uint32_t index, const Row& values) {
  if (isEmpty()) return Empty;
  if (index >= rowCount) return OutOfRange;
  if (values.size() != columnCount) return SizeMismatch;
  std::copy(values.begin(), values.end(),
            cells.begin() + static_cast<std::ptrdiff_t>(offset(index)));
  return Ok;
}

MatrixStatus Matrix::insertRow(std::uint32_t index, const Row& values) {
  return insertRows(index, 1, values);
}

MatrixStatus Matrix::insertRows(std::uint32_t index, std::uint32_t count, const Row& values) {
  // Index is checked before width, and every check comes before any change, so a failed call
  // leaves rows and cells as they were.
  if (index > rowCount) return OutOfRange;
  if (columnCount == 0) return Empty;
  if (values.size() != columnCount) return OutOfRange;
  Row block;
  block.reserve(static_cast<std::size_t>(count) * columnCount);
  // All copies are gathered first so the existing cells behind `index` shift only once. A count of
  // 0 inserts nothing but still returns Ok.
  for (std::uint32_t i = 0; i < count; ++i) block.insert(block.end(), values.begin(), values.end());
  cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(offset(index)), block.begin(),
               block.end());
  // The row count grows only after the cells are in place, which keeps rowCount * columnCount
  // equal to cells.size().
  rowCount += count;
  return Ok;
}

MatrixStatus Matrix::removeRow(std::uint32_t index) {
  if (index >= rowCount) return OutOfRange;
  auto first = cells.begin() + static_cast<std::ptrdiff_t>(offset(index));
  // The width is kept even when the last row goes, which is what lets insertRows refill a matrix
  // emptied this way.
  cells.erase(first, first + columnCount);
  --rowCount;
  return Ok;
}

Matrix::Row Matrix::getColumn(std::uint32_t index, MatrixStatus& status) const {
  if (isEmpty()) {
    status = Empty;
    return {};
  }
  if (index >= columnCount) {
    status = OutOfRange;
    return {};
  }
  status = Ok;
  Row column(rowCount);
  for (std::uint32_t r = 0; r < rowCount; ++r) column[r] = cells[offset(r) + index];
  return column;
}

MatrixStatus Matrix::setColumn(std::uint32_t index, const Row& values) {
  if (isEmpty()) return Empty;
  if (index >= columnCount) return OutOfRange;
  if (values.size() != rowCount) return SizeMismatch;
  for (std::uint32_t r = 0; r < rowCount; ++r) cells[offset(r) + index] = values[r];
  return Ok;
}

MatrixStatus Matrix::insertColumn(std::uint32_t index, const Row& values) {
  if (index > columnCount) return OutOfRange;
  if (rowCount == 0) return Empty;
  if (values.size() != rowCount) return SizeMismatch;
  std::vector<std::int32_t> widened;
  widened.reserve(static_cast<std::size_t>(rowCount) * (columnCount + 1));
  // Each row is rebuilt as its cells before `index`, then values[r], then the rest. For [a b; c d]
  // with index 1 and values [x, y], the result is [a x b; c y d].
  for (std::uint32_t r = 0; r < rowCount; ++r) {
    auto first = cells.begin() + static_cast<std::ptrdiff_t>(offset(r));
    widened.insert(widened.end(), first, first + index);
    widened.push_back(values[r]);
    widened.insert(widened.end(), first + index, first + columnCount);
  }
  // The new buffer is swapped in whole, so the old layout stays readable until every row is
  // rebuilt.
  cells.swap(widened);
  ++columnCount;
  return Ok;
}

Matrix Matrix::permuteRows(const std::vector<std::uint32_t>& targets) const {
  // The result starts as zeros, and each target slot is written once because targets is a
  // permutation.
  Matrix result(rowCount, columnCount);
  for (std::uint32_t i = 0; i < rowCount; ++i) {
    std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(offset(i)), columnCount,
                result.cells.begin() + static_cast<std::ptrdiff_t>(offset(targets[i])));
  }
  return result;
}

std::optional<Matrix> Matrix::randomRowPermutation(RandomSource& source) const {
  // With no rows there is nothing to draw, so no matrix is returned.
  if (rowCount == 0) return std::nullopt;
  SlotPermuter permuter(rowCount);
  // SlotPermuter yields the slot list, one draw per row, and permuteRows places each row in its
  // slot.
  return permuteRows(permuter.draw(source));
}

std::optional<Matrix> Matrix::randomRowPermutation() const {
  return randomRowPermutation(RandomSource::system());
}

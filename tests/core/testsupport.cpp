// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport.h"

#include <algorithm>
#include <tuple>

Matrix matrixOf(const std::vector<std::string>& rows) {
  // An empty list gives a 0 x 0 matrix; otherwise the first row's length sets the column count for
  // every row.
  if (rows.empty()) return Matrix(0, 0);
  Matrix m(static_cast<std::uint32_t>(rows.size()), static_cast<std::uint32_t>(rows[0].size()));
  for (std::uint32_t r = 0; r < rows.size(); ++r)
    for (std::uint32_t c = 0; c < rows[r].size(); ++c) m.set(r, c, rows[r][c] - '0');
  return m;
}

std::vector<std::string> rowsOf(const Matrix& m) {
  std::vector<std::string> rows;
  for (std::uint32_t r = 0; r < m.rows(); ++r) {
    std::string row;
    for (std::uint32_t c = 0; c < m.cols(); ++c) {
      std::int32_t v = 0;
      m.get(r, c, v);
      // The inverse of matrixOf: '0' + v maps values 0 to 9 back to their digits.
      row += static_cast<char>('0' + v);
    }
    rows.push_back(row);
  }
  return rows;
}

// j walks the white rows and i the black rows from j onward. A match removes both rows and keeps
// i, which now points at the next black row. When i runs past the end, j moves on and i restarts
// at j. Traced on white {01, 10} and black {10, 01}: 01 matches black row 1, both go, leaving {10}
// and {10}; i = 1 is past the end, j becomes 1 and the loop ends.
void literalRemoveCommonRows(Matrix& white, Matrix& black, std::uint32_t n) {
  std::uint32_t j = 0;
  std::uint32_t i = 0;
  while (j < white.rows()) {
    if (VCryptScheme::rowsEqual(&white, j, &black, i, n)) {
      white.removeRow(j);
      black.removeRow(i);
    } else {
      ++i;
    }
    if (i >= black.rows()) {
      ++j;
      i = j;
    }
  }
}

Outcome FailingFileSystem::write(int descriptor, const char* data, std::size_t size) {
  // failAtByte below 0 never fails; otherwise the first write that would carry the total past it
  // fails.
  if (failAtByte >= 0 && written + static_cast<std::int64_t>(size) > failAtByte) {
    // What fits goes out first, as on a disk that fills up.
    const auto room = static_cast<std::size_t>(std::max<std::int64_t>(0, failAtByte - written));
    // What the disk took is not this write's outcome: the failure below is.
    if (room > 0) std::ignore = FileSystem::write(descriptor, data, room);
    // Counting only the bytes that fit leaves `written` at failAtByte, so every later non-empty
    // write also fails with room 0.
    written += static_cast<std::int64_t>(room);
    return Outcome::writeFailed(QStringLiteral("no space left on device"));
  }
  written += static_cast<std::int64_t>(size);
  return FileSystem::write(descriptor, data, size);
}

Outcome FailingFileSystem::sync(int descriptor) {
  if (failSync) return Outcome::writeFailed(QStringLiteral("input/output error"));
  return FileSystem::sync(descriptor);
}

Outcome FailingFileSystem::rename(const QString& from, const QString& to) {
  ++renames;
  if (beforeRename) beforeRename(renames);
  // Renames are counted from 1, including those that fail, so failAtRename and failRenames name
  // positions in the whole sequence of calls.
  if (renames == failAtRename || failRenames.count(renames) > 0)
    return Outcome::writeFailed(QStringLiteral("input/output error"));
  return FileSystem::rename(from, to);
}

QImage noisePicture(QSize size, std::uint32_t seed) {
  QImage picture(size, QImage::Format_RGB32);
  std::mt19937 engine(seed);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, engine() % 2 ? 0xFF000000u : 0xFFFFFFFFu);
  return picture;
}

AccessStructure randomStructure(std::mt19937& engine, int maxSets) {
  // n is 2 to 6 and the number of sets 1 to maxSets; each participant joins a set on an odd draw.
  const int n = 2 + static_cast<int>(engine() % 5);
  AccessStructure s;
  for (int q = 0, count = 1 + static_cast<int>(engine() % static_cast<unsigned>(maxSets));
       q < count; ++q) {
    ParticipantSet set;
    for (int p = 1; p <= n; ++p)
      if (engine() % 2) set.insert(p);
    s.addQualifiedSet(set);
  }
  return s;
}

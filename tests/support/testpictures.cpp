// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/testpictures.h"

#include <bit>

// The first row sets the width. Any character other than '#' gives an opaque white pixel.
QImage pictureOf(const std::vector<std::string>& rows) {
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
               QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, rows[y][x] == '#' ? 0xFF000000u : 0xFFFFFFFFu);
  return image;
}

QImage whiteWithOneBlackPixel(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setPixel(0, 0, qRgb(0, 0, 0));
  return image;
}

// Each n-bit mask with exactly k bits set becomes one qualified set, and bit p−1 stands for
// participant p. For k = 2, n = 3, masks 3, 5 and 6 give {1,2}, {1,3} and {2,3}.
AccessStructure thresholdStructure(int k, int n) {
  AccessStructure s;
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    if (std::popcount(mask) != k) continue;
    ParticipantSet set;
    for (int p = 1; p <= n; ++p)
      if ((mask >> (p - 1)) & 1u) set.insert(p);
    s.addQualifiedSet(set);
  }
  return s;
}

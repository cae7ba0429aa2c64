// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures and structures that the core, window and command-line tests and
// the benchmark all make.
#ifndef TESSELLON_TESTS_SUPPORT_TESTPICTURES_H
#define TESSELLON_TESTS_SUPPORT_TESTPICTURES_H

#include <QImage>
#include <QSize>
#include <string>
#include <vector>

#include "core/scheme/accessstructure.h"

// A picture whose pixel (x, y) is black where `rows[y][x]` is '#', white
// elsewhere. REQUIRES: at least one row, all rows as long as the first.
QImage pictureOf(const std::vector<std::string>& rows);

// A white picture of `size` with its top left pixel black: the least a
// secret may be (a picture of one colour is refused as a secret).
QImage whiteWithOneBlackPixel(QSize size);

// Every set of exactly k of the participants 1 .. n qualified: the k out
// of n threshold as a general access structure. REQUIRES: 1 <= k <= n <= 31.
AccessStructure thresholdStructure(int k, int n);

#endif  // TESSELLON_TESTS_SUPPORT_TESTPICTURES_H

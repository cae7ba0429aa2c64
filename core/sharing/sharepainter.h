// SPDX-License-Identifier: GPL-3.0-or-later
// Painting the shares: one random arrangement of the basis rows per secret
// pixel, column i of it becoming participant i's block of sub-pixels.
//
// The basis comes as bit masks (bit i: participant i black), at most 64
// participants, already padded to the block. With the system's source two
// threads paint halves of the picture, each with its own generator, and
// arrange rows by a Fisher-Yates shuffle; a substituted source is drawn from
// on one thread in the documented order (x outer, y inner, slot picks as
// SlotPermuter makes them), so tests can predict every sub-pixel.
#ifndef TESSELLON_CORE_SHARING_SHAREPAINTER_H
#define TESSELLON_CORE_SHARING_SHAREPAINTER_H

#include <QImage>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/sharing/sharecanvas.h"

class RandomSource;

// The secret as it will be shared, black or white per pixel, column by
// column (the order of painting): black[x * height + y].
struct SecretBits {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> black;

  SecretBits() = default;
  // A pixel is black when `isBlack` says so of its colour.
  SecretBits(const QImage& picture, const std::function<bool(QRgb)>& isBlack);

  bool at(int x, int y) const {
    return black[static_cast<std::size_t>(x) * static_cast<std::size_t>(height) +
                 static_cast<std::size_t>(y)] != 0;
  }
};

struct PaintJob {
  // m rows each, m >= w*h. With m = w*h every row lands in the block; with
  // more, each block takes w*h of them drawn without replacement, so that
  // a share stays as secret as with whole blocks.
  const std::vector<std::uint64_t>* white = nullptr;
  const std::vector<std::uint64_t>* black = nullptr;
  std::uint32_t participants = 0;  // REQUIRES: 1 .. 64
  std::uint32_t blockWidth = 0;
  std::uint32_t blockHeight = 0;
  const SecretBits* secret = nullptr;
  // Cover pictures: the participants (from 0) whose shares show one, and
  // per secret pixel (in the secret's order) a mask with bit i set where
  // participant i's cover is black. The last covered.size() rows of white
  // and black are filled per pixel: participant i's row is black for
  // everyone else and, for i, as its cover.
  std::vector<std::uint32_t> covered;
  const std::vector<std::uint64_t>* coverMask = nullptr;
  RandomSource* substituted = nullptr;  // nullptr: the system's source
  // Called after each block column with the share pixels painted so far
  // (participants x share height x block width per column, summed over
  // every share); false stops the painting.
  std::function<bool(std::int64_t painted)> progress;
};

// Shares for `job`, all-white canvases of the right size painted in full;
// an empty vector when the progress callback stopped the work.
std::vector<ShareCanvas> paintShares(const PaintJob& job);

// Shares the size of the secret: for each secret pixel one row of the
// basis for its colour, uniform among the rows (or from `direct`, which
// draws such a row without the basis), and participant i's pixel is that
// row's bit i. Same threads, sources and progress as paintShares.
struct InvariantJob {
  const std::vector<std::uint64_t>* white = nullptr;  // the reduced basis, no padding
  const std::vector<std::uint64_t>* black = nullptr;
  std::function<std::uint64_t(bool black, RandomSource& source)> direct;
  std::uint32_t participants = 0;  // REQUIRES: 1 .. 64
  const SecretBits* secret = nullptr;
  RandomSource* substituted = nullptr;
  std::function<bool(std::int64_t painted)> progress;
};
std::vector<ShareCanvas> paintSizeInvariant(const InvariantJob& job);

#endif  // TESSELLON_CORE_SHARING_SHAREPAINTER_H

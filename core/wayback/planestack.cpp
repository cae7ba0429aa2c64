// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wayback/planestack.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

// combined holds one source row. enlarged holds one zoomed row, rounded up to whole words plus a
// slack word. For example, width 100 at zoom 3 is 300 cells, so 5 words + 1.
PlaneStack::PlaneStack(const std::vector<BitPlane>& planes, int zoom)
    : planes(planes), zoom(std::max(1, zoom)) {
  const std::size_t words = planes.empty() ? 0 : planes.front().wordsPerRow;
  combined.assign(words, 0);
  if (this->zoom > 1) {
    const std::size_t wide =
        planes.empty()
            ? 0
            : static_cast<std::size_t>(
                  (static_cast<std::int64_t>(planes.front().width) * this->zoom + 63) / 64);
    // One word of slack: a block may run past the last whole word.
    enlarged.assign(wide + 1, 0);
  }
}

BlackRows PlaneStack::rows() {
  BlackRows out;
  if (planes.empty()) return out;
  // The sizes are multiplied as 64-bit values. The returned row function captures this, so the
  // PlaneStack must outlive it.
  out.width = static_cast<std::int64_t>(planes.front().width) * zoom;
  out.height = static_cast<std::int64_t>(planes.front().height) * zoom;
  out.row = [this](std::int64_t y) { return row(y); };
  return out;
}

const std::uint64_t* PlaneStack::row(std::int64_t y) {
  // Consecutive output rows of one source row reuse the last result. For example, at zoom 3, y =
  // 0, 1 and 2 all map to source row 0, which is ORed and enlarged once.
  const auto source = static_cast<int>(y / zoom);
  if (source == combinedRow) return zoom == 1 ? combined.data() : enlarged.data();
  combinedRow = source;
  const std::size_t words = combined.size();
  std::memcpy(combined.data(), planes.front().row(source), words * sizeof(std::uint64_t));
  for (std::size_t p = 1; p < planes.size(); ++p) {
    const std::uint64_t* in = planes[p].row(source);
    for (std::size_t i = 0; i < words; ++i) combined[i] |= in[i];
  }
  if (zoom == 1) return combined.data();
  // Each black cell becomes a run of `zoom` black cells.
  std::fill(enlarged.begin(), enlarged.end(), 0);
  // The run is zoom set bits, the width of one enlarged cell.
  const std::uint64_t run = (std::uint64_t{1} << zoom) - 1;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t bits = combined[i];
    while (bits != 0) {
      const int bit = std::countr_zero(bits);
      bits &= bits - 1;
      // Cell 70 at zoom 3 starts at 210: word 3, offset 18.
      const std::uint64_t start = (static_cast<std::uint64_t>(i) * 64 + bit) * zoom;
      const std::size_t word = start / 64;
      const unsigned offset = start % 64;
      enlarged[word] |= run << offset;
      // A run crossing a word boundary spills its high bits into the next word. For example,
      // offset 62 at zoom 3 puts one bit there. The slack word keeps word + 1 in range for the
      // last cell.
      if (offset + zoom > 64) enlarged[word + 1] |= run >> (64 - offset);
    }
  }
  return enlarged.data();
}

int zoomThatFits(QSize size, int zoom, ShareFormat format) {
  // Both sides must fit an int. PNG has no further limit; other formats need shareFileBytes within
  // 4294967295 bytes.
  const auto fits = [&](int z) {
    const double width = static_cast<double>(size.width()) * z;
    const double height = static_cast<double>(size.height()) * z;
    if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max())
      return false;
    if (format == ShareFormat::Png) return true;
    return static_cast<double>(shareFileBytes(format, static_cast<std::int64_t>(width),
                                              static_cast<std::int64_t>(height))) <= 4294967295.0;
  };
  while (zoom > 1 && !fits(zoom)) --zoom;
  return zoom;
}

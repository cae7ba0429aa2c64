// SPDX-License-Identifier: GPL-3.0-or-later
// Stacking on bit planes: shares of one size laid on each other (black
// wins), 64 cells at a time, and enlarged while written, so that a zoomed
// stack is never whole in memory.
#ifndef TESSELLON_CORE_WAYBACK_PLANESTACK_H
#define TESSELLON_CORE_WAYBACK_PLANESTACK_H

#include <QSize>
#include <cstdint>
#include <vector>

#include "core/files/planereader.h"
#include "core/sharing/sharewriter.h"

// Hands out the rows of the stack of `planes`, each cell a zoom x zoom
// block. The planes must outlive it and be of one size.
class PlaneStack {
 public:
  PlaneStack(const std::vector<BitPlane>& planes, int zoom);
  BlackRows rows();

 private:
  const std::uint64_t* row(std::int64_t y);

  const std::vector<BitPlane>& planes;
  const int zoom;
  std::vector<std::uint64_t> combined;
  std::vector<std::uint64_t> enlarged;
  int combinedRow = -1;
};

// The largest zoom up to `zoom` whose stack of `size` a file of `format`
// holds (a BMP at most 4 GiB, a PNG at most 2^31 - 1 pixels a side).
int zoomThatFits(QSize size, int zoom, ShareFormat format);

#endif  // TESSELLON_CORE_WAYBACK_PLANESTACK_H

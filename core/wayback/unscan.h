// SPDX-License-Identifier: GPL-3.0-or-later
// Shares back from paper: a scan of a printed share page read back into
// the share's cells and description.
//
// The page's code says what the share is and how large its cells are on
// paper; its four registration marks fix where they are. The marks are
// found as ring-and-cross shapes, each located to a fraction of a scan
// pixel as the centre of its ink (a mark is symmetric about its centre,
// however the page is turned); the four give the projective map from the
// paper to the scan, and every cell is read over its middle against a
// threshold taken from the cells themselves. The page's code carries a
// digest of the cells as printed: a page read back is verified (every
// cell as printed, after the blocks' weights and the digest have put
// right the few cells read wrong) or refused. Pages printed before codes
// carried a digest read as before: cells read too near the threshold are
// counted as uncertain and kept in the description, so that a recovery
// can say which secret pixels they may have touched.
#ifndef TESSELLON_CORE_WAYBACK_UNSCAN_H
#define TESSELLON_CORE_WAYBACK_UNSCAN_H

#include <QIODevice>
#include <QImage>
#include <QPointF>
#include <QString>
#include <array>
#include <cstdint>

#include "core/base/canceltoken.h"
#include "core/base/outcome.h"
#include "core/files/planereader.h"
#include "core/print/pagecode.h"
#include "core/sharing/sharewriter.h"

// Fewer scan pixels than this across a cell and a cell's centre is no
// longer clear of its neighbours' blur.
inline constexpr double kLeastScanPixelsPerCell = 2.4;
// A page with more uncertain cells than this share of them is refused:
// it was scanned too coarsely, out of focus or crumpled.
inline constexpr double kMostUncertainShare = 0.01;

struct [[nodiscard]] UnscanResult {
  // Unreadable with the bare cause (no marks, no code, too coarse, a
  // colour page), or Cancelled.
  Outcome outcome;
  // The share's description (with the uncertain cells), size and cells.
  PageCode code;
  BitPlane cells;
  std::int64_t uncertain = 0;
  // Every cell is as printed: the cells read match the digest the page's
  // code carries (pages printed before codes carried one are never
  // verified). A page with a digest that does not match is refused.
  bool verified = false;
  // Of a verified page, the cells read wrong that the block weights and
  // the digest put right.
  std::int64_t corrected = 0;
  bool mirrored = false;     // the page lay mirrored in the scan, and was read the right way
  double pixelsPerCell = 0;  // scan pixels across a cell (its shorter side)
  // The marks' centres in the scan: the page's top left, top right,
  // bottom right and bottom left.
  std::array<QPointF, 4> marks;
};

// Reads the share on `scan` (any format; grey or colour, at 300 dpi or
// more for the default cell). Asks `token` between steps.
UnscanResult unscanPage(const QImage& scan, const CancelToken* token = nullptr);

// The same from a picture file (PNG, TIFF, JPEG, BMP): Unreadable with the
// cause when the file cannot be read as a picture or is larger than a
// page at 1200 dpi.
UnscanResult unscanFile(const QString& fileName, const CancelToken* token = nullptr);

// Writes the share read back to `out` in `format` (PNG with its
// description, BMP without), as the share was written by the sharing.
Outcome writeUnscanned(const UnscanResult& share, ShareFormat format, QIODevice& out);

#endif  // TESSELLON_CORE_WAYBACK_UNSCAN_H

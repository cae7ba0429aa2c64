// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sharing/sharepainter.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/base/bittranspose.h"
#include "core/base/randomsource.h"
#include "core/scheme/slotpermuter.h"

namespace {

// Turns the arranged rows of one block (placed[k]: the mask at sub-pixel
// k, padded with empty masks to whole words) into each share's bits and
// ORs them into the canvases.
class BlockTransposer {
 public:
  BlockTransposer(std::uint32_t participants, std::uint32_t cells)
      : n(participants),
        blockCells(cells),
        wordsPerBlock((cells + 63) / 64),
        groups((participants + 7) / 8),
        placed(std::size_t{wordsPerBlock} * 64, 0),
        blockBits(std::size_t{wordsPerBlock} * participants) {}

  std::uint64_t* arranged() { return placed.data(); }

  void paint(std::vector<ShareCanvas>& shares, int x, int y) {
    std::fill(blockBits.begin(), blockBits.end(), 0);
    // Eight sub-pixels of eight participants at a time: gather the mask
    // bytes into an 8 x 8 bit matrix and transpose it, giving each
    // participant a byte of sub-pixels.
    for (std::uint32_t g = 0; g < groups; ++g) {
      const std::uint32_t members = std::min<std::uint32_t>(8, n - 8 * g);
      for (std::uint32_t k = 0; k < blockCells; k += 8) {
        std::uint64_t square = 0;
        for (unsigned t = 0; t < 8; ++t) square |= ((placed[k + t] >> (8 * g)) & 0xFFu) << (8 * t);
        if (square == 0) continue;
        square = transpose8x8(square);
        std::uint64_t* out = blockBits.data() + std::size_t{k >> 6} * n + 8 * g;
        for (unsigned i = 0; i < members; ++i) out[i] |= ((square >> (8 * i)) & 0xFFu) << (k & 63);
      }
    }
    for (std::uint32_t i = 0; i < n; ++i) shares[i].orBlock(x, y, blockBits.data() + i, n);
  }

 private:
  const std::uint32_t n;
  const std::uint32_t blockCells;
  const std::uint32_t wordsPerBlock;
  const std::uint32_t groups;
  std::vector<std::uint64_t> placed;
  std::vector<std::uint64_t> blockBits;
};

// The rows of secret pixel (x, y): the basis of its colour, with the cover
// rows filled in when there are covers.
class PixelRows {
 public:
  explicit PixelRows(const PaintJob& job)
      : job(job),
        everyone(job.participants >= 64 ? ~std::uint64_t{0}
                                        : (std::uint64_t{1} << job.participants) - 1) {
    if (!job.covered.empty()) {
      white = *job.white;
      black = *job.black;
    }
  }
  const std::uint64_t* at(int x, int y) {
    const bool isBlack = job.secret->at(x, y);
    if (job.covered.empty()) return isBlack ? job.black->data() : job.white->data();
    std::vector<std::uint64_t>& rows = isBlack ? black : white;
    const std::uint64_t cover = (*job.coverMask)[static_cast<std::size_t>(x) *
                                                     static_cast<std::size_t>(job.secret->height) +
                                                 static_cast<std::size_t>(y)];
    const std::size_t first = rows.size() - job.covered.size();
    for (std::size_t k = 0; k < job.covered.size(); ++k) {
      const std::uint64_t bit = std::uint64_t{1} << job.covered[k];
      rows[first + k] = (everyone & ~bit) | (cover & bit);
    }
    return rows.data();
  }

 private:
  const PaintJob& job;
  const std::uint64_t everyone;
  std::vector<std::uint64_t> white;
  std::vector<std::uint64_t> black;
};

// Block columns [fromX, toX) with the documented slot picks.
template <typename ColumnDone>
void paintSlots(std::vector<ShareCanvas>& shares, const PaintJob& job, int fromX, int toX,
                RandomSource& source, ColumnDone columnDone) {
  const std::uint32_t cells = job.blockWidth * job.blockHeight;
  SlotPermuter permuter(cells);
  BlockTransposer block(job.participants, cells);
  std::uint64_t* placed = block.arranged();
  PixelRows rowsOf(job);
  for (int x = fromX; x < toX; ++x) {
    for (int y = 0; y < job.secret->height; ++y) {
      const std::uint64_t* masks = rowsOf.at(x, y);
      const std::vector<std::uint32_t>& slot = permuter.draw(source);
      for (std::uint32_t j = 0; j < cells; ++j) placed[slot[j]] = masks[j];
      block.paint(shares, x, y);
    }
    if (!columnDone()) return;
  }
}

// The same arrangement in distribution, by a Fisher-Yates shuffle of the
// rows themselves: one bounded draw per row and no slot table. When the
// block holds fewer cells than there are rows, the shuffle stops once the
// block's cells are drawn: they are a uniform choice of rows in a uniform
// order.
template <typename ColumnDone>
void paintShuffled(std::vector<ShareCanvas>& shares, const PaintJob& job, int fromX, int toX,
                   RandomSource& source, ColumnDone columnDone) {
  const std::uint32_t cells = job.blockWidth * job.blockHeight;
  const auto rows = static_cast<std::uint32_t>(job.white->size());
  BlockTransposer block(job.participants, cells);
  std::uint64_t* placed = block.arranged();
  const bool whole = rows == cells;
  std::vector<std::uint32_t> draws(cells);
  std::vector<std::uint64_t> pool(whole ? 0 : rows);
  PixelRows rowsOf(job);
  for (int x = fromX; x < toX; ++x) {
    for (int y = 0; y < job.secret->height; ++y) {
      const std::uint64_t* masks = rowsOf.at(x, y);
      if (whole) {
        std::copy(masks, masks + cells, placed);
        // draws[i] is uniform in [0, cells - i): swap the last unplaced row
        // with one of those before it.
        source.belowDescending(cells, draws.data());
        for (std::uint32_t i = 0; i + 1 < cells; ++i)
          std::swap(placed[cells - 1 - i], placed[draws[i]]);
      } else {
        std::copy(masks, masks + rows, pool.data());
        for (std::uint32_t i = 0; i < cells; ++i) {
          std::swap(pool[rows - 1 - i], pool[source.below(rows - i)]);
          placed[i] = pool[rows - 1 - i];
        }
      }
      block.paint(shares, x, y);
    }
    if (!columnDone()) return;
  }
}

// Pixel columns [fromX, toX): 64 pixels of a column at a time, their rows
// transposed into one word per participant.
template <typename ColumnDone>
void paintRows(std::vector<ShareCanvas>& shares, const InvariantJob& job, int fromX, int toX,
               RandomSource& source, ColumnDone columnDone) {
  const int height = job.secret->height;
  const std::uint32_t n = job.participants;
  const auto whiteRows = job.white ? static_cast<std::uint32_t>(job.white->size()) : 0;
  const auto blackRows = job.black ? static_cast<std::uint32_t>(job.black->size()) : 0;
  std::uint64_t rows[64];
  for (int x = fromX; x < toX; ++x) {
    for (int y0 = 0; y0 < height; y0 += 64) {
      const int count = std::min(64, height - y0);
      for (int t = 0; t < 64; ++t) {
        std::uint64_t row = 0;
        if (t < count) {
          const bool black = job.secret->at(x, y0 + t);
          if (job.direct) {
            row = job.direct(black, source);
          } else {
            row = black ? (*job.black)[source.below(blackRows)]
                        : (*job.white)[source.below(whiteRows)];
          }
        }
        rows[63 - t] = row;
      }
      transpose64(rows);
      const auto word = static_cast<std::size_t>(y0 / 64);
      for (std::uint32_t i = 0; i < n; ++i) shares[i].blockColumn(x)[word] = rows[63 - i];
    }
    if (!columnDone()) return;
  }
}

// Runs `paint` over the columns of the secret: on two threads with the
// system's source when the work is large, else on this thread.
template <typename Paint>
bool paintColumns(int width, std::uint64_t work, RandomSource* substituted,
                  const std::function<bool(std::int64_t)>& progress, std::int64_t perColumn,
                  Paint paint) {
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> painted{0};
  std::int64_t reported = 0;
  // Both threads count; the calling thread reports, since the callback may
  // touch the caller's state.
  auto columnDone = [&](bool reports) {
    const std::int64_t now = painted += perColumn;
    if (reports && progress) {
      reported = now;
      if (!progress(now)) stop = true;
    }
    return !stop;
  };
  if (substituted) {
    paint(0, width, *substituted, [&] { return columnDone(true); });
  } else if (width >= 2 && work >= (std::uint64_t{1} << 20)) {
    const int half = width / 2;
    std::thread helper(
        [&] { paint(half, width, RandomSource::system(), [&] { return columnDone(false); }); });
    paint(0, half, RandomSource::system(), [&] { return columnDone(true); });
    helper.join();
  } else {
    paint(0, width, RandomSource::system(), [&] { return columnDone(true); });
  }
  if (stop) return false;
  // The helper's last columns may have been counted after the final report.
  return !(progress && painted > reported && !progress(painted));
}

}  // namespace

SecretBits::SecretBits(const QImage& picture, const std::function<bool(QRgb)>& isBlack)
    : width(picture.width()),
      height(picture.height()),
      black(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
  auto at = [&](int x, int y) -> std::uint8_t& {
    return black[static_cast<std::size_t>(x) * static_cast<std::size_t>(height) +
                 static_cast<std::size_t>(y)];
  };
  if (picture.format() == QImage::Format_Mono) {
    // A converted secret: read its two colours once, then the bits.
    const bool oneIsBlack = isBlack(picture.color(1));
    const bool zeroIsBlack = isBlack(picture.color(0));
    for (int y = 0; y < height; ++y) {
      const uchar* line = picture.constScanLine(y);
      for (int x = 0; x < width; ++x)
        at(x, y) = ((line[x >> 3] >> (7 - (x & 7))) & 1u) ? oneIsBlack : zeroIsBlack;
    }
    return;
  }
  const QImage argb =
      picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32
          ? picture
          : picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < width; ++x) at(x, y) = isBlack(line[x]) ? 1 : 0;
  }
}

std::vector<ShareCanvas> paintShares(const PaintJob& job) {
  const int width = job.secret->width;
  const int height = job.secret->height;
  const std::uint32_t n = job.participants;
  const std::size_t cells = std::size_t{job.blockWidth} * job.blockHeight;
  std::vector<ShareCanvas> shares;
  shares.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i)
    shares.emplace_back(width, height, job.blockWidth, job.blockHeight);
  const std::int64_t perColumn =
      std::int64_t{height} * job.blockHeight * job.blockWidth * static_cast<std::int64_t>(n);
  const std::uint64_t work =
      std::uint64_t(width) * std::uint64_t(height) * job.blockWidth * job.blockHeight * n;
  const bool done =
      paintColumns(width, work, job.substituted, job.progress, perColumn,
                   [&](int fromX, int toX, RandomSource& source, const auto& columnDone) {
                     if (job.substituted && job.white->size() == cells) {
                       paintSlots(shares, job, fromX, toX, source, columnDone);
                     } else {
                       paintShuffled(shares, job, fromX, toX, source, columnDone);
                     }
                   });
  if (!done) return {};
  return shares;
}

std::vector<ShareCanvas> paintSizeInvariant(const InvariantJob& job) {
  const int width = job.secret->width;
  const int height = job.secret->height;
  const std::uint32_t n = job.participants;
  std::vector<ShareCanvas> shares;
  shares.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) shares.emplace_back(width, height, 1, 1);
  const std::int64_t perColumn = std::int64_t{height} * static_cast<std::int64_t>(n);
  const std::uint64_t work = std::uint64_t(width) * std::uint64_t(height) * n * 8;
  const bool done =
      paintColumns(width, work, job.substituted, job.progress, perColumn,
                   [&](int fromX, int toX, RandomSource& source, const auto& columnDone) {
                     paintRows(shares, job, fromX, toX, source, columnDone);
                   });
  if (!done) return {};
  return shares;
}

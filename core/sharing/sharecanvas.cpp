// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sharing/sharecanvas.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "core/base/bittranspose.h"
#include "core/base/largevector.h"

namespace {

// Eight pixels, black or white, for each byte of bits.
struct EightPixels {
  // For each byte value, its eight pixels in bit order: bit 0 is the leftmost pixel, a set bit
  // gives opaque black and a clear one opaque white.
  std::array<std::array<QRgb, 8>, 256> table{};
  EightPixels() {
    for (unsigned byte = 0; byte < 256; ++byte)
      for (unsigned bit = 0; bit < 8; ++bit)
        table[byte][bit] = ((byte >> bit) & 1u) ? 0xFF000000u : 0xFFFFFFFFu;
  }
};

// Up to 56 bits starting at bit `at` of `words`.
inline std::uint64_t bitsAt(const std::uint64_t* words, std::uint64_t at) {
  std::uint64_t window;
  // Reads eight bytes from the byte holding bit `at`, then drops the bits before it, leaving at
  // least 57 valid bits. The read may run into the word after the last one, which is why the
  // constructor allocates one extra word; the little-endian check in the header makes byte order
  // match bit order.
  std::memcpy(&window, reinterpret_cast<const unsigned char*>(words) + (at >> 3), sizeof window);
  return window >> (at & 7);
}

}  // namespace

ShareCanvas::ShareCanvas(int across, int down, std::uint32_t w, std::uint32_t h)
    : blocksAcross(static_cast<std::uint64_t>(across)),
      blocksDown(static_cast<std::uint64_t>(down)),
      blockWidth(w),
      blockHeight(h),
      blockCells(std::uint64_t{w} * h),
      columnBits((blocksDown * blockCells + 63) / 64 * 64) {
  // Each block column is padded to whole words, so every column starts on a word boundary. For
  // example, 3 blocks down of 2 x 2 cells use 12 bits, and columnBits is 64. The extra word is the
  // spare for bitsAt(), and it also keeps the count above 0 for an empty canvas.
  const std::size_t words = blocksAcross * columnBits / 64 + 1;
  // calloc hands back zeroed words, so the new canvas is all white without a clearing pass.
  bits.reset(static_cast<std::uint64_t*>(std::calloc(words, sizeof(std::uint64_t))));
  if (!bits) throw std::bad_alloc();
  // Painting touches every page of the plane.
  adviseHugePages(bits.get(), words * sizeof(std::uint64_t));
}

void ShareCanvas::blackRow(int row, std::uint64_t* out) const {
  const auto y = static_cast<std::uint64_t>(row);
  // Bit offset of row y inside its block: for 3 x 2 blocks and y = 5, the row is 5 % 2 = 1 of
  // block row 2, so it starts 1 * 3 = 3 bits into each block.
  const std::uint64_t rowInBlock = (y % blockHeight) * blockWidth;
  const std::uint64_t by = y / blockHeight;
  std::uint64_t pending = 0;  // bits not yet stored, from bit 0
  unsigned filled = 0;
  // Appends `count` <= 56 bits.
  auto put = [&](std::uint64_t value, unsigned count) {
    // When the total passes 64, the full word is stored and the overflow is kept. With filled 60
    // and count 10, the word goes out, filled becomes 6, and pending holds value >> 4. Since count
    // is at most 56, only one word can overflow per call.
    pending |= value << filled;
    filled += count;
    if (filled >= 64) {
      *out++ = pending;
      filled -= 64;
      pending = filled != 0 ? value >> (count - filled) : 0;
    }
  };
  for (std::uint64_t bx = 0; bx < blocksAcross; ++bx) {
    std::uint64_t at = blockStart(bx, by) + rowInBlock;
    std::uint64_t left = blockWidth;
    while (left > 0) {
      const auto take = static_cast<unsigned>(left < 56 ? left : 56);
      // The mask drops the neighbouring bits that bitsAt() returns past the block row, so bits
      // past the width stay 0.
      put(bitsAt(bits.get(), at) & ((std::uint64_t{1} << take) - 1), take);
      at += take;
      left -= take;
    }
  }
  if (filled != 0) *out = pending;
}

void ShareCanvas::blackBand(int y0, std::uint64_t* out, std::size_t stride) const {
  // Rows past the bottom are skipped: with height 100 and y0 64, only 36 rows are written.
  const int rows = std::min(64, height() - y0);
  if (blockWidth != 1 || blockHeight != 1) {
    for (int j = 0; j < rows; ++j) blackRow(y0 + j, out + static_cast<std::size_t>(j) * stride);
    return;
  }
  // Column words hold 64 rows each: 64 columns at a time, transposed, give
  // 64 row words.
  const std::uint64_t word = static_cast<std::uint64_t>(y0) / 64;
  const std::uint64_t wordsPerColumn = columnBits / 64;
  const std::uint64_t mask = rows == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << rows) - 1;
  std::uint64_t tile[64];
  for (std::uint64_t x0 = 0; x0 < blocksAcross; x0 += 64) {
    const std::uint64_t columns = std::min<std::uint64_t>(64, blocksAcross - x0);
    // Columns go in reversed and rows come out reversed, so that row j ends up with column x0 + c
    // at bit c. Columns past the width are left 0.
    for (std::uint64_t c = 0; c < 64; ++c)
      tile[63 - c] = c < columns ? bits[(x0 + c) * wordsPerColumn + word] & mask : 0;
    transpose64(tile);
    for (int j = 0; j < rows; ++j)
      out[static_cast<std::size_t>(j) * stride + x0 / 64] = tile[63 - j];
  }
}

QImage ShareCanvas::blockGreys() const {
  QImage image(static_cast<int>(blocksAcross), static_cast<int>(blocksDown),
               QImage::Format_Grayscale8);
  // An empty block would divide by zero below.
  if (image.isNull() || blockCells == 0) return {};
  for (std::uint64_t by = 0; by < blocksDown; ++by) {
    uchar* line = image.scanLine(static_cast<int>(by));
    for (std::uint64_t bx = 0; bx < blocksAcross; ++bx) {
      const std::uint64_t start = blockStart(bx, by);
      std::uint64_t black = 0;
      for (std::uint64_t done = 0; done < blockCells; done += 56) {
        const std::uint64_t take = std::min<std::uint64_t>(56, blockCells - done);
        black += static_cast<std::uint64_t>(
            std::popcount(bitsAt(bits.get(), start + done) & ((std::uint64_t{1} << take) - 1)));
      }
      // The white share is rounded to nearest: a 2 x 2 block with 1 black cell gives (765 + 2) / 4
      // = 191.
      line[bx] = static_cast<uchar>((255 * (blockCells - black) + blockCells / 2) / blockCells);
    }
  }
  return image;
}

QImage ShareCanvas::toImage() const {
  static const EightPixels eight;
  QImage image(width(), height(), QImage::Format_RGB32);
  if (image.isNull()) return image;
  for (std::uint64_t y = 0; y < static_cast<std::uint64_t>(height()); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
    const std::uint64_t rowInBlock = (y % blockHeight) * blockWidth;
    for (std::uint64_t bx = 0; bx < blocksAcross; ++bx) {
      std::uint64_t at = blockStart(bx, y / blockHeight) + rowInBlock;
      std::uint64_t left = blockWidth;
      // A block row of 8 pixels or fewer needs a single table lookup: for a width of 3, the first
      // 3 pixels of the entry for its low byte are copied.
      if (left <= 8) {
        // A narrow block row is the first pixels of one table entry.
        const std::uint64_t chunk = bitsAt(bits.get(), at) & 0xFF;
        std::memcpy(line, eight.table[chunk].data(), left * sizeof(QRgb));
        line += left;
        continue;
      }
      while (left > 0) {
        const std::uint64_t take = left < 56 ? left : 56;
        std::uint64_t chunk = bitsAt(bits.get(), at);
        std::uint64_t done = 0;
        // Whole bytes go through the table and any leftover bits are written one at a time.
        for (; done + 8 <= take; done += 8, chunk >>= 8) {
          std::memcpy(line, eight.table[chunk & 0xFF].data(), sizeof(eight.table[0]));
          line += 8;
        }
        for (; done < take; ++done, chunk >>= 1) *line++ = (chunk & 1u) ? 0xFF000000u : 0xFFFFFFFFu;
        at += take;
        left -= take;
      }
    }
  }
  return image;
}

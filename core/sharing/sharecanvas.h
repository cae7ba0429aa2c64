// SPDX-License-Identifier: GPL-3.0-or-later
// ShareCanvas: one share picture while it is being painted.
//
// Holds one bit per pixel (set = black), so n shares in progress cost n bits
// per share pixel; blackRow() hands out a row at a time for the file
// writers, toImage() the whole share as a picture.
//
// The bits are kept block by block in the order the blocks are painted
// (block columns left to right, each top to bottom; inside a block, sub-pixel
// k = left to right, then top to bottom), so painting writes memory in
// sequence instead of striding across rows of a picture that may be
// hundreds of megabytes large.
#ifndef TESSELLON_CORE_SHARING_SHARECANVAS_H
#define TESSELLON_CORE_SHARING_SHARECANVAS_H

#include <QImage>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>

static_assert(std::endian::native == std::endian::little,
              "the share bit layout reads words as little-endian bytes");

class ShareCanvas {
 public:
  // An all-white share of blocksAcross x blocksDown blocks, each w x h.
  // REQUIRES: all arguments >= 0 (0 gives an empty canvas).
  ShareCanvas(int blocksAcross, int blocksDown, std::uint32_t w, std::uint32_t h);

  int width() const { return static_cast<int>(blocksAcross * blockWidth); }
  int height() const { return static_cast<int>(blocksDown * blockHeight); }

  bool isBlack(int x, int y) const {
    const std::uint64_t bit = bitIndex(x, y);
    return (bits[bit >> 6] >> (bit & 63)) & 1u;
  }
  void setBlack(int x, int y, bool black) {
    const std::uint64_t bit = bitIndex(x, y);
    const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
    std::uint64_t& word = bits[bit >> 6];
    word = black ? (word | mask) : (word & ~mask);
  }

  // ORs the w*h sub-pixel bits of block (bx, by) in: bit k of the block is
  // bit (k mod 64) of source[(k / 64) * stride]. Bits past w*h must be 0.
  void orBlock(int bx, int by, const std::uint64_t* source, std::size_t stride) {
    const std::uint64_t start =
        blockStart(static_cast<std::uint64_t>(bx), static_cast<std::uint64_t>(by));
    const unsigned shift = start & 63;
    std::uint64_t* word = bits.get() + (start >> 6);
    const std::uint64_t words = (blockCells + 63) / 64;
    for (std::uint64_t k = 0; k < words; ++k, ++word, source += stride) {
      const std::uint64_t chunk = *source;
      word[0] |= chunk << shift;
      // The word after a block's last one may be the first of the next
      // block column, which another thread paints: touch it only when bits
      // of this block land in it.
      if (shift != 0) {
        const std::uint64_t spill = chunk >> (64 - shift);
        if (spill != 0) word[1] |= spill;
      }
    }
  }

  // The words of block column bx: its blocks top to bottom, bit k of a
  // block at bit (by * w * h + k), padded to whole words. With 1 x 1 blocks
  // that is pixel column bx, pixel y at bit y.
  std::uint64_t* blockColumn(int bx) {
    return bits.get() + static_cast<std::uint64_t>(bx) * (columnBits / 64);
  }

  // Row y as bits: pixel x is bit (x mod 64) of out[x / 64], set for
  // black; bits past the width are 0.
  // REQUIRES: 0 <= y < height(); out holds (width() + 63) / 64 words.
  void blackRow(int y, std::uint64_t* out) const;

  // Rows y0 .. y0 + 63 (those below height()) as blackRow() gives them,
  // row j at out + j * stride. Much faster than 64 calls of blackRow()
  // for 1 x 1 blocks, whose pixels are stored by column.
  // REQUIRES: y0 a multiple of 64; stride >= (width() + 63) / 64 + 1.
  void blackBand(int y0, std::uint64_t* out, std::size_t stride) const;

  // The canvas as a Format_RGB32 picture, black 0xFF000000 and white
  // 0xFFFFFFFF; a null picture if the toolkit cannot allocate it.
  QImage toImage() const;

  // One grey pixel a block, as far as an eye sees it from a distance: 255
  // where the block is all white, 0 where it is all black, the share of
  // white cells in between. Format_Grayscale8; null if it cannot be made.
  QImage blockGreys() const;

 private:
  std::uint64_t blockStart(std::uint64_t bx, std::uint64_t by) const {
    return bx * columnBits + by * blockCells;
  }
  std::uint64_t bitIndex(int x, int y) const {
    const auto ux = static_cast<std::uint64_t>(x);
    const auto uy = static_cast<std::uint64_t>(y);
    return blockStart(ux / blockWidth, uy / blockHeight) + (uy % blockHeight) * blockWidth +
           ux % blockWidth;
  }

  std::uint64_t blocksAcross;
  std::uint64_t blocksDown;
  std::uint64_t blockWidth;
  std::uint64_t blockHeight;
  std::uint64_t blockCells;
  std::uint64_t columnBits;  // bits of one block column, a multiple of 64
  struct Free {
    void operator()(std::uint64_t* words) const { std::free(words); }
  };
  // Zeroed by the allocator (fresh pages need no clearing), with one spare
  // word for unaligned reads.
  std::unique_ptr<std::uint64_t[], Free> bits;
};

#endif  // TESSELLON_CORE_SHARING_SHARECANVAS_H

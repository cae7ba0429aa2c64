/*
 * Sizes a one-bit-per-pixel canvas in whole 64-bit words per row and expands it, row by row, into
 * a 32-bit black-and-white picture.
 */
#include "core/sharecanvas.h"

ShareCanvas::ShareCanvas(int width, int height)
    : widthPx(width),
      heightPx(height),
      wordsPerRow((static_cast<std::size_t>(width) + 63) / 64),
      bits(wordsPerRow * static_cast<std::size_t>(height), 0) {}

QImage ShareCanvas::toImage() const {
  QImage image(widthPx, heightPx, QImage::Format_RGB32);
  if (image.isNull()) return image;
  for (int y = 0; y < heightPx; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const std::uint64_t* row = bits.data() + static_cast<std::size_t>(y) * wordsPerRow;
    for (int x = 0; x < widthPx; ++x) {
      // Pixel x is bit x & 63 of word x >> 6 in its row: pixel 70 is bit 6 of word 1.
      const bool black = (row[static_cast<unsigned>(x) >> 6] >> (x & 63)) & 1u;
      line[x] = black ? 0xFF000000u : 0xFFFFFFFFu;
    }
  }
  return image;
}

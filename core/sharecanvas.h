// ShareCanvas: one share picture while it is being painted.
//
// Holds one bit per pixel (set = black) so that n shares in progress cost
// n bits per share pixel; toImage() expands it to the 32-bit picture that is
// written to disk, one share at a time.
#ifndef TESSELLON_CORE_SHARECANVAS_H
#define TESSELLON_CORE_SHARECANVAS_H

#include <QImage>
#include <cstdint>
#include <vector>

class ShareCanvas {
 public:
  // An all-white canvas. REQUIRES: width, height >= 0.
  ShareCanvas(int width, int height);

  int width() const { return widthPx; }
  int height() const { return heightPx; }

  bool isBlack(int x, int y) const {
    return (bits[index(y, x)] >> (x & 63)) & 1u;
  }
  void setBlack(int x, int y, bool black) {
    const std::uint64_t mask = std::uint64_t{1} << (x & 63);
    std::uint64_t& word = bits[index(y, x)];
    word = black ? (word | mask) : (word & ~mask);
  }

  // The canvas as a Format_RGB32 picture, black 0xFF000000 and white
  // 0xFFFFFFFF; a null picture if the toolkit cannot allocate it.
  QImage toImage() const;

 private:
  std::size_t index(int y, int x) const {
    return static_cast<std::size_t>(y) * wordsPerRow + (static_cast<unsigned>(x) >> 6);
  }

  int widthPx;
  int heightPx;
  std::size_t wordsPerRow;
  std::vector<std::uint64_t> bits;
};

#endif  // TESSELLON_CORE_SHARECANVAS_H

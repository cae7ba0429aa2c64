// SPDX-License-Identifier: GPL-3.0-or-later
// SecretPicture: a picture turned into the black and white secret that is
// shared.
//
// Fitting scales a picture down (area averaging, aspect ratio kept, never
// up) to fit a size. Then each pixel becomes black or white:
//   exact      black only where red, green and blue are all 0, as always
//   threshold  black where the luminance 0.299 R + 0.587 G + 0.114 B (0 to
//              255) is below T
//   dither     Floyd-Steinberg error diffusion on the luminance (7/16,
//              3/16, 5/16, 1/16), serpentine: rows alternate direction, so
//              the error does not drift to one side
// In threshold and dither, pixels are first laid over white, so a
// transparent pixel is white whatever its colour bytes. Invert swaps black
// and white at the end.
#ifndef TESSELLON_CORE_SHARING_SECRETPICTURE_H
#define TESSELLON_CORE_SHARING_SECRETPICTURE_H

#include <QImage>
#include <QSize>
#include <QString>
#include <array>

struct Conversion {
  // Automatic: Exact for a picture that is black and white already, Dither
  // for any other (a photo shared exactly would hide nothing).
  enum class Mode { Exact, Threshold, Dither, Automatic };
  Mode mode = Mode::Exact;
  int threshold = 128;  // 1 .. 255, for Threshold
  bool invert = false;
  QSize maxSize;  // invalid or empty: no fitting
  // Colour: the picture split into its cyan, magenta and yellow inks
  // (C = 1 - R, M = 1 - G, Y = 1 - B), each converted as above as if it
  // were a grey picture of that channel; each ink is then a secret of its
  // own. Automatic is Exact for a picture of pure ink colours.
  bool colour = false;
};

// The inks a colour secret is made of, in the order cyan, magenta, yellow.
enum class Ink { Cyan, Magenta, Yellow };
constexpr int kInks = 3;
// Opaque, every channel 0 or 255: one of the eight ink colours.
inline bool isPureInk(QRgb c) {
  if (qAlpha(c) != 255) return false;
  for (int channel : {qRed(c), qGreen(c), qBlue(c)})
    if (channel != 0 && channel != 255) return false;
  return true;
}
// "cyan", "magenta", "yellow".
QString inkName(int ink);
// The colour of a cell with the inks whose bits are set in `inks` (bit 0
// cyan, 1 magenta, 2 yellow): white, cyan, magenta, blue, yellow, green,
// red or black, as printed transparencies filter light.
inline QRgb inkColour(unsigned inks) {
  return qRgb(inks & 1u ? 0 : 255, inks & 2u ? 0 : 255, inks & 4u ? 0 : 255);
}

// The size `original` is shared at: fitted into maxSize keeping the aspect
// ratio (each side at least 1), never larger than it was.
QSize fittedSize(QSize original, QSize maxSize);

// The secret as shared: Format_Mono, colour index 1 black, 0 white. A
// transparent pixel counts as white, whatever its colour bytes: it shows
// the paper.
QImage convertSecret(const QImage& picture, const Conversion& conversion);

// The three inks of `picture` as convertSecret() would convert each: one
// Format_MONO picture an ink, index 1 where the ink is laid. The mode is
// resolved by resolvedMode() (which knows the colour).
std::array<QImage, kInks> convertInks(const QImage& picture, const Conversion& conversion);

// The inks of converted ink planes put together as one picture of their
// colours (inkColour()), for previews and recovered secrets.
QImage inkPicture(const std::array<QImage, kInks>& inks);

// True when every pixel is pure black or pure white (transparency counting
// as white): such a picture is shared exactly as it is.
bool isBlackAndWhite(const QImage& picture);

// A converted pixel is black exactly when red, green and blue are all 0.
inline bool isPureBlack(QRgb colour) {
  return qRed(colour) == 0 && qGreen(colour) == 0 && qBlue(colour) == 0;
}

// The conversion `conversion` comes to for `picture`: Automatic resolved
// to Exact or Dither.
Conversion::Mode resolvedMode(const QImage& picture, const Conversion& conversion);
// "exact", "threshold", "dither" (and "automatic").
QString modeName(Conversion::Mode mode);

// The part of a converted secret (convertSecret()'s picture) that is
// black, 0 to 1.
double blackFraction(const QImage& secret);
// A secret so nearly white (under 1 % black) or black (over 99 %) that
// its stack shows next to nothing, told in a sentence ("0.0019 % of the
// secret is black as converted: ..."), which points to dithering unless
// `mode` (the conversion used) is that already; empty for any other.
QString nearlyBlankWarning(double blackFraction, Conversion::Mode mode);

// "WxH" (also "W x H") as a size with both sides positive; invalid
// otherwise.
QSize parseSize(const QString& text);

#endif  // TESSELLON_CORE_SHARING_SECRETPICTURE_H

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sharing/secretpicture.h"

#include <QRegularExpression>
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace {

// Luminance of a pixel laid over white, 0 .. 255.
inline float luminanceOverWhite(QRgb pixel) {
  // Alpha blends over white with weights summing to 1: an opaque black pixel gives 0, a fully
  // transparent pixel of any colour 255.
  const float alpha = static_cast<float>(qAlpha(pixel)) / 255.0f;
  const float white = 255.0f * (1.0f - alpha);
  const float r = static_cast<float>(qRed(pixel)) * alpha + white;
  const float g = static_cast<float>(qGreen(pixel)) * alpha + white;
  const float b = static_cast<float>(qBlue(pixel)) * alpha + white;
  return 0.299f * r + 0.587f * g + 0.114f * b;
}

}  // namespace

QSize fittedSize(QSize original, QSize maxSize) {
  // Only shrinks: an invalid or empty maxSize, or an empty original, leaves the size alone.
  if (!maxSize.isValid() || maxSize.isEmpty() || original.isEmpty()) return original;
  if (original.width() <= maxSize.width() && original.height() <= maxSize.height()) return original;
  // The smaller ratio keeps the aspect: 1000x500 into 200x200 gives 0.2 and 0.4, so 0.2 and
  // 200x100; each side is floored but at least 1.
  const double scale = std::min(static_cast<double>(maxSize.width()) / original.width(),
                                static_cast<double>(maxSize.height()) / original.height());
  return QSize(std::max(1, static_cast<int>(std::floor(original.width() * scale))),
               std::max(1, static_cast<int>(std::floor(original.height() * scale))));
}

namespace {

// Whether `keep` holds for every pixel that is not wholly transparent (a
// transparent pixel shows the paper, whatever its colour bytes).
template <typename Keep>
bool everyVisiblePixel(const QImage& picture, Keep keep) {
  // Converted so each pixel reads as one QRgb with its alpha.
  const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < source.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < source.width(); ++x)
      if (qAlpha(line[x]) != 0 && !keep(line[x])) return false;
  }
  return true;
}

}  // namespace

bool isBlackAndWhite(const QImage& picture) {
  // A one-bit picture always counts as black and white.
  if (picture.depth() == 1) return true;
  return everyVisiblePixel(picture, [](QRgb c) {
    // Each visible pixel must be opaque and pure black or pure white; a half-transparent pixel
    // fails.
    return qAlpha(c) == 255 && ((c & 0xFFFFFFu) == 0 || (c & 0xFFFFFFu) == 0xFFFFFFu);
  });
}

namespace {

// The picture fitted to the conversion's size, 32 bits a pixel.
QImage fitted(const QImage& picture, const Conversion& conversion) {
  // 32-bit pictures are taken as they are; others are converted.
  QImage source =
      picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32
          ? picture
          : picture.convertToFormat(QImage::Format_ARGB32);
  const QSize size = fittedSize(source.size(), conversion.maxSize);
  if (size != source.size()) {
    // The toolkit's smooth scaling averages the area each new pixel covers
    // when it scales down; it works on premultiplied colour, so transparent
    // pixels do not bleed their colour bytes.
    source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                 .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 .convertToFormat(QImage::Format_ARGB32);
  }
  return source;
}

}  // namespace

Conversion::Mode resolvedMode(const QImage& picture, const Conversion& conversion) {
  // An explicit mode is kept; Automatic becomes Exact for a plain picture (pure inks in colour,
  // black and white otherwise) and Dither for anything else.
  if (conversion.mode != Conversion::Mode::Automatic) return conversion.mode;
  const bool plain =
      conversion.colour ? everyVisiblePixel(picture, isPureInk) : isBlackAndWhite(picture);
  return plain ? Conversion::Mode::Exact : Conversion::Mode::Dither;
}

QString inkName(int ink) {
  switch (static_cast<Ink>(ink)) {
    case Ink::Cyan:
      return QStringLiteral("cyan");
    case Ink::Magenta:
      return QStringLiteral("magenta");
    case Ink::Yellow:
      return QStringLiteral("yellow");
  }
  // An unknown value gives an empty name.
  return {};
}

std::array<QImage, kInks> convertInks(const QImage& picture, const Conversion& asked) {
  Conversion conversion = asked;
  // The mode is resolved once on the colour picture, so all inks share it; each ink is then
  // converted as a grey picture.
  conversion.mode = resolvedMode(picture, asked);
  conversion.colour = false;
  const QImage source = fitted(picture, conversion);
  // Already fitted, so convertSecret() must not scale it again.
  conversion.maxSize = QSize();
  std::array<QImage, kInks> inks;
  for (int ink = 0; ink < kInks; ++ink) {
    // The channel laid over white as a grey picture: its luminance is the
    // channel, so the ink is converted as a grey secret would be (laid
    // where the channel is dark), and Exact lays it only where the channel
    // is 0 in an opaque pixel.
    QImage grey(source.size(), QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y) {
      const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
      auto* out = reinterpret_cast<QRgb*>(grey.scanLine(y));
      for (int x = 0; x < source.width(); ++x) {
        // Ink 0 reads red, 1 green, 2 blue.
        const int channel = ink == 0 ? qRed(in[x]) : ink == 1 ? qGreen(in[x]) : qBlue(in[x]);
        const int alpha = qAlpha(in[x]);
        // Blended over white and rounded: channel 0 at alpha 128 gives (0 + 255*127 + 127) / 255 =
        // 127.
        const int v = alpha == 255 ? channel : (channel * alpha + 255 * (255 - alpha) + 127) / 255;
        out[x] = qRgb(v, v, v);
      }
    }
    inks[static_cast<std::size_t>(ink)] = convertSecret(grey, conversion);
  }
  return inks;
}

QImage inkPicture(const std::array<QImage, kInks>& inks) {
  const QImage& first = inks[0];
  QImage picture(first.size(), QImage::Format_RGB32);
  for (int y = 0; y < first.height(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
    // Format_Mono: index 1 is the ink, the leftmost pixel a byte's top bit.
    const std::array<const uchar*, kInks> lines{inks[0].constScanLine(y), inks[1].constScanLine(y),
                                                inks[2].constScanLine(y)};
    for (int x = 0; x < first.width(); ++x) {
      unsigned laid = 0;
      for (std::size_t ink = 0; ink < lines.size(); ++ink)
        laid |= ((lines[ink][x >> 3] >> (7 - (x & 7))) & 1u) << ink;
      out[x] = inkColour(laid);
    }
  }
  return picture;
}

QString modeName(Conversion::Mode mode) {
  switch (mode) {
    case Conversion::Mode::Exact:
      return QStringLiteral("exact");
    case Conversion::Mode::Threshold:
      return QStringLiteral("threshold");
    case Conversion::Mode::Dither:
      return QStringLiteral("dither");
    case Conversion::Mode::Automatic:
      break;
  }
  // Automatic, and any value not listed, is named automatic.
  return QStringLiteral("automatic");
}

double blackFraction(const QImage& secret) {
  // A null or non-Format_Mono picture counts as 0.
  if (secret.isNull() || secret.format() != QImage::Format_Mono) return 0;
  // Index 1 is black: count the set bits, a byte at a time.
  std::int64_t black = 0;
  // Whole bytes first, then the partial last byte.
  const int whole = secret.width() / 8;
  const int rest = secret.width() % 8;
  for (int y = 0; y < secret.height(); ++y) {
    const uchar* line = secret.constScanLine(y);
    for (int i = 0; i < whole; ++i) black += std::popcount(static_cast<unsigned>(line[i]));
    if (rest)
      black += std::popcount(static_cast<unsigned>(line[whole] & (0xFF00u >> rest) & 0xFFu));
  }
  return static_cast<double>(black) / (static_cast<double>(secret.width()) * secret.height());
}

QString nearlyBlankWarning(double fraction, Conversion::Mode mode) {
  // From 1 % to 99 % black there is nothing to warn of.
  if (fraction >= 0.01 && fraction <= 0.99) return {};
  const QString percent =
      QString::number(fraction * 100, 'g', fraction >= 0.01 ? 3 : 2) + QStringLiteral(" %");
  const QString hint = mode == Conversion::Mode::Dither
                           ? QString()
                           : QStringLiteral(" (dithering shows a photo's shades)");
  if (fraction < 0.01)
    return QStringLiteral(
               "only %1 of the secret is black as converted: the stack will show "
               "next to nothing%2")
        .arg(percent, hint);
  return QStringLiteral(
             "%1 of the secret is black as converted: the stack will look almost "
             "uniformly black%2")
      .arg(percent, hint);
}

QImage convertSecret(const QImage& picture, const Conversion& asked) {
  Conversion conversion = asked;
  conversion.mode = resolvedMode(picture, asked);
  const QImage source = fitted(picture, conversion);
  const int width = source.width();
  const int height = source.height();
  QImage secret(width, height, QImage::Format_Mono);
  // Index 0 white, 1 black; filled with 0, so every pixel starts white.
  secret.setColor(0, qRgb(255, 255, 255));
  secret.setColor(1, qRgb(0, 0, 0));
  secret.fill(0);
  // Format_Mono keeps the leftmost pixel in a byte's top bit.
  auto set = [&](int x, int y, bool black) {
    // Only black pixels are set; with invert the test flips and white pixels are set instead.
    if (black != conversion.invert)
      secret.scanLine(y)[x >> 3] |= static_cast<uchar>(0x80u >> (x & 7));
  };
  switch (conversion.mode) {
    case Conversion::Mode::Exact:
      for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x)
          set(x, y, qAlpha(line[x]) == 255 && (line[x] & 0xFFFFFFu) == 0);
      }
      break;
    case Conversion::Mode::Threshold: {
      // Black where the rounded luminance is below the threshold: with 128, luminance 127.6 rounds
      // to 128 and stays white.
      const auto limit = static_cast<float>(conversion.threshold);
      for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        // Rounded like the 0..255 luminance a person reads off a picture.
        for (int x = 0; x < width; ++x) set(x, y, std::round(luminanceOverWhite(line[x])) < limit);
      }
      break;
    }
    case Conversion::Mode::Dither: {
      // Two rows of error: the current one and the next.
      std::vector<float> current(static_cast<std::size_t>(width) + 2, 0.0f);
      std::vector<float> next(static_cast<std::size_t>(width) + 2, 0.0f);
      for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        // Rows alternate direction, even rows left to right; `step` points ahead, so the diffusion
        // mirrors with it.
        const bool leftToRight = y % 2 == 0;
        const int step = leftToRight ? 1 : -1;
        for (int i = 0; i < width; ++i) {
          const int x = leftToRight ? i : width - 1 - i;
          const std::ptrdiff_t at = x + 1;  // one guard cell each side
          const float value = luminanceOverWhite(line[x]) + current[static_cast<std::size_t>(at)];
          // Below mid-grey 128 the pixel is black, and its difference from 0 or 255 is carried on.
          const bool black = value < 128.0f;
          const float error = value - (black ? 0.0f : 255.0f);
          auto cell = [](std::vector<float>& row, std::ptrdiff_t i) -> float& {
            return row[static_cast<std::size_t>(i)];
          };
          // Floyd-Steinberg weights: 7/16 to the next pixel in this row, and 3/16, 5/16 and 1/16
          // to the pixels behind, below and ahead in the next row; they sum to 1.
          cell(current, at + step) += error * 7.0f / 16.0f;
          cell(next, at - step) += error * 3.0f / 16.0f;
          cell(next, at) += error * 5.0f / 16.0f;
          cell(next, at + step) += error * 1.0f / 16.0f;
          set(x, y, black);
        }
        // The next row's errors become current and the old row is cleared for reuse.
        std::swap(current, next);
        std::fill(next.begin(), next.end(), 0.0f);
      }
      break;
    }
    case Conversion::Mode::Automatic:
      break;  // resolved to Exact or Dither above
  }
  return secret;
}

QSize parseSize(const QString& text) {
  // One to six digits each side of x or X, spaces allowed around them: " 640 x 480 " gives
  // 640x480.
  static const QRegularExpression pattern(
      QStringLiteral("^\\s*([0-9]{1,6})\\s*[xX]\\s*([0-9]{1,6})\\s*$"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return {};
  const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
  // A zero side, as in "0x5", or text that does not match gives a null QSize.
  return size.width() > 0 && size.height() > 0 ? size : QSize();
}

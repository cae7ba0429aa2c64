// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/scansim.h"

#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Separable Gaussian blur of a grey picture held as floats.
void blur(std::vector<float>& pixels, int width, int height, double sigma) {
  // A sigma this small would give a kernel that is almost the identity, so both passes are
  // skipped.
  if (sigma <= 0.05) return;
  // The kernel reaches three sigmas each way: sigma 1.2 gives radius ceil(3.6) = 4, so 9 taps.
  const int radius = static_cast<int>(std::ceil(3 * sigma));
  std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
  double sum = 0;
  for (int i = -radius; i <= radius; ++i)
    sum += kernel[static_cast<std::size_t>(i + radius)] =
        static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
  // The weights are scaled to sum to 1, so a flat grey area keeps its level.
  for (float& k : kernel) k = static_cast<float>(k / sum);
  // One buffer, as long as the longer side, serves both passes. Each row or column is copied back
  // only when it is complete, so every tap reads values not yet blurred by this pass.
  std::vector<float> line(static_cast<std::size_t>(std::max(width, height)));
  auto at = [&](int x, int y) -> float& { return pixels[static_cast<std::size_t>(y) * width + x]; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float value = 0;
      // Taps past an edge repeat the edge pixel, so the border neither darkens nor lightens.
      for (int i = -radius; i <= radius; ++i)
        value +=
            kernel[static_cast<std::size_t>(i + radius)] * at(std::clamp(x + i, 0, width - 1), y);
      line[static_cast<std::size_t>(x)] = value;
    }
    for (int x = 0; x < width; ++x) at(x, y) = line[static_cast<std::size_t>(x)];
  }
  // The vertical pass runs on the horizontally blurred values; two 1-D passes give the 2-D
  // Gaussian.
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      float value = 0;
      for (int i = -radius; i <= radius; ++i)
        value +=
            kernel[static_cast<std::size_t>(i + radius)] * at(x, std::clamp(y + i, 0, height - 1));
      line[static_cast<std::size_t>(y)] = value;
    }
    for (int y = 0; y < height; ++y) at(x, y) = line[static_cast<std::size_t>(y)];
  }
}

// Toner spread (> 0: every black line grows by `across` printer dots, half
// on each side) or thinned (< 0: every white one does).
void spreadToner(std::vector<float>& pixels, int width, int height, double across) {
  if (std::abs(across) < 0.1) return;
  const bool growBlack = across > 0;
  // Every pixel within r of an ink pixel becomes ink. With across = 3, r = 1.5 and reach = 2, and
  // only offsets with dx² + dy² ≤ 2.25 are painted.
  const double r = std::abs(across) / 2;
  const int reach = static_cast<int>(std::ceil(r));
  // Painting goes into a copy, so pixels grown in this pass never seed further growth.
  std::vector<float> out = pixels;
  const float ink = growBlack ? 0.0f : 255.0f;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float v = pixels[static_cast<std::size_t>(y) * width + x];
      // Only pixels on the growing side of 128 are sources: dark ones when growing black, light
      // ones when thinning.
      if (growBlack ? v >= 128 : v < 128) continue;
      for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
          if (dx * dx + dy * dy > r * r) continue;
          const int px = x + dx;
          const int py = y + dy;
          if (px < 0 || py < 0 || px >= width || py >= height) continue;
          out[static_cast<std::size_t>(py) * width + px] = ink;
        }
    }
  pixels.swap(out);
}

// Draws from the same engine as the sensor noise, so changing the number of specks changes the
// noise that follows.
void addDust(std::vector<float>& pixels, int width, int height, int specks, std::mt19937& engine) {
  std::uniform_real_distribution<double> where(0, 1);
  // 0.1 to 0.3 mm across at 600 dpi: 2.4 to 7 dots.
  std::uniform_real_distribution<double> across(2.4, 7.1);
  for (int i = 0; i < specks; ++i) {
    const double cx = where(engine) * width;
    const double cy = where(engine) * height;
    const double radius = across(engine) / 2;
    // Scans the speck's bounding box and blackens each pixel whose centre lies within the radius.
    for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius); ++y)
      for (int x = static_cast<int>(cx - radius); x <= static_cast<int>(cx + radius); ++x)
        if (x >= 0 && y >= 0 && x < width && y < height &&
            std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius)
          pixels[static_cast<std::size_t>(y) * width + x] = 0;
  }
}

}  // namespace

QImage simulateScan(const QImage& page, const ScanSetting& setting) {
  const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
  const int width = grey.width();
  const int height = grey.height();
  std::vector<float> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<std::size_t>(y) * width + x] = grey.constScanLine(y)[x];
  // One seeded engine feeds both the dust and the noise, so the same setting always gives the same
  // scan.
  std::mt19937 engine(setting.seed);
  spreadToner(pixels, width, height, setting.tonerDots);
  addDust(pixels, width, height, setting.dust, engine);
  blur(pixels, width, height, setting.blurDots);

  // From the scan's pixels to the page's: the scanner's grid, the paper
  // turned and scaled about the page's centre and shifted.
  const double ratio = setting.dpi / 600.0;
  // The sensor grid is the page size scaled by dpi/600: at 300 dpi a 4960 × 7016 page becomes 2480
  // × 3508.
  const int outWidth = static_cast<int>(std::lround(width * ratio));
  const int outHeight = static_cast<int>(std::lround(height * ratio));
  // QTransform applies the operations called last first. A page point is therefore moved so the
  // page centre is the origin, scaled (x negated when mirrored), rotated, and then moved to the
  // scan centre plus the shift.
  QTransform pageToScan;
  pageToScan.translate(outWidth / 2.0 + setting.shiftMm * setting.dpi / 25.4,
                       outHeight / 2.0 + setting.shiftMm * setting.dpi / 25.4);
  pageToScan.rotate(setting.degrees);
  pageToScan.scale(setting.scale * ratio * (setting.mirrored ? -1 : 1), setting.scale * ratio);
  pageToScan.translate(-width / 2.0, -height / 2.0);
  // The inverse lets each scan sample pull from the page, so the result has no holes.
  const QTransform scanToPage = pageToScan.inverted();
  auto sample = [&](double x, double y) -> double {
    // Pixel centres at half-integers.
    x -= 0.5;
    y -= 0.5;
    // Bilinear weights, for example x = 10.7 after the half-pixel shift: x0 = 10, fx = 0.7, and
    // the value is 0.3·p[10] + 0.7·p[11]. Points off the page read as white paper.
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    auto at = [&](int px, int py) -> double {
      if (px < 0 || py < 0 || px >= width || py >= height) return 255;  // paper
      return pixels[static_cast<std::size_t>(py) * width + px];
    };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
  };
  // The lens bends the scan about its centre (a point at the corner moves
  // in by lensPercent of its distance), the curl moves points near the
  // right edge in, quadratically, and both are undone here: each scan
  // pixel looks where the bent light comes from.
  const double cx = outWidth / 2.0;
  const double cy = outHeight / 2.0;
  // The squared distance from the centre to a corner, so the normalised squared radius is 1 at the
  // corners.
  const double corner2 = cx * cx + cy * cy;
  const double curl = setting.curlMm * setting.dpi / 25.4;
  auto bent = [&](double x, double y) {
    const double dx = x - cx;
    const double dy = y - cy;
    // With lensPercent 2, a corner pixel looks 2% farther out than it sits, so the picture appears
    // pulled in there. The centre is unchanged.
    const double stretch = 1 + setting.lensPercent / 100 * (dx * dx + dy * dy) / corner2;
    double bx = cx + dx * stretch;
    // The curl grows with the square of the share of the width: full at the right edge, a quarter
    // at the middle. For example, 2 mm at 300 dpi shifts the right edge by 23.6 pixels and the
    // middle by 5.9.
    const double t = std::clamp(bx / outWidth, 0.0, 1.0);
    bx += curl * t * t;
    return QPointF(bx, cy + dy * stretch);
  };
  // A linear loss from left to right times a radial one. At a corner dx² + dy² = 2, so vignetting
  // 0.2 leaves 0.8 of the light. lightFalloff 0.5 halves the light at the right edge.
  auto light = [&](int x, int y) {
    const double dx = (x - cx) / cx;
    const double dy = (y - cy) / cy;
    return (1 - setting.lightFalloff * x / std::max(1, outWidth)) *
           (1 - setting.vignetting * (dx * dx + dy * dy) / 2);
  };
  // A sensor cell sees its whole area: 3 x 3 samples across it.
  std::normal_distribution<double> noise(0, std::max(1e-9, setting.noise));
  QImage scan(outWidth, outHeight, QImage::Format_Grayscale8);
  // Without a lens or a curl the map is affine: a step along a row moves
  // the page point by a fixed amount.
  const bool affine = setting.lensPercent == 0 && setting.curlMm == 0;
  // How far one pixel step along a row moves a point on the page; only the transform's linear part
  // remains.
  const QPointF stepX = scanToPage.map(QPointF(1, 0)) - scanToPage.map(QPointF(0, 0));
  for (int y = 0; y < outHeight; ++y) {
    std::uint8_t* out = scan.scanLine(y);
    // The nine sample points of the row's first pixel. On the affine path they are advanced by
    // stepX for each pixel instead of being mapped again.
    std::array<QPointF, 9> at;
    for (int sy = 0; sy < 3; ++sy)
      for (int sx = 0; sx < 3; ++sx)
        at[static_cast<std::size_t>(sy * 3 + sx)] =
            scanToPage.map(QPointF((sx + 0.5) / 3, y + (sy + 0.5) / 3));
    for (int x = 0; x < outWidth; ++x) {
      double sum = 0;
      for (int sy = 0; sy < 3; ++sy)
        for (int sx = 0; sx < 3; ++sx) {
          QPointF& step = at[static_cast<std::size_t>(sy * 3 + sx)];
          const QPointF point =
              affine ? step : scanToPage.map(bent(x + (sx + 0.5) / 3, y + (sy + 0.5) / 3));
          sum += sample(point.x(), point.y());
          step += stepX;
        }
      // The mean of the nine samples is shaded, noise is added per pixel, and the value is then
      // rounded and clamped to 0..255.
      double value = sum / 9 * light(x, y);
      if (setting.noise > 0) value += noise(engine);
      out[x] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    }
  }
  // The scan records its density: 600 dpi is 600 / 0.0254 ≈ 23622 dots per metre.
  const int dotsPerMeter = static_cast<int>(std::lround(setting.dpi / 0.0254));
  scan.setDotsPerMeterX(dotsPerMeter);
  scan.setDotsPerMeterY(dotsPerMeter);
  return scan;
}

bool saveScan(const QImage& scan, const ScanSetting& setting, const QString& name) {
  // The format is given explicitly, so the extension of `name` does not choose it. The result is
  // QImage::save's.
  return setting.jpeg ? scan.save(name, "JPEG", 85) : scan.save(name, "PNG");
}

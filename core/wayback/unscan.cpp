// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wayback/unscan.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <QImageReader>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/limits.h"
#include "core/files/picturefile.h"
#include "core/print/printlayout.h"
#include "core/sharing/sharecanvas.h"
#include "core/wayback/recovery.h"

namespace {

// A scan as one byte a pixel, 0 black.
struct Grey {
  int width = 0;
  int height = 0;
  const std::uint8_t* bits = nullptr;
  qsizetype stride = 0;
  std::uint8_t at(int x, int y) const { return bits[y * stride + x]; }
  // Bilinear, clamped to the picture.
  double sample(double x, double y) const {
    x = std::clamp(x, 0.0, width - 1.0);
    y = std::clamp(y, 0.0, height - 1.0);
    const int x0 = std::min(static_cast<int>(x), width - 2 < 0 ? 0 : width - 2);
    const int y0 = std::min(static_cast<int>(y), height - 2 < 0 ? 0 : height - 2);
    const int x1 = std::min(x0 + 1, width - 1);
    const int y1 = std::min(y0 + 1, height - 1);
    const double fx = x - x0;
    const double fy = y - y0;
    const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
    const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
    return top * (1 - fy) + bottom * fy;
  }
};

// The paper's level and the ink's: most of a page is paper, and even a
// small share's page has its marks and its code in ink, a few hundredths
// of a percent of it.
struct Levels {
  int paper = 255;
  int ink = 0;
  int middle() const { return (paper + ink) / 2; }
  int range() const { return paper - ink; }
};

Levels levelsOf(const Grey& grey) {
  std::array<std::int64_t, 256> histogram{};
  for (int y = 0; y < grey.height; ++y)
    for (int x = 0; x < grey.width; ++x) ++histogram[grey.at(x, y)];
  std::int64_t total = 0;
  for (const std::int64_t count : histogram) total += count;
  auto percentile = [&](double share) {
    std::int64_t seen = 0;
    for (int level = 0; level < 256; ++level) {
      seen += histogram[static_cast<std::size_t>(level)];
      if (seen >= share * total) return level;
    }
    return 255;
  };
  return {percentile(0.9), percentile(0.0002)};
}

// A dark shape found on the reduced scan.
struct Blob {
  int left = 0, top = 0, right = 0, bottom = 0;
  std::int64_t count = 0;
  double sumX = 0, sumY = 0;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  QPointF centre() const { return {(left + right) / 2.0, (top + bottom) / 2.0}; }
};

// The scan made smaller by keeping the darkest pixel of each factor x
// factor square, so that thin lines stay whole; dark where under `level`.
struct Reduced {
  int width = 0;
  int height = 0;
  int factor = 1;
  std::vector<std::uint8_t> dark;
  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           dark[static_cast<std::size_t>(y) * width + x];
  }
};

// The paper's level round each square of kPaperTile pixels: the brightest
// tenth of the square and its eight neighbours (a share's square is half
// black, but never without paper). Light that falls off across the glass,
// or vignetting, leaves paper on one side darker than ink's half way on
// the other.
constexpr int kPaperTile = 64;

std::vector<std::uint8_t> paperLevels(const Grey& grey, int* across, int* down) {
  *across = (grey.width + kPaperTile - 1) / kPaperTile;
  *down = (grey.height + kPaperTile - 1) / kPaperTile;
  std::vector<std::uint8_t> own(static_cast<std::size_t>(*across) * *down, 255);
  std::array<int, 256> histogram{};
  for (int ty = 0; ty < *down; ++ty)
    for (int tx = 0; tx < *across; ++tx) {
      histogram.fill(0);
      int count = 0;
      for (int y = ty * kPaperTile; y < std::min(grey.height, (ty + 1) * kPaperTile); ++y)
        for (int x = tx * kPaperTile; x < std::min(grey.width, (tx + 1) * kPaperTile); ++x, ++count)
          ++histogram[grey.at(x, y)];
      int seen = 0;
      int level = 255;
      while (level > 0 && (seen += histogram[static_cast<std::size_t>(level)]) < count / 10)
        --level;
      own[static_cast<std::size_t>(ty) * *across + tx] = static_cast<std::uint8_t>(level);
    }
  std::vector<std::uint8_t> paper(own.size());
  for (int ty = 0; ty < *down; ++ty)
    for (int tx = 0; tx < *across; ++tx) {
      std::uint8_t most = 0;
      for (int j = std::max(0, ty - 1); j <= std::min(*down - 1, ty + 1); ++j)
        for (int i = std::max(0, tx - 1); i <= std::min(*across - 1, tx + 1); ++i)
          most = std::max(most, own[static_cast<std::size_t>(j) * *across + i]);
      paper[static_cast<std::size_t>(ty) * *across + tx] = most;
    }
  return paper;
}

Reduced reduce(const Grey& grey, const Levels& levels) {
  Reduced reduced;
  // About a thousand pixels across the shorter side: a mark is then still
  // tens of pixels wide at any scan of a page, and the search is quick.
  reduced.factor = std::max(1, std::min(grey.width, grey.height) / 1000);
  const int f = reduced.factor;
  reduced.width = (grey.width + f - 1) / f;
  reduced.height = (grey.height + f - 1) / f;
  reduced.dark.assign(static_cast<std::size_t>(reduced.width) * reduced.height, 0);
  int across = 0;
  int down = 0;
  const std::vector<std::uint8_t> paper = paperLevels(grey, &across, &down);
  for (int y = 0; y < grey.height; ++y) {
    const std::uint8_t* row = grey.bits + y * grey.stride;
    std::uint8_t* out = reduced.dark.data() + static_cast<std::size_t>(y / f) * reduced.width;
    const std::uint8_t* paperRow = paper.data() + static_cast<std::size_t>(y / kPaperTile) * across;
    for (int x = 0; x < grey.width; ++x) {
      // Half way from the ink to the paper here; never above the page's.
      const int level = std::min(levels.middle(), (paperRow[x / kPaperTile] + levels.ink) / 2);
      if (row[x] < level) out[x / f] = 1;
    }
  }
  return reduced;
}

// The shapes (8-connected) that could be marks: about square, mostly
// empty inside, dark where the arms cross, and the same turned half round.
std::vector<Blob> markCandidates(const Reduced& reduced) {
  std::vector<std::int32_t> label(reduced.dark.size(), 0);
  std::vector<std::int32_t> stack;
  std::vector<Blob> found;
  const int w = reduced.width;
  for (int start = 0; start < static_cast<int>(reduced.dark.size()); ++start) {
    if (!reduced.dark[static_cast<std::size_t>(start)] || label[static_cast<std::size_t>(start)])
      continue;
    Blob blob;
    blob.left = blob.right = start % w;
    blob.top = blob.bottom = start / w;
    label[static_cast<std::size_t>(start)] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int x = at % w;
      const int y = at / w;
      ++blob.count;
      blob.sumX += x;
      blob.sumY += y;
      blob.left = std::min(blob.left, x);
      blob.right = std::max(blob.right, x);
      blob.top = std::min(blob.top, y);
      blob.bottom = std::max(blob.bottom, y);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx;
          const int ny = y + dy;
          if (!reduced.at(nx, ny)) continue;
          const auto next = static_cast<std::size_t>(ny) * w + nx;
          if (label[next]) continue;
          label[next] = 1;
          stack.push_back(static_cast<std::int32_t>(next));
        }
    }
    const int side = std::max(blob.width(), blob.height());
    if (side < 12 || blob.width() * 5 < blob.height() * 4 || blob.height() * 5 < blob.width() * 4)
      continue;
    const double fill = static_cast<double>(blob.count) / (blob.width() * blob.height());
    if (fill > 0.4) continue;
    const QPointF middle = blob.centre();
    if (std::abs(blob.sumX / blob.count - middle.x()) > 0.1 * side ||
        std::abs(blob.sumY / blob.count - middle.y()) > 0.1 * side)
      continue;
    // The crossing of the arms.
    bool crossed = false;
    for (int dy = -1; dy <= 1 && !crossed; ++dy)
      for (int dx = -1; dx <= 1 && !crossed; ++dx)
        crossed = reduced.at(static_cast<int>(middle.x()) + dx, static_cast<int>(middle.y()) + dy);
    if (!crossed) continue;
    // Point symmetry: most ink has ink opposite it through the centre.
    std::int64_t ink = 0;
    std::int64_t mirrored = 0;
    for (int y = blob.top; y <= blob.bottom; ++y)
      for (int x = blob.left; x <= blob.right; ++x) {
        if (!reduced.at(x, y)) continue;
        ++ink;
        const int mx = blob.left + blob.right - x;
        const int my = blob.top + blob.bottom - y;
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy)
          for (int dx = -1; dx <= 1 && !near; ++dx) near = reduced.at(mx + dx, my + dy);
        if (near) ++mirrored;
      }
    if (mirrored < 0.8 * ink) continue;
    found.push_back(blob);
  }
  return found;
}

// The centre of a mark's ink, to a fraction of a pixel: ink weighed by
// how dark it is above the paper's noise, inside a square around the
// estimate that holds the whole mark and nothing else, moved until it
// stays put.
QPointF centreOfInk(const Grey& grey, const Levels& levels, QPointF estimate, double half) {
  // The paper's and the ink's levels round this mark, not the page's: under
  // light that falls off across the glass, paper on the darker side would
  // otherwise count as ink and pull the centre towards it. A mark's thin
  // lines leave most of its square paper.
  std::array<std::int64_t, 256> histogram{};
  std::int64_t seen = 0;
  {
    const int left = std::max(0, static_cast<int>(std::floor(estimate.x() - half)));
    const int right = std::min(grey.width - 1, static_cast<int>(std::ceil(estimate.x() + half)));
    const int top = std::max(0, static_cast<int>(std::floor(estimate.y() - half)));
    const int bottom = std::min(grey.height - 1, static_cast<int>(std::ceil(estimate.y() + half)));
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x, ++seen) ++histogram[grey.at(x, y)];
  }
  const auto percentile = [&](double share) {
    std::int64_t count = 0;
    for (int level = 0; level < 256; ++level) {
      count += histogram[static_cast<std::size_t>(level)];
      if (count >= share * seen) return level;
    }
    return 255;
  };
  const int paper = seen > 0 ? percentile(0.75) : levels.paper;
  const int ink = seen > 0 ? percentile(0.01) : levels.ink;
  const double cut = paper - 0.25 * std::max(1, paper - ink);
  QPointF centre = estimate;
  for (int round = 0; round < 8; ++round) {
    const int left = std::max(0, static_cast<int>(std::floor(centre.x() - half)));
    const int right = std::min(grey.width - 1, static_cast<int>(std::ceil(centre.x() + half)));
    const int top = std::max(0, static_cast<int>(std::floor(centre.y() - half)));
    const int bottom = std::min(grey.height - 1, static_cast<int>(std::ceil(centre.y() + half)));
    double weight = 0;
    double sumX = 0;
    double sumY = 0;
    for (int y = top; y <= bottom; ++y) {
      // Pixels the square's edge cuts count by the part inside it.
      const double rowShare = std::clamp(half + 0.5 - std::abs(y - centre.y()), 0.0, 1.0);
      if (rowShare <= 0) continue;
      for (int x = left; x <= right; ++x) {
        const double darkness = cut - grey.at(x, y);
        if (darkness <= 0) continue;
        const double share = rowShare * std::clamp(half + 0.5 - std::abs(x - centre.x()), 0.0, 1.0);
        weight += darkness * share;
        sumX += darkness * share * x;
        sumY += darkness * share * y;
      }
    }
    if (weight <= 0) return centre;
    const QPointF next(sumX / weight, sumY / weight);
    const QPointF moved = next - centre;
    centre = next;
    if (std::abs(moved.x()) + std::abs(moved.y()) < 0.005) break;
  }
  return centre;
}

struct CodeFound {
  std::optional<PageCode> code;
  QString why;    // when not found or not a share page's code
  int turns = 0;  // quarter turns clockwise of the code as scanned
};

// The page's code, searched for on the scan with the share (inside
// `share`, in scan pixels) painted out: its noise would only slow the
// search and could be mistaken for the code's finder patterns.
CodeFound findCode(const Grey& grey, const QPolygonF& share, int step) {
  CodeFound found;
  const int w = (grey.width + step - 1) / step;
  const int h = (grey.height + step - 1) / step;
  // One byte a pixel, rows without padding.
  std::vector<std::uint8_t> small(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = small.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      int sum = 0;
      int count = 0;
      for (int dy = 0; dy < step && y * step + dy < grey.height; ++dy)
        for (int dx = 0; dx < step && x * step + dx < grey.width; ++dx, ++count)
          sum += grey.at(x * step + dx, y * step + dy);
      out[x] = static_cast<std::uint8_t>(sum / std::max(1, count));
    }
  }
  // Painted out pixel by pixel: the toolkit's painter fills large pictures
  // on its thread pool, which a command has no use for.
  QPolygonF quad;
  for (const QPointF& corner : share) quad << corner / step;
  // Row by row: where the row's centre line crosses the quadrilateral's
  // edges, and between the crossings.
  const QRect bounds = quad.boundingRect().toAlignedRect() & QRect(0, 0, w, h);
  for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
    const double cy = y + 0.5;
    std::vector<double> crossings;
    for (qsizetype i = 0; i < quad.size(); ++i) {
      const QPointF a = quad[i];
      const QPointF b = quad[(i + 1) % quad.size()];
      if ((a.y() <= cy) == (b.y() <= cy)) continue;
      crossings.push_back(a.x() + (cy - a.y()) / (b.y() - a.y()) * (b.x() - a.x()));
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      const int from = std::max(bounds.left(), static_cast<int>(std::ceil(crossings[i] - 0.5)));
      const int to = std::min(bounds.right(), static_cast<int>(std::floor(crossings[i + 1] - 0.5)));
      for (int x = from; x <= to; ++x) small[static_cast<std::size_t>(y) * w + x] = 255;
    }
  }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  found.why = QStringLiteral(
      "its code (the square pattern beside the share) could not be found or "
      "read");
  // Read as scanned, and failing that mirrored: a transparency laid face
  // down shows its code the wrong way round, which the reader does not
  // try by itself.
  for (const bool mirrored : {false, true}) {
    std::vector<std::uint8_t> turned;
    const std::uint8_t* pixels = small.data();
    if (mirrored) {
      turned.resize(small.size());
      for (int y = 0; y < h; ++y)
        std::reverse_copy(small.begin() + static_cast<std::ptrdiff_t>(y) * w,
                          small.begin() + static_cast<std::ptrdiff_t>(y + 1) * w,
                          turned.begin() + static_cast<std::ptrdiff_t>(y) * w);
      pixels = turned.data();
    }
    const ZXing::Result symbol =
        ZXing::ReadBarcode(ZXing::ImageView(pixels, w, h, ZXing::ImageFormat::Lum), hints);
    if (!symbol.isValid()) continue;
    const ZXing::ByteArray& bytes = symbol.bytes();
    const QByteArray text(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
    const PageCodeReadResult read = readPageCodeText(text);
    if (!read.outcome.ok()) {
      found.why = read.outcome.reason;
      return found;
    }
    found.code = read.code;
    // The reader gives the code's top edge's angle, clockwise in the scan.
    const int quarter = static_cast<int>(std::lround(symbol.orientation() / 90.0));
    found.turns = ((quarter % 4) + 4) % 4;
    if (mirrored) found.turns = (4 - found.turns) % 4;
    return found;
  }
  return found;
}

// Otsu's threshold over the cells' levels: the level that best parts
// them in two; where many levels part them equally well (no cell between
// the two kinds), the middle of those.
double thresholdOf(const std::array<std::int64_t, 256>& histogram) {
  std::int64_t total = 0;
  double sum = 0;
  for (int level = 0; level < 256; ++level) {
    total += histogram[static_cast<std::size_t>(level)];
    sum += static_cast<double>(level) * histogram[static_cast<std::size_t>(level)];
  }
  std::int64_t below = 0;
  double belowSum = 0;
  double best = -1;
  int first = 127;
  int last = 127;
  for (int level = 0; level < 255; ++level) {
    below += histogram[static_cast<std::size_t>(level)];
    belowSum += static_cast<double>(level) * histogram[static_cast<std::size_t>(level)];
    const std::int64_t above = total - below;
    if (below == 0 || above == 0) continue;
    const double meanBelow = belowSum / below;
    const double meanAbove = (sum - belowSum) / above;
    const double between =
        static_cast<double>(below) * above * (meanBelow - meanAbove) * (meanBelow - meanAbove);
    if (between > best * (1 + 1e-12)) {
      best = between;
      first = last = level;
    } else if (between >= best * (1 - 1e-12)) {
      last = level;
    }
  }
  // Dark is at or under the level found; the threshold lies half way to
  // the next one.
  return (first + last) / 2.0 + 0.5;
}

// Each of `blobs`' corners of the scan: the blob farthest along its
// diagonal, in the scan's top left, top right, bottom right, bottom left
// order; nothing when one blob would take two corners.
std::optional<std::array<const Blob*, 4>> cornersOf(const std::vector<const Blob*>& blobs) {
  std::array<const Blob*, 4> corner{};
  std::array<double, 4> score{};
  for (const Blob* blob : blobs) {
    const QPointF c = blob->centre();
    const std::array<double, 4> along = {-c.x() - c.y(), c.x() - c.y(), c.x() + c.y(),
                                         c.y() - c.x()};
    for (std::size_t i = 0; i < 4; ++i)
      if (!corner[i] || along[i] > score[i]) {
        corner[i] = blob;
        score[i] = along[i];
      }
  }
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = i + 1; j < 4; ++j)
      if (corner[i] == corner[j]) return std::nullopt;
  return corner;
}

// The four marks among the candidates: of every four that take the four
// corners, those most alike in size. The four marks are printed alike,
// while a fragment of the page's code that passes for a mark has a size
// of its own (and may lie beyond the marks, where it would take a
// corner). Only the largest candidates are tried: a mark is the largest
// shape on the page but for the share and the code.
// `four` in clockwise order in the scan (its y downward), the first the one
// nearest the scan's top left as seen from their centre: the top left,
// top right, bottom right and bottom left of a page turned a little, and
// an order round the frame however the page is turned.
std::array<const Blob*, 4> clockwise(std::array<const Blob*, 4> four) {
  QPointF centre;
  for (const Blob* blob : four) centre += blob->centre() / 4;
  const auto angle = [&](const Blob* blob) {
    const QPointF d = blob->centre() - centre;
    return std::atan2(d.y(), d.x());
  };
  std::sort(four.begin(), four.end(),
            [&](const Blob* a, const Blob* b) { return angle(a) < angle(b); });
  // The top left direction is at -135 degrees.
  const auto away = [&](const Blob* blob) {
    return std::abs(std::remainder(angle(blob) + 0.75 * M_PI, 2 * M_PI));
  };
  const auto first = std::min_element(
      four.begin(), four.end(), [&](const Blob* a, const Blob* b) { return away(a) < away(b); });
  std::rotate(four.begin(), first, four.end());
  return four;
}

// Whether four points in order round a quadrilateral make a convex one,
// as the marks at a share's corners do seen from any side.
bool convex(const std::array<const Blob*, 4>& four) {
  int sign = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const QPointF a = four[i]->centre();
    const QPointF b = four[(i + 1) % 4]->centre();
    const QPointF c = four[(i + 2) % 4]->centre();
    const double cross = (b.x() - a.x()) * (c.y() - b.y()) - (b.y() - a.y()) * (c.x() - b.x());
    if (std::abs(cross) < 1e-9) return false;
    const int side = cross > 0 ? 1 : -1;
    if (sign != 0 && side != sign) return false;
    sign = side;
  }
  return true;
}

// The largest side over the smallest of four shapes that can be the four
// marks.
constexpr double kAlikeMarks = 1.3;

double frameArea(const std::array<const Blob*, 4>& four) {
  double twice = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const QPointF a = four[i]->centre();
    const QPointF b = four[(i + 1) % 4]->centre();
    twice += a.x() * b.y() - b.x() * a.y();
  }
  return std::abs(twice) / 2;
}

// The four marks among the candidates: of every four that make a convex
// frame and are alike in size, those that frame most (failing those, the
// four most alike). The four marks are printed alike,
// while a fragment of the page's code that passes for a mark has a size
// of its own (and may lie beyond the marks). Only the largest candidates
// are tried: a mark is the largest shape on the page but for the share
// and the code. Clockwise, as clockwise() orders them.
std::optional<std::array<const Blob*, 4>> frameOf(const std::vector<Blob>& candidates) {
  constexpr std::size_t kMostTried = 16;
  std::vector<const Blob*> tried;
  for (const Blob& blob : candidates) tried.push_back(&blob);
  const auto side = [](const Blob* b) { return std::max(b->width(), b->height()); };
  std::stable_sort(tried.begin(), tried.end(),
                   [&](const Blob* a, const Blob* b) { return side(a) > side(b); });
  if (tried.size() > kMostTried) tried.resize(kMostTried);
  std::optional<std::array<const Blob*, 4>> best;
  double bestSpread = 0;
  double bestArea = 0;
  bool bestAlike = false;
  const std::size_t n = tried.size();
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b)
      for (std::size_t c = b + 1; c < n; ++c)
        for (std::size_t d = c + 1; d < n; ++d) {
          const std::array<const Blob*, 4> corners =
              clockwise({tried[a], tried[b], tried[c], tried[d]});
          if (!convex(corners)) continue;
          int least = side(tried[a]);
          int most = least;
          for (const Blob* blob : {tried[b], tried[c], tried[d]}) {
            least = std::min(least, side(blob));
            most = std::max(most, side(blob));
          }
          const double spread = static_cast<double>(most) / least;
          // Alike within what printing and scanning make of four equal
          // marks, the frame that holds most wins: small shapes of one
          // size (letters, the code's modules) may be as alike.
          const double area = frameArea(corners);
          const bool alike = spread <= kAlikeMarks;
          const bool better =
              !best || (alike && !bestAlike) ||
              (alike == bestAlike && (alike ? area > bestArea : spread < bestSpread));
          if (better) {
            best = corners;
            bestSpread = spread;
            bestArea = area;
            bestAlike = alike;
          }
        }
  return best;
}

UnscanResult refused(UnscanResult result, const QString& why) {
  result.outcome = Outcome::unreadable(why);
  return result;
}

double length(QPointF v) { return std::hypot(v.x(), v.y()); }

}  // namespace

namespace {

// The scan as grey levels; what shows through a transparent scan is paper.
QImage flattened(const QImage& scan) {
  if (!scan.hasAlphaChannel()) return scan.convertToFormat(QImage::Format_Grayscale8);
  const QImage argb = scan.convertToFormat(QImage::Format_ARGB32);
  QImage page(argb.size(), QImage::Format_Grayscale8);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    std::uint8_t* out = page.scanLine(y);
    for (int x = 0; x < argb.width(); ++x)
      out[x] = static_cast<std::uint8_t>(
          (qGray(in[x]) * qAlpha(in[x]) + 255 * (255 - qAlpha(in[x]))) / 255);
  }
  return page;
}

// The four marks at the corners of the frame they make, at the centres of
// their ink, in the scan's top left, top right, bottom right, bottom left
// order; and the scan's scale that their size gives.
struct MarksResult {
  Outcome outcome = Outcome::done();
  std::array<QPointF, 4> scanned;
  double pixelsPerMm = 0;
};

// The resolution the scan's file states, 0 when it states none (a new
// picture's density).
double statedDpi(const QImage& scan) {
  if (scan.dotsPerMeterX() == QImage(1, 1, QImage::Format_Mono).dotsPerMeterX()) return 0;
  return scan.dotsPerMeterX() * 0.0254;
}

MarksResult findMarks(const Grey& grey, const Levels& levels, const QImage& scan) {
  MarksResult found;
  const Reduced reduced = reduce(grey, levels);
  const std::vector<Blob> candidates = markCandidates(reduced);
  // The four of the marks' size that frame the share; failing those, the
  // farthest of all along each diagonal.
  std::optional<std::array<const Blob*, 4>> framed;
  if (candidates.size() >= 4) {
    framed = frameOf(candidates);
    if (!framed) {
      std::vector<const Blob*> all;
      for (const Blob& blob : candidates) all.push_back(&blob);
      framed = cornersOf(all);
    }
  }
  if (!framed) {
    // Marks lost in a coarse scan are a coarse scan: the resolution the
    // marks seen give, else the one the file states.
    double dpi = statedDpi(scan);
    if (!candidates.empty() && candidates.size() < 4) {
      const Blob& seen = candidates.front();
      dpi = std::max(seen.width(), seen.height()) * reduced.factor / (2 * kMarkArmMm + 0.2) * 25.4;
    }
    if (dpi > 0 && dpi < 250)
      found.outcome = Outcome::unreadable(
          QStringLiteral("the scan is too coarse to read (%1 dpi); scan at 300 dpi or more")
              .arg(std::lround(dpi)));
    else if (candidates.size() < 4)
      found.outcome = Outcome::unreadable(QStringLiteral("its registration marks could not be "
                                                         "found (%1 of the four were seen); "
                                                         "scan the whole page")
                                              .arg(candidates.size()));
    else
      found.outcome =
          Outcome::unreadable(QStringLiteral("its registration marks could not be "
                                             "found (they do not frame a share); "
                                             "scan the whole page"));
    return found;
  }
  const std::array<const Blob*, 4>& corner = *framed;
  const int f = reduced.factor;
  double side = 0;
  for (const Blob* blob : corner) side += std::max(blob->width(), blob->height()) * f / 4.0;
  // A mark is two arms' length across, plus its line.
  found.pixelsPerMm = side / (2 * kMarkArmMm + 0.2);
  const double half = (kMarkArmMm + 0.6) * found.pixelsPerMm;
  for (std::size_t i = 0; i < 4; ++i) {
    const QPointF rough((corner[i]->centre().x() + 0.5) * f - 0.5,
                        (corner[i]->centre().y() + 0.5) * f - 0.5);
    found.scanned[i] = centreOfInk(grey, levels, rough, half);
  }
  return found;
}

// The page's code, searched inside the marks (the share lies kMarkOffsetMm
// in from each along the frame's sides), and how often the page is turned
// in the scan.
CodeFound codeWithinMarks(const Grey& grey, const MarksResult& marks) {
  QPolygonF share;
  const auto& scanned = marks.scanned;
  for (std::size_t i = 0; i < 4; ++i) {
    const QPointF across = scanned[(i + 1) % 4] - scanned[i];
    const QPointF back = scanned[(i + 3) % 4] - scanned[i];
    share << scanned[i] + across * (kMarkOffsetMm * marks.pixelsPerMm / length(across)) +
                 back * (kMarkOffsetMm * marks.pixelsPerMm / length(back));
  }
  // The code's modules are 0.3 mm or more: read at 8 pixels a mm or so.
  const int step = std::max(1, static_cast<int>(marks.pixelsPerMm / 8));
  return findCode(grey, share, step);
}

// The map from the share on paper (millimetres, its top left cell's corner
// at 0) to the scan, from the marks turned as the code says; refused when
// the marks do not frame a share of the size the code gives, or frame it
// too coarsely. Fills result->marks and result->pixelsPerCell.
Outcome mapPaper(UnscanResult* result, QTransform* toScan) {
  const PageCode& code = result->code;
  const QSizeF shareMm(code.cells.width() * code.pixelMm.width(),
                       code.cells.height() * code.pixelMm.height());
  const double o = kMarkOffsetMm;
  const QPolygonF paper({QPointF(-o, -o), QPointF(shareMm.width() + o, -o),
                         QPointF(shareMm.width() + o, shareMm.height() + o),
                         QPointF(-o, shareMm.height() + o)});
  const auto& m = result->marks;
  const QPolygonF marks({m[0], m[1], m[2], m[3]});
  // The frame's sides must have the proportions the code gives: marks of
  // another page, or shapes taken for marks, do not.
  const double across = (length(marks[1] - marks[0]) + length(marks[2] - marks[3])) / 2;
  const double down = (length(marks[3] - marks[0]) + length(marks[2] - marks[1])) / 2;
  const double ratio = (across / (shareMm.width() + 2 * o)) / (down / (shareMm.height() + 2 * o));
  if (std::abs(ratio - 1) > 0.04)
    return Outcome::unreadable(
        QStringLiteral("its registration marks do not frame a share of the "
                       "size its code gives; scan the whole page, flat"));
  if (!QTransform::quadToQuad(paper, marks, *toScan))
    return Outcome::unreadable(QStringLiteral("its registration marks do not frame a share"));
  const double scale = across / (shareMm.width() + 2 * o);
  const double cellMm = std::min(code.pixelMm.width(), code.pixelMm.height());
  result->pixelsPerCell = scale * cellMm;
  if (result->pixelsPerCell < kLeastScanPixelsPerCell) {
    const double dpi = kLeastScanPixelsPerCell * 25.4 / cellMm;
    return Outcome::unreadable(QStringLiteral("the scan is too coarse for cells of %1 mm: a cell "
                                              "is %2 scan pixels across; scan at %3 dpi or more")
                                   .arg(cellMm, 0, 'f', 3)
                                   .arg(result->pixelsPerCell, 0, 'f', 1)
                                   .arg(static_cast<int>(std::ceil(dpi / 100) * 100)));
  }
  return Outcome::done();
}

// Every cell's level, row by row, and their histogram. A cell's level is
// the median of nine samples over its middle half: a speck of dust or a
// toner stray smaller than half a cell moves it not at all, where a single
// sample at the centre takes the speck for the cell.
struct CellLevels {
  Outcome outcome = Outcome::done();
  std::vector<std::uint8_t> levels;
  // Each cell's lightest sample: a printed black cell is dark all over,
  // while a speck of dust or a stray of toner seldom covers a white cell
  // to its edges.
  std::vector<std::uint8_t> lightest;
  std::array<std::int64_t, 256> histogram{};
  double threshold = 127.5;  // set by classifyCells
};

// How far each part of the share lies off the marks' map in the scan,
// in scan pixels: a lens bends the page, a curl or a ridge lifts it, which
// a map from four corners cannot follow. Kept for tiles of cells and
// blended between their centres.
struct Lattice {
  static constexpr int kTileCells = 16;
  int across = 0;
  int down = 0;
  std::vector<QPointF> offsets;  // per tile, row by row
  bool empty() const { return offsets.empty(); }
  QPointF at(double x, double y) const {  // x, y in cells
    const double tx = std::clamp(x / kTileCells - 0.5, 0.0, across - 1.0);
    const double ty = std::clamp(y / kTileCells - 0.5, 0.0, down - 1.0);
    const int x0 = std::min(static_cast<int>(tx), across - 1);
    const int y0 = std::min(static_cast<int>(ty), down - 1);
    const int x1 = std::min(x0 + 1, across - 1);
    const int y1 = std::min(y0 + 1, down - 1);
    const double fx = tx - x0;
    const double fy = ty - y0;
    const auto o = [&](int i, int j) {
      return offsets[static_cast<std::size_t>(j) * across + static_cast<std::size_t>(i)];
    };
    return (o(x0, y0) * (1 - fx) + o(x1, y0) * fx) * (1 - fy) +
           (o(x0, y1) * (1 - fx) + o(x1, y1) * fx) * fy;
  }
};

// Each tile's offset: where its cells' centres read sharpest. Centred on
// its cells, a tile's levels part into black and white; half a cell off,
// every sample straddles an edge and reads grey. Each tile is searched
// within about half a cell of what its neighbours found, out from the
// tile that lies least off the marks' map: so a bend of several cells
// across the page is followed, a little at a time, rather than read a
// cell off (an offset and the same a whole cell further read alike).
Lattice latticeOf(const Grey& grey, const PageCode& code, const QTransform& toScan,
                  double pixelsPerCell, const CancelToken* token) {
  Lattice lattice;
  const int width = code.cells.width();
  const int height = code.cells.height();
  lattice.across = (width + Lattice::kTileCells - 1) / Lattice::kTileCells;
  lattice.down = (height + Lattice::kTileCells - 1) / Lattice::kTileCells;
  const std::size_t tiles = static_cast<std::size_t>(lattice.across) * lattice.down;
  lattice.offsets.assign(tiles, QPointF());
  const double w = code.pixelMm.width();
  const double h = code.pixelMm.height();
  std::vector<QPointF> centres;
  const auto search = [&](int tx, int ty, QPointF from) {
    centres.clear();
    for (int y = ty * Lattice::kTileCells; y < std::min(height, (ty + 1) * Lattice::kTileCells);
         ++y)
      for (int x = tx * Lattice::kTileCells; x < std::min(width, (tx + 1) * Lattice::kTileCells);
           ++x)
        centres.push_back(toScan.map(QPointF((x + 0.5) * w, (y + 0.5) * h)));
    const auto spread = [&](QPointF offset) {
      double sum = 0;
      double squares = 0;
      for (const QPointF& c : centres) {
        const double v = grey.sample(c.x() + offset.x(), c.y() + offset.y());
        sum += v;
        squares += v * v;
      }
      const double n = static_cast<double>(centres.size());
      return squares / n - (sum / n) * (sum / n);
    };
    QPointF best = from;
    double bestSpread = spread(best);
    for (const double step : {0.2, 0.05}) {
      const QPointF around = best;
      const int reach = step > 0.1 ? 3 : 2;
      for (int j = -reach; j <= reach; ++j)
        for (int i = -reach; i <= reach; ++i) {
          const QPointF offset = around + QPointF(i, j) * (step * pixelsPerCell);
          const double value = spread(offset);
          if (value > bestSpread) {
            bestSpread = value;
            best = offset;
          }
        }
    }
    return best;
  };
  constexpr std::pair<int, int> kNeighbours[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  std::vector<bool> placed(tiles, false);
  std::vector<std::pair<int, int>> queue;
  // The seed: of the corners, the edges' middles and the centre, the tile
  // found least off where searched from the marks' map itself.
  {
    const int right = lattice.across - 1;
    const int bottom = lattice.down - 1;
    std::pair<int, int> seed{0, 0};
    QPointF seedOffset;
    double least = -1;
    for (const auto& [tx, ty] :
         {std::pair{0, 0}, std::pair{right, 0}, std::pair{0, bottom}, std::pair{right, bottom},
          std::pair{right / 2, 0}, std::pair{right / 2, bottom}, std::pair{0, bottom / 2},
          std::pair{right, bottom / 2}, std::pair{right / 2, bottom / 2}}) {
      const QPointF offset = search(tx, ty, QPointF());
      if (least < 0 || length(offset) < least) {
        least = length(offset);
        seed = {tx, ty};
        seedOffset = offset;
      }
    }
    const std::size_t i = static_cast<std::size_t>(seed.second) * lattice.across + seed.first;
    placed[i] = true;
    lattice.offsets[i] = seedOffset;
    queue.push_back(seed);
  }
  for (std::size_t next = 0; next < queue.size(); ++next) {
    if ((next & 63) == 0 && CancelToken::stopped(token)) return {};
    const auto [tx, ty] = queue[next];
    for (const auto& [dx, dy] : kNeighbours) {
      const int nx = tx + dx;
      const int ny = ty + dy;
      if (nx < 0 || ny < 0 || nx >= lattice.across || ny >= lattice.down) continue;
      const std::size_t i = static_cast<std::size_t>(ny) * lattice.across + nx;
      if (placed[i]) continue;
      // What the neighbours already placed say.
      QPointF predicted;
      int count = 0;
      for (const auto& [ex, ey] : kNeighbours) {
        const int px = nx + ex;
        const int py = ny + ey;
        if (px < 0 || py < 0 || px >= lattice.across || py >= lattice.down) continue;
        const std::size_t j = static_cast<std::size_t>(py) * lattice.across + px;
        if (!placed[j]) continue;
        predicted += lattice.offsets[j];
        ++count;
      }
      lattice.offsets[i] = search(nx, ny, predicted / std::max(1, count));
      placed[i] = true;
      queue.emplace_back(nx, ny);
    }
  }
  // A tile of few edges (one colour mostly) finds no offset of its own:
  // each takes the median of its own and its neighbours'.
  std::vector<QPointF> smoothed = lattice.offsets;
  for (int ty = 0; ty < lattice.down; ++ty)
    for (int tx = 0; tx < lattice.across; ++tx) {
      std::vector<double> xs;
      std::vector<double> ys;
      for (int j = std::max(0, ty - 1); j <= std::min(lattice.down - 1, ty + 1); ++j)
        for (int i = std::max(0, tx - 1); i <= std::min(lattice.across - 1, tx + 1); ++i) {
          const QPointF& o = lattice.offsets[static_cast<std::size_t>(j) * lattice.across + i];
          xs.push_back(o.x());
          ys.push_back(o.y());
        }
      std::nth_element(xs.begin(), xs.begin() + xs.size() / 2, xs.end());
      std::nth_element(ys.begin(), ys.begin() + ys.size() / 2, ys.end());
      smoothed[static_cast<std::size_t>(ty) * lattice.across + tx] =
          QPointF(xs[xs.size() / 2], ys[ys.size() / 2]);
    }
  lattice.offsets = std::move(smoothed);
  return lattice;
}

CellLevels sampleCells(const Grey& grey, const PageCode& code, const QTransform& toScan,
                       const CancelToken* token, const Lattice& lattice = {}) {
  CellLevels read;
  const int width = code.cells.width();
  const int height = code.cells.height();
  read.levels.resize(static_cast<std::size_t>(width) * height);
  read.lightest.resize(read.levels.size());
  const double w = code.pixelMm.width();
  const double h = code.pixelMm.height();
  // Samples a quarter of a cell either side of its centre: clear of the
  // blurred edge to the neighbours at 2.4 scan pixels a cell and more.
  constexpr double kOffsets[] = {-0.25, 0, 0.25};
  // The map is taken at the cells' corners, a row of them at a time; over
  // one cell it is as good as affine.
  std::vector<QPointF> above(static_cast<std::size_t>(width) + 1);
  std::vector<QPointF> below(above.size());
  const auto corners = [&](int y, std::vector<QPointF>& row) {
    for (int x = 0; x <= width; ++x)
      row[static_cast<std::size_t>(x)] = toScan.map(QPointF(x * w, y * h));
  };
  corners(0, below);
  for (int y = 0; y < height; ++y) {
    if ((y & 63) == 0 && CancelToken::stopped(token)) {
      read.outcome = Outcome::cancelled();
      return read;
    }
    above.swap(below);
    corners(y + 1, below);
    std::uint8_t* out = read.levels.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const auto i = static_cast<std::size_t>(x);
      QPointF centre = (above[i] + above[i + 1] + below[i] + below[i + 1]) / 4;
      if (!lattice.empty()) centre += lattice.at(x + 0.5, y + 0.5);
      const QPointF across = (above[i + 1] - above[i] + below[i + 1] - below[i]) / 2;
      const QPointF down = (below[i] - above[i] + below[i + 1] - above[i + 1]) / 2;
      std::array<double, 9> samples{};
      std::size_t n = 0;
      for (const double dy : kOffsets)
        for (const double dx : kOffsets) {
          const QPointF at = centre + across * dx + down * dy;
          samples[n++] = grey.sample(at.x(), at.y());
        }
      std::nth_element(samples.begin(), samples.begin() + 4, samples.end());
      const auto level = static_cast<std::uint8_t>(std::lround(samples[4]));
      out[x] = level;
      read.lightest[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(std::lround(*std::max_element(samples.begin(), samples.end())));
      ++read.histogram[level];
    }
  }
  return read;
}

// The cells black under the threshold that best parts their levels, and
// those within a tenth of the way between the two kinds listed as
// uncertain; refused when too many are.
Outcome classifyCells(CellLevels& read, UnscanResult* result) {
  const int width = result->code.cells.width();
  const int height = result->code.cells.height();
  const double threshold = thresholdOf(read.histogram);
  read.threshold = threshold;
  double darkSum = 0;
  double lightSum = 0;
  std::int64_t dark = 0;
  for (int level = 0; level < 256; ++level) {
    const auto count = read.histogram[static_cast<std::size_t>(level)];
    if (level < threshold) {
      dark += count;
      darkSum += static_cast<double>(level) * count;
    } else {
      lightSum += static_cast<double>(level) * count;
    }
  }
  const std::int64_t cells = static_cast<std::int64_t>(width) * height;
  const double darkMean = dark ? darkSum / dark : 0;
  const double lightMean = cells > dark ? lightSum / (cells - dark) : 255;
  const double margin = 0.1 * (lightMean - darkMean);
  result->cells = BitPlane(width, height);
  std::vector<std::int64_t>& uncertain = result->code.description.uncertain;
  uncertain.clear();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = read.levels.data() + static_cast<std::size_t>(y) * width;
    std::uint64_t* row = result->cells.row(y);
    for (int x = 0; x < width; ++x) {
      if (in[x] < threshold) row[x / 64] |= std::uint64_t{1} << (x % 64);
      if (std::abs(in[x] - threshold) < margin)
        uncertain.push_back(static_cast<std::int64_t>(y) * width + x);
    }
  }
  result->uncertain = static_cast<std::int64_t>(uncertain.size());
  // A page with a digest is judged by it, however many cells read near
  // the threshold.
  if (!result->code.digest.isEmpty()) return Outcome::done();
  // The list goes into the description, whose values a reader takes up to
  // a bound: ten characters a cell at most.
  if (result->uncertain > kMostUncertainShare * cells ||
      result->uncertain * 10 > limits::kMaxQualifiedSetsText)
    return Outcome::unreadable(QStringLiteral("%1 of its %2 cells could not be told black or "
                                              "white; scan it again flat, in focus, at a higher "
                                              "resolution")
                                   .arg(result->uncertain)
                                   .arg(cells));
  // Undescribed shares have no place for the uncertain cells.
  if (!result->code.description.described()) uncertain.clear();
  return Outcome::done();
}

// Cells whose flips are tried against the page's digest, at most: every
// subset of them is one digest of the whole share.
constexpr int kMostCellsTried = 10;

// The black cells each block of this share holds where its layout fixes
// the count (0 where it does not): what the sharing wrote in every block.
int blockWeightOf(const ShareDescription& d, const CancelToken* token) {
  if (!d.described() || d.blockWidth <= 0 || d.blockHeight <= 0) return 0;
  StackCheckResult check;
  check.described = true;
  check.set = d;
  check.participants = {d.participant};
  const std::vector<int> weights = blackCellsPerBlock(check, token);
  return weights.size() == 1 ? weights.front() : 0;
}

void flip(BitPlane& cells, std::int64_t cell) {
  const auto x = static_cast<int>(cell % cells.width);
  const auto y = static_cast<int>(cell / cells.width);
  cells.row(y)[x / 64] ^= std::uint64_t{1} << (x % 64);
}

// In each block that does not hold `weight` black cells, the cells whose
// flips restore it: those read nearest the threshold on the side that has
// too many. Returns the cells flipped.
std::vector<std::int64_t> restoreBlockWeights(const CellLevels& read, int weight, int bw, int bh,
                                              BitPlane& cells) {
  std::vector<std::int64_t> flipped;
  const int width = cells.width;
  if (weight <= 0 || width % bw != 0 || cells.height % bh != 0) return flipped;
  std::vector<std::pair<int, std::int64_t>> black;
  std::vector<std::pair<int, std::int64_t>> white;
  for (int by = 0; by < cells.height; by += bh) {
    for (int bx = 0; bx < width; bx += bw) {
      black.clear();
      white.clear();
      for (int y = by; y < by + bh; ++y)
        for (int x = bx; x < bx + bw; ++x) {
          const std::int64_t cell = static_cast<std::int64_t>(y) * width + x;
          // Black cells are ranked by their lightest sample (the speck
          // that is no cell shows paper somewhere), white ones by level.
          const bool isBlack = cells.black(x, y);
          const auto c = static_cast<std::size_t>(cell);
          const int rank = isBlack ? 256 * read.lightest[c] + read.levels[c]
                                   : 256 * read.levels[c] + read.lightest[c];
          (isBlack ? black : white).emplace_back(rank, cell);
        }
      const auto count = static_cast<int>(black.size());
      if (count == weight) continue;
      // Too many black: the lightest of them; too few: the darkest white.
      auto& side = count > weight ? black : white;
      std::sort(side.begin(), side.end());
      if (count > weight) std::reverse(side.begin(), side.end());
      for (int i = 0; i < std::abs(count - weight) && i < static_cast<int>(side.size()); ++i)
        flipped.push_back(side[static_cast<std::size_t>(i)].second);
    }
  }
  for (const std::int64_t cell : flipped) flip(cells, cell);
  return flipped;
}

// Whether the cells read are the cells printed, by the page's digest: as
// read; else with each block's weight restored; else with some of the
// least certain cells flipped (every subset of the few least certain).
// On success the cells are the printed ones and none is uncertain.
bool verifyCells(const CellLevels& read, int weight, UnscanResult* result,
                 const CancelToken* token) {
  BitPlane& cells = result->cells;
  const QByteArray& digest = result->code.digest;
  if (cellsDigest(cells) == digest) return true;
  const ShareDescription& d = result->code.description;
  const std::vector<std::int64_t> restored =
      restoreBlockWeights(read, weight, d.blockWidth, d.blockHeight, cells);
  if (!restored.empty() && cellsDigest(cells) == digest) {
    result->corrected = static_cast<std::int64_t>(restored.size());
    return true;
  }
  // The least certain cells, the block's own corrections among them.
  std::vector<std::pair<double, std::int64_t>> doubtful;
  for (const std::int64_t cell : result->code.description.uncertain)
    doubtful.emplace_back(std::abs(read.levels[static_cast<std::size_t>(cell)] - read.threshold),
                          cell);
  for (const std::int64_t cell : restored)
    doubtful.emplace_back(std::abs(read.levels[static_cast<std::size_t>(cell)] - read.threshold),
                          cell);
  std::sort(doubtful.begin(), doubtful.end());
  doubtful.erase(std::unique(doubtful.begin(), doubtful.end(),
                             [](const auto& a, const auto& b) { return a.second == b.second; }),
                 doubtful.end());
  // Among many doubtful cells the few least certain are not where the
  // errors are more than anywhere else: not worth a thousand digests.
  if (doubtful.size() > 3 * static_cast<std::size_t>(kMostCellsTried)) return false;
  const int tried = std::min<int>(kMostCellsTried, static_cast<int>(doubtful.size()));
  // Gray code: one flip from each subset to the next.
  for (std::uint32_t step = 1; step < (1u << tried); ++step) {
    if ((step & 63) == 0 && CancelToken::stopped(token)) return false;
    const int bit = std::countr_zero(step);
    flip(cells, doubtful[static_cast<std::size_t>(bit)].second);
    if (cellsDigest(cells) == digest) {
      std::int64_t changed = 0;
      const std::uint32_t gray = step ^ (step >> 1);
      for (int i = 0; i < tried; ++i) changed += (gray >> i) & 1u;
      result->corrected = static_cast<std::int64_t>(restored.size()) + changed;
      return true;
    }
  }
  return false;
}

UnscanResult endedWith(UnscanResult result, Outcome outcome) {
  result.outcome = std::move(outcome);
  return result;
}

// The cells of the share the marks (in result->marks) frame, checked by
// the page's digest where the code carries one; `weight` is each
// block's count of black cells where the layout fixes it (else 0).
Outcome readCells(const Grey& grey, int weight, UnscanResult* result, const CancelToken* token) {
  QTransform toScan;
  if (Outcome mapped = mapPaper(result, &toScan); !mapped.ok()) return mapped;
  CellLevels read = sampleCells(grey, result->code, toScan, token);
  if (!read.outcome.ok()) return read.outcome;
  Outcome classified = classifyCells(read, result);
  if (result->code.digest.isEmpty()) return classified;
  bool verified = classified.ok() && verifyCells(read, weight, result, token);
  if (!verified && !CancelToken::stopped(token)) {
    // Read again where the share's own lattice of cells says they lie.
    const Lattice lattice = latticeOf(grey, result->code, toScan, result->pixelsPerCell, token);
    read = sampleCells(grey, result->code, toScan, token, lattice);
    if (!read.outcome.ok()) return read.outcome;
    classified = classifyCells(read, result);
    verified = classified.ok() && verifyCells(read, weight, result, token);
  }
  if (CancelToken::stopped(token)) return Outcome::cancelled();
  if (verified) {
    result->verified = true;
    result->code.description.uncertain.clear();
    result->uncertain = 0;
  }
  return classified;
}

}  // namespace

UnscanResult unscanPage(const QImage& scan, const CancelToken* token) {
  UnscanResult result;
  if (scan.isNull()) return refused(result, QStringLiteral("it is not a picture"));
  const QImage page = flattened(scan);
  Grey grey{page.width(), page.height(), page.constBits(), page.bytesPerLine()};
  const Levels levels = levelsOf(grey);
  if (levels.range() < 48)
    return refused(result, QStringLiteral("the scan shows no printed share: it has almost no "
                                          "contrast"));
  if (CancelToken::stopped(token)) return endedWith(result, Outcome::cancelled());

  const MarksResult marks = findMarks(grey, levels, scan);
  if (!marks.outcome.ok()) return endedWith(result, marks.outcome);
  if (CancelToken::stopped(token)) return endedWith(result, Outcome::cancelled());

  const CodeFound found = codeWithinMarks(grey, marks);
  if (!found.code) {
    // The marks' size gives the resolution, unless the file states a
    // coarser one (marks taken from noise give any size).
    const double stated = statedDpi(scan);
    const double dpi = stated > 0 && stated < 250 ? stated : marks.pixelsPerMm * 25.4;
    if (dpi < 250)
      return refused(result, QStringLiteral("the scan is too coarse to read (%1 dpi); scan at "
                                            "300 dpi or more")
                                 .arg(std::lround(dpi)));
    return refused(result, found.why);
  }
  result.code = *found.code;
  if (!result.code.description.inks.isEmpty())
    return refused(result, QStringLiteral("it is a colour share, which cannot be read back from "
                                          "paper"));
  // What the rest of the program would refuse in the share written from
  // this page is refused before anything is built from it.
  if (result.code.description.described()) {
    const Outcome described = checkDescribedShare(result.code.description, result.code.cells);
    if (!described.ok())
      return refused(result, QStringLiteral("its code is not a share's: ") + described.reason);
  }
  const QByteArray digest = result.code.digest;
  // The black cells each block holds, built once for every reading.
  const int weight = digest.isEmpty() ? 0 : blockWeightOf(result.code.description, token);
  // The page turned in the scan: its top left mark is where the code's
  // top left is turned to. A page with a digest is also tried the other
  // way round (a transparency laid face down, a page printed mirrored)
  // and turned otherwise: only the reading that gives the printed cells
  // is kept, so no page is ever read mirrored.
  struct Reading {
    int turns;
    bool mirrored;
  };
  std::vector<Reading> readings{{found.turns, false}};
  if (!digest.isEmpty()) {
    for (int turns = 0; turns < 4; ++turns) readings.push_back({turns, true});
    for (int turns = 0; turns < 4; ++turns)
      if (turns != found.turns) readings.push_back({turns, false});
  }
  UnscanResult first;
  for (std::size_t r = 0; r < readings.size(); ++r) {
    UnscanResult tried = result;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t at = (i + static_cast<std::size_t>(readings[r].turns)) % 4;
      // Mirrored: the page's left and right corners swap.
      const std::size_t mirrored[] = {1, 0, 3, 2};
      tried.marks[i] = marks.scanned[readings[r].mirrored ? mirrored[at] : at];
    }
    tried.mirrored = readings[r].mirrored;
    tried.outcome = readCells(grey, weight, &tried, token);
    if (tried.outcome.kind == Outcome::Kind::Cancelled) return endedWith(result, tried.outcome);
    if (r == 0) first = tried;
    if (!tried.outcome.ok()) continue;
    if (digest.isEmpty() || tried.verified) return tried;
  }
  if (!first.outcome.ok()) return first;
  return refused(first, QStringLiteral("its cells as read do not match the check its code "
                                       "carries: some were misread, or the code is not this "
                                       "page's; scan it again flat, in focus, at a higher "
                                       "resolution"));
}

UnscanResult unscanFile(const QString& fileName, const CancelToken* token) {
  UnscanResult result;
  // Only a regular file, as every input of the program: a FIFO would wait
  // for a writer for ever.
  QFile file;
  const PictureHeader header = openPicture(fileName, file);
  if (!header.ok()) return refused(result, header.outcome.reason);
  QImageReader reader(&file);
  // Reading takes the picture (up to 4 bytes a pixel) and its grey copy;
  // a JPEG decoder keeps besides, for a progressive picture, two bytes a
  // channel of every pixel, four channels in CMYK. Refused from the
  // header, before the decoder takes any of it.
  const bool jpeg = reader.format() == "jpeg" || reader.format() == "jpg";
  const double pixels = static_cast<double>(header.size.width()) * header.size.height();
  const double needed = pixels * (4 + 1 + (jpeg ? 8 : 0));
  const auto budget = static_cast<double>(limits::kDefaultMemoryBudget);
  if (needed > budget)
    return refused(
        result, QStringLiteral("at %1 x %2 pixels it would need %3 of memory to read; "
                               "the limit is %4")
                    .arg(header.size.width())
                    .arg(header.size.height())
                    .arg(limits::humanBytes(needed, budget), limits::humanBytes(budget, needed)));
  reader.setAutoTransform(true);
  reader.setAllocationLimit(static_cast<int>(budget / (1 << 20)));
  if (CancelToken::stopped(token)) return endedWith(result, Outcome::cancelled());
  const QImage scan = reader.read();
  if (scan.isNull())
    return refused(
        result, QStringLiteral("it could not be read as a picture: %1").arg(reader.errorString()));
  return unscanPage(scan, token);
}

Outcome writeUnscanned(const UnscanResult& share, ShareFormat format, QIODevice& out) {
  const BitPlane& plane = share.cells;
  BlackRows rows;
  rows.width = plane.width;
  rows.height = plane.height;
  rows.row = [&plane](std::int64_t y) { return plane.row(static_cast<int>(y)); };
  return writeDescribedRows(rows, format, share.code.description, out, {});
}

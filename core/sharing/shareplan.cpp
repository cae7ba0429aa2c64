// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sharing/shareplan.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "core/base/limits.h"
#include "core/scheme/basis.h"
#include "core/sharing/covers.h"
#include "core/sharing/secretpicture.h"
#include "core/sharing/sharerequest.h"

// The memory model. Every figure is what the code allocates, so the plan
// stays within a few MB of the measured peak (bench/README.md compares the
// two):
//  - building: the basis as built, a 64-bit mask per row and colour, plus
//    the reduction's index, union-find and tree arrays (4 bytes each per
//    black row);
//  - painting: the padded basis (two masks per sub-pixel), and per painting
//    thread a block of arranged masks, a draw per sub-pixel and each
//    participant's block bits;
//  - the secret: its decoded 32-bit picture, a converted copy and a byte
//    per pixel in painting order;
//  - the shares: one bit per share pixel for every participant, all held
//    until the last file is written;
//  - writing: one band of rows of the chosen format, plus libpng's buffers.
BlockShape squareBlock(std::uint32_t cells) {
  std::uint32_t height = 1;
  for (std::uint32_t h = 1; std::uint64_t{h} * h <= cells; ++h)
    if (cells % h == 0) height = h;
  return {height == 0 ? 0 : cells / height, height};
}

BlockShape expandedBlock(std::uint32_t m, bool forceSquare) {
  // Single precision, as the block of the original share files was found.
  const float s = std::sqrt(static_cast<float>(m));
  const auto up = static_cast<std::uint32_t>(std::ceil(s));
  const auto down = static_cast<std::uint32_t>(std::floor(s));
  if (forceSquare) return {up, up};
  BlockShape block{up, down};
  if (std::uint64_t{block.width} * block.height < m) block.height = down + 1;
  return block;
}

CoverRows coverRows(std::uint32_t m, std::uint32_t covers, std::int64_t num, std::int64_t den,
                    const std::function<std::uint32_t(std::uint32_t rows)>& cellsOf) {
  CoverRows best;
  if (covers == 0 || num <= 0 || den <= 0 || m == 0) return best;
  if (den - num * static_cast<std::int64_t>(covers) <= 0) {
    best.outcome = Outcome::refused(
        QStringLiteral("A cover contrast of %1/%2 cannot be had with %3 covers: each cover row "
                       "is one of at least %3, so the contrast stays under 1/%3.")
            .arg(num)
            .arg(den)
            .arg(covers));
    return best;
  }
  // Every pair within the limit: the covers show rows / cells >= num /
  // den, and the secret keeps copies x m / cells of the scheme's contrast
  // (cells: the block, padding included); the most of that wins, then the
  // smaller block.
  std::int64_t bestCells = 0;
  for (std::int64_t copies = 1; copies * m + covers <= kMaxCoverExpansion; ++copies) {
    for (std::int64_t rows = 1; copies * m + rows * covers <= kMaxCoverExpansion; ++rows) {
      const auto used = static_cast<std::uint32_t>(copies * m + rows * covers);
      const std::int64_t cells = cellsOf ? cellsOf(used) : used;
      if (rows * den < num * cells) continue;
      // copies m / cells > best.copies m / bestCells, without division.
      const std::int64_t ours = copies * bestCells;
      const std::int64_t theirs = static_cast<std::int64_t>(best.copies) * cells;
      if (bestCells == 0 || ours > theirs || (ours == theirs && cells < bestCells)) {
        best.copies = static_cast<std::uint32_t>(copies);
        best.rows = static_cast<std::uint32_t>(rows);
        bestCells = cells;
      }
      break;  // more rows only cost the secret contrast
    }
  }
  if (bestCells == 0) {
    best = CoverRows{};
    best.outcome = Outcome::refused(
        QStringLiteral("A cover contrast of %1/%2 would need more than %3 sub-pixels per secret "
                       "pixel.")
            .arg(num)
            .arg(den)
            .arg(kMaxCoverExpansion));
  }
  return best;
}

ShareLayout defaultLayout(ShareFormat format) {
  return format == ShareFormat::Bmp24 ? ShareLayout::Expanded : ShareLayout::Square;
}

namespace {

// The refusal of a request whose memory is over the budget, naming the
// picture as it is read (a picture fitted to a smaller size is named so,
// since reading it is what costs).
Outcome overMemory(const PlanInput& input, const SharePlan& p, double memory) {
  const QString budget = limits::humanBytes(static_cast<double>(input.memoryBudget), memory);
  if (!input.secretSize.isValid())
    return Outcome::refused(QStringLiteral("This scheme would need %1 of memory; the limit is %2.")
                                .arg(limits::humanBytes(memory, input.memoryBudget), budget));
  const QSize read = input.readSize.isValid() ? input.readSize : input.secretSize;
  const QString picture =
      read == input.secretSize
          ? QStringLiteral("this %1 x %2 picture").arg(read.width()).arg(read.height())
          : QStringLiteral("this %1 x %2 picture (fitted to %3 x %4)")
                .arg(read.width())
                .arg(read.height())
                .arg(input.secretSize.width())
                .arg(input.secretSize.height());
  return Outcome::refused(
      QStringLiteral("Sharing %1 among %2 participants would need %3 of memory (each share %4 "
                     "x %5 pixels); the limit is %6.")
          .arg(picture)
          .arg(input.participants)
          .arg(limits::humanBytes(memory, input.memoryBudget))
          .arg(p.shareWidth)
          .arg(p.shareHeight)
          .arg(budget));
}

// The block a secret pixel becomes in the input's layout; fills the plan's
// block figures.
BlockShape planBlock(const PlanInput& input, SharePlan& p) {
  BlockShape block{1, 1};
  if (input.layout == ShareLayout::Square) {
    p.blockCells = input.blockCells == 0 ? p.expansion : std::min(input.blockCells, p.expansion);
    block = squareBlock(p.blockCells);
  } else if (input.layout != ShareLayout::SizeInvariant) {
    block = expandedBlock(p.expansion, input.forceSquare);
  }
  p.blockWidth = block.width;
  p.blockHeight = block.height;
  if (input.layout != ShareLayout::Square) p.blockCells = block.width * block.height;
  return block;
}

}  // namespace

SharePlan planFigures(const PlanInput& input) {
  SharePlan p;
  p.participants = input.participants;
  p.builtExpansion = input.builtRows;
  p.expansion = input.expansion;
  p.memoryBudget = input.memoryBudget;
  p.format = input.format;
  p.layout = input.layout;
  if (p.expansion == 0) {
    p.outcome = Outcome::refused(QStringLiteral(
        "This scheme leaves no sub-pixel that tells black from white, so there is nothing to "
        "draw."));
    return p;
  }
  if (input.layout == ShareLayout::Square && input.blockCells > p.expansion) {
    p.outcome = Outcome::refused(
        QStringLiteral("A block of %1 cells is more than the %2 sub-pixels this scheme has; use 1 "
                       "to %2.")
            .arg(input.blockCells)
            .arg(p.expansion));
    return p;
  }
  const bool invariant = input.layout == ShareLayout::SizeInvariant;
  const BlockShape block = planBlock(input, p);
  const double cells = static_cast<double>(block.width) * block.height;
  // Rows of the basis the painter holds: the padded block, or every row
  // when a square block draws some of them (plus a copy to draw from).
  const double rows = std::max(cells, static_cast<double>(p.expansion));
  const double n = input.participants;
  const double buildBytes = static_cast<double>(input.builtRows) * (16.0 + 12.0);
  const double paintBytes =
      invariant ? 0.0
                : 16.0 * rows + 2.0 * (12.0 * cells + std::ceil(cells / 64.0) * 8.0 * n +
                                       (rows > cells ? 8.0 * rows : 0.0));
  double memory = std::max(buildBytes, paintBytes);
  if (input.secretSize.isValid()) {
    const QSize secretSize = input.secretSize;
    p.secretSize = secretSize;
    p.shareWidth = std::int64_t{block.width} * secretSize.width();
    p.shareHeight = std::int64_t{block.height} * secretSize.height();
    const double canvasBytes = std::ceil(static_cast<double>(p.shareWidth) / 64.0) * 8.0 *
                               static_cast<double>(p.shareHeight);
    const double secretPixels = static_cast<double>(secretSize.width()) * secretSize.height();
    // A picture fitted to a smaller size is decoded whole first, and kept
    // twice while it is scaled (32-bit, and premultiplied).
    const QSize read = input.readSize.isValid() ? input.readSize : secretSize;
    const double readPixels =
        read == secretSize ? 0.0 : 8.0 * static_cast<double>(read.width()) * read.height();
    const bool colour = input.inks > 1;
    memory = std::max(
        buildBytes, paintBytes + input.memoryExtra + readPixels + 9.0 * secretPixels * input.inks +
                        canvasBytes * n * input.inks +
                        static_cast<double>(shareWriterBytes(input.format, p.shareWidth, colour)));
    const bool tooLarge = p.shareWidth > std::numeric_limits<int>::max() ||
                          p.shareHeight > std::numeric_limits<int>::max();
    const double fileBytes =
        static_cast<double>(p.shareHeight) *
        static_cast<double>(shareFileBytes(input.format, p.shareWidth, 1, colour));
    p.shareFileBytes = tooLarge ? std::numeric_limits<std::int64_t>::max()
                                : shareFileBytes(input.format, p.shareWidth, p.shareHeight, colour);
    const bool bmpTooLarge = input.format != ShareFormat::Png && fileBytes > 4294967295.0;
    if ((tooLarge || bmpTooLarge) && memory <= static_cast<double>(input.memoryBudget)) {
      p.outcome = Outcome::refused(
          QStringLiteral("Each share would be %1 x %2 pixels, more than a %3 file can hold.")
              .arg(p.shareWidth)
              .arg(p.shareHeight)
              .arg(input.format == ShareFormat::Png ? QStringLiteral("PNG")
                                                    : QStringLiteral("BMP")));
    }
  }
  p.memoryBytes = static_cast<std::int64_t>(std::min(memory, 9.0e18));
  if (memory > static_cast<double>(input.memoryBudget)) p.memoryFits = false;
  if (p.withinBudget() && memory > static_cast<double>(input.memoryBudget))
    p.outcome = overMemory(input, p, memory);
  return p;
}

namespace {

// The widest secret in the same proportions whose request fits, added to
// a refusal over the memory budget as its suggestion.
void suggestFittingSize(const PlanInput& input, SharePlan& p) {
  const QSize secretSize = input.secretSize;
  auto fits = [&](int width) {
    PlanInput smaller = input;
    smaller.secretSize = fittedSize(secretSize, QSize(width, secretSize.height()));
    return planFigures(smaller).withinBudget();
  };
  int low = 0;
  int high = secretSize.width();
  while (low < high) {
    const int middle = low + (high - low + 1) / 2;
    if (fits(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  if (low > 0) {
    const QSize fitting = fittedSize(secretSize, QSize(low, secretSize.height()));
    p.outcome.suggestion.size = fitting;
    p.outcome.reason +=
        QStringLiteral(" At most %1 x %2 pixels fit.").arg(fitting.width()).arg(fitting.height());
  }
}

// Covers' rows add to white and black alike: every cover sub-pixel is
// black in the stack of any two or more shares.
void planCovers(const Basis& basis, const ShareRequest& request, const CoverRows& shape,
                SharePlan& p) {
  const auto covers = static_cast<std::uint32_t>(request.covers.size());
  const double m = static_cast<double>(shape.copies) * basis.expansion();
  const double coverRowCount = static_cast<double>(shape.rows) * covers;
  const double all = m + coverRowCount;
  p.whiteStacksBlack = (basis.whiteStacksBlack * m + coverRowCount) / all;
  p.blackStacksBlack = (basis.blackStacksBlack * m + coverRowCount) / all;
  p.relativeContrast = basis.contrast * m / all;
  p.covers = covers;
  p.coverCopies = shape.copies;
  p.coverRows = shape.rows;
  const std::uint32_t cells = std::max(1u, p.blockWidth * p.blockHeight);
  const std::uint32_t padding = cells > p.expansion ? cells - p.expansion : 0;
  p.coverContrast = static_cast<double>(shape.rows) / cells;
  for (auto it = request.covers.begin(); it != request.covers.end(); ++it) {
    const int participant = it.key();
    std::uint32_t weight = 0;
    if (participant >= 1 && participant <= static_cast<int>(basis.participants))
      for (std::uint64_t row : basis.white) weight += (row >> (participant - 1)) & 1u;
    p.coverBlack.emplace_back(participant,
                              padding + shape.copies * weight + shape.rows * (covers - 1));
  }
}

// What the stack shows as written: the contrast and darkness padding
// dilutes, and whether a patch of it is legible against the spread of a
// block's darkness.
void planLegibility(const ShareRequest& request, SharePlan& p) {
  p.writtenContrast = p.relativeContrast;
  p.whiteDarkness = p.whiteStacksBlack;
  p.blackDarkness = p.blackStacksBlack;
  const std::uint32_t cells = p.blockWidth * p.blockHeight;
  if (request.layout == ShareLayout::Expanded && cells > p.expansion && p.expansion > 0) {
    p.padding = cells - p.expansion;
    p.writtenContrast = p.relativeContrast * p.expansion / cells;
    p.whiteDarkness = (p.padding + p.whiteStacksBlack * p.expansion) / cells;
    p.blackDarkness = (p.padding + p.blackStacksBlack * p.expansion) / cells;
  }
  // A block that takes b of the m rows without replacement: its darkness
  // is hypergeometric, with variance q(1 - q)(m - b) / (b(m - 1)) for a
  // share q of black rows. A single pixel (b = 1) is q(1 - q).
  const auto spread = [&](double q) {
    double variance = q * (1 - q);
    if (request.layout == ShareLayout::Square && p.expansion > 1)
      variance *= static_cast<double>(p.expansion - p.blockCells) /
                  (static_cast<double>(p.blockCells) * (p.expansion - 1));
    else if (request.layout == ShareLayout::Expanded)
      variance = 0;
    return std::sqrt(std::max(0.0, variance));
  };
  p.darknessSpread = std::max(spread(p.whiteStacksBlack), spread(p.blackStacksBlack));
  p.legible = p.writtenContrast >= kLegibleContrast &&
              p.writtenContrast >= 3.0 * p.darknessSpread / kLegiblePatch;
}

}  // namespace

SharePlan planSharing(const Basis& basis, const ShareRequest& request, QSize readSize) {
  const QSize secretSize =
      readSize.isValid() ? fittedSize(readSize, request.conversion.maxSize) : readSize;
  PlanInput input;
  input.readSize = readSize;
  input.layout = request.layout;
  input.blockCells = request.blockCells;
  input.participants = basis.participants;
  input.forceSquare = request.forceSquare;
  input.secretSize = secretSize;
  input.format = request.format;
  input.inks = request.conversion.colour ? kInks : 1;
  input.memoryBudget = request.memoryBudget;
  input.builtRows = basis.direct() ? 0 : basis.builtRows;
  const auto covers = static_cast<std::uint32_t>(request.covers.size());
  const CoverRows shape = coverShape(request, basis);
  input.expansion = covers > 0 && !basis.direct()
                        ? shape.copies * basis.expansion() + shape.rows * covers
                        : basis.expansion();
  // A cover mask per pixel, and one cover at a time decoded and converted
  // as the secret is.
  if (covers > 0 && secretSize.isValid())
    input.memoryExtra = 17.0 * secretSize.width() * secretSize.height();
  SharePlan p = planFigures(input);
  if (!p.withinBudget() && secretSize.isValid() && p.memoryBytes > request.memoryBudget)
    suggestFittingSize(input, p);
  if (basis.direct()) p.expansion = p.builtExpansion = 0;
  p.whiteStacksBlack = basis.whiteStacksBlack;
  p.blackStacksBlack = basis.blackStacksBlack;
  p.relativeContrast = basis.contrast;
  if (covers > 0 && p.expansion > 0) planCovers(basis, request, shape, p);
  if (Outcome refusal = coverRefusal(request, basis); !refusal.ok()) p.outcome = std::move(refusal);

  planLegibility(request, p);
  return p;
}

SharePlan planWithoutBasis(const Outcome& built, const ShareRequest& request,
                           std::uint32_t participants) {
  SharePlan refused;
  refused.layout = request.layout;
  refused.participants = participants;
  refused.memoryBudget = request.memoryBudget;
  refused.outcome = built;
  if (refused.cancelled()) refused.outcome.reason = QStringLiteral("Cancelled.");
  return refused;
}

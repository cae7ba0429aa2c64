// SPDX-License-Identifier: GPL-3.0-or-later
// SharePlan: what a sharing request will take, worked out before any heavy
// work, and the memory model behind it.
#ifndef TESSELLON_CORE_SHARING_SHAREPLAN_H
#define TESSELLON_CORE_SHARING_SHAREPLAN_H

#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/base/outcome.h"
#include "core/base/shareformat.h"
#include "core/sharing/sharewriter.h"

// The block of exactly `cells` cells closest to square, wider than high:
// 3 -> 3 x 1, 8 -> 4 x 2, 9 -> 3 x 3.
struct BlockShape {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
BlockShape squareBlock(std::uint32_t cells);
// The expanded layout's block for m sub-pixels: ceil(sqrt m) wide and just
// high enough (w x h >= m, the rest padded black), or ceil(sqrt m) square.
// 3 -> 2 x 2, 5 -> 3 x 2, 10 -> 4 x 3.
BlockShape expandedBlock(std::uint32_t m, bool forceSquare);

// The layout new shares get when the user does not choose one: square
// blocks where a file can say its pixels are not square (PNG, 1-bit BMP);
// the 24-bit BMP keeps the expanded layout its readers expect.
ShareLayout defaultLayout(ShareFormat format);

struct SharePlan {
  ShareLayout layout = ShareLayout::Expanded;
  std::uint32_t participants = 0;
  std::uint32_t builtExpansion = 0;  // rows of the basis as built
  std::uint32_t expansion = 0;       // m: rows left after removing common rows
  std::uint32_t blockWidth = 0;
  std::uint32_t blockHeight = 0;
  // Square layout: the basis rows a block takes (b); blockWidth x
  // blockHeight == blockCells. Otherwise the cells of the block.
  std::uint32_t blockCells = 0;
  QSize secretSize;  // as shared (after fitting); invalid when no secret was given
  std::int64_t shareWidth = 0;
  std::int64_t shareHeight = 0;
  ShareFormat format = ShareFormat::Bmp24;
  std::int64_t shareFileBytes = 0;  // one share as written in `format`
  std::int64_t memoryBytes = 0;     // peak working memory of writeShares
  // The least difference, over the scheme's qualified groups, between the
  // black sub-pixels a group stacks for a black and for a white pixel,
  // relative to the pixel expansion (padding not counted).
  double relativeContrast = 0;
  // For the least favoured qualified group: the chance that a sub-pixel (or
  // a size-invariant pixel) stacks black for a white and for a black secret
  // pixel. Their difference is the relative contrast.
  double whiteStacksBlack = 0;
  double blackStacksBlack = 0;
  // The contrast of the shares as written: a block of w x h cells holds m
  // sub-pixels and w x h - m padding cells black on every share, which
  // dilute it to relativeContrast x m / (w x h). The same as
  // relativeContrast without padding and for size-invariant shares.
  double writtenContrast = 0;
  std::uint32_t padding = 0;
  // How dark a block of the least favoured qualified group's stack is on
  // average (the share of its cells that are black) for a white and for a
  // black secret pixel, and the standard deviation of that darkness (the
  // larger of the two): blocks that take fewer rows than the basis has, or
  // a single pixel, are dark only on average.
  double whiteDarkness = 0;
  double blackDarkness = 0;
  double darknessSpread = 0;
  // Whether an eye that averages patches of kLegiblePatch x kLegiblePatch
  // secret pixels sees the contrast above three standard deviations of
  // such a patch, and the contrast is at least kLegibleContrast.
  bool legible = true;
  // Cover pictures: how many participants have one (each adds a sub-pixel
  // to every block), and, per covered participant (from 1), the black
  // cells of its block over a white cover pixel; over a black one there
  // are coverRows more. The cover's contrast is coverRows / (w x h).
  std::uint32_t covers = 0;
  std::vector<std::pair<int, std::uint32_t>> coverBlack;
  double coverContrast = 0;
  // The basis taken this many times, and this many rows per cover (see
  // CoverRows); over a black cover pixel a block has coverRows more black.
  std::uint32_t coverCopies = 1;
  std::uint32_t coverRows = 1;
  std::int64_t memoryBudget = 0;
  // Refused when the request cannot be carried out, for whatever reason
  // (nothing to draw, more than a file can hold, over the memory budget),
  // with the largest size of the secret that fits, in its proportions, as
  // the suggestion, or shares the size of the secret where those would do.
  // Cancelled when building the basis was stopped. memoryFits is false
  // only for the memory budget.
  Outcome outcome;
  bool memoryFits = true;
  bool withinBudget() const { return outcome.ok(); }
  bool cancelled() const { return outcome.kind == Outcome::Kind::Cancelled; }
};

inline constexpr int kLegiblePatch = 8;
// The least difference in darkness between a stack's black and white
// pixels that still reads on paper: black ink reflects a few per cent of
// the light, so blocks that differ by less look alike however exact
// their counts (8 of 8 in expanded blocks differs by 1/128).
inline constexpr double kLegibleContrast = 0.02;

// How covers are drawn: the basis taken `copies` times and `rows` cover
// rows per covered participant, so that each cover shows at a contrast of
// rows / (copies x m + rows x covers) and the secret at the scheme's
// contrast times copies x m / (copies x m + rows x covers). One of each
// unless a cover contrast is asked for.
struct CoverRows {
  std::uint32_t copies = 1;
  std::uint32_t rows = 1;
  Outcome outcome;  // Refused when the contrast asked for cannot be had
};
inline constexpr std::uint32_t kMaxCoverExpansion = 1024;
// The copies and rows that give every cover at least num / den (exactly,
// in integers) while the secret keeps the most contrast, within
// kMaxCoverExpansion sub-pixels. `m` is the basis's rows; `cellsOf` gives
// the block that holds so many rows (padding included; none: the rows).
CoverRows coverRows(std::uint32_t m, std::uint32_t covers, std::int64_t num, std::int64_t den,
                    const std::function<std::uint32_t(std::uint32_t rows)>& cellsOf = {});

struct PlanInput {
  ShareLayout layout = ShareLayout::Expanded;
  std::uint32_t participants = 0;
  std::uint32_t builtRows = 0;
  std::uint32_t expansion = 0;
  std::uint32_t blockCells = 0;  // square layout: rows per block, 0 for all
  bool forceSquare = false;
  QSize secretSize;  // as shared
  QSize readSize;    // as read, before fitting (invalid: the same)
  ShareFormat format = ShareFormat::Bmp24;
  std::int64_t memoryBudget = 0;
  double memoryExtra = 0;  // bytes the job needs besides (cover pictures)
  int inks = 1;            // 3 for a colour secret: a share per ink painted
};

// The plan for `input`: block, share and file sizes, peak memory, and a
// refusal with its reason when the request cannot be done within the
// budget or the format.
SharePlan planFigures(const PlanInput& input);

struct Basis;
struct ShareRequest;

// What sharing a secret of `readSize` (as read, before fitting; invalid
// when there is no secret yet) with `basis` would take: sizes, memory,
// contrast, and a refusal with the largest size that fits when over the
// budget. Pure and cheap.
SharePlan planSharing(const Basis& basis, const ShareRequest& request, QSize readSize);

// The plan of a request whose basis did not come (`built` refused it, or
// was stopped): not within budget, with the reason.
SharePlan planWithoutBasis(const Outcome& built, const ShareRequest& request,
                           std::uint32_t participants);

#endif  // TESSELLON_CORE_SHARING_SHAREPLAN_H

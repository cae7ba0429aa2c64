// SPDX-License-Identifier: GPL-3.0-or-later
// Share file formats and their streamed writers.
//
// A share is black and white only, so it is written straight from its bit
// plane a row at a time, never as a full 24- or 32-bit picture in memory:
//   Bmp24  24-bit BMP, "ShareN.bmp" (the default, what every viewer opens)
//   Bmp1   1-bit BMP with a black/white palette, "ShareN.bmp"
//   Png    1-bit greyscale PNG, "ShareN.png", with the share's description
//          as text chunks
#ifndef TESSELLON_CORE_SHARING_SHAREWRITER_H
#define TESSELLON_CORE_SHARING_SHAREWRITER_H

#include <QIODevice>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/base/outcome.h"
#include "core/base/shareformat.h"

class ShareCanvas;
struct ShareDescription;

// What a person reads in a list: "BMP, 24-bit (default)" and so on.
QString shareFormatLabel(ShareFormat format);

// The size of one share file of width x height pixels: exact for BMP, an
// upper bound for PNG (share pixels are noise, which does not compress).
// A colour share's PNG takes 4 bits a cell.
std::int64_t shareFileBytes(ShareFormat format, std::int64_t width, std::int64_t height,
                            bool colour = false);
// Working memory of one writer for rows of `width` pixels.
std::int64_t shareWriterBytes(ShareFormat format, std::int64_t width, bool colour = false);

// A black-and-white picture handed out a row at a time, in any order:
// row(y) is row y's black cells, 64 a word (cell x is bit x % 64 of word
// x / 64), valid until the next call.
struct BlackRows {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::function<const std::uint64_t*(std::int64_t y)> row;
};

// How a PNG's pixels are stored. Shares are noise, which deflate cannot
// shrink: Stored writes them fastest. A zoomed picture repeats every pixel
// across and every row down: Deflated (a fast level, each row against the
// one above) makes it about as small as the shares it came from.
enum class PngPacking { Stored, Deflated };

// Writes `rows` to `out` in `format`, without a description, its density
// `dotsPerMeter` (none where 0). Otherwise as writeShareFile.
Outcome writeBlackRows(const BlackRows& rows, ShareFormat format, QSize dotsPerMeter,
                       QIODevice& out, const std::function<bool(std::int64_t rows)>& stillGoing,
                       PngPacking packing = PngPacking::Stored);

// Writes the cells of three ink planes (cyan, magenta, yellow) to `out`
// as their colours: 24-bit BMP, or PNG with the eight ink colours'
// palette; without a description. Otherwise as writeBlackRows.
Outcome writeInkRows(const std::array<BlackRows, 3>& inks, ShareFormat format, QSize dotsPerMeter,
                     QIODevice& out, const std::function<bool(std::int64_t rows)>& stillGoing,
                     PngPacking packing = PngPacking::Stored);

// Writes `canvas` to `out` in `format`, with `description`'s text chunks
// where the format has room for them (PNG). After every band of rows it
// calls `stillGoing` with the rows written so far and stops, Cancelled,
// when that says no. On a write failure WriteFailed with the device's
// reason.
Outcome writeShareFile(const ShareCanvas& canvas, ShareFormat format,
                       const ShareDescription& description, QIODevice& out,
                       const std::function<bool(std::int64_t rows)>& stillGoing);

// The same from rows handed out as writeBlackRows takes them.
Outcome writeDescribedRows(const BlackRows& rows, ShareFormat format,
                           const ShareDescription& description, QIODevice& out,
                           const std::function<bool(std::int64_t rows)>& stillGoing);

// A colour share: `canvases` holds its cyan, magenta and yellow cells,
// each cell written as the colour of its inks (24-bit BMP, or PNG with a
// palette of the eight ink colours and the description). Refused for the
// 1-bit BMP. Otherwise as writeShareFile.
Outcome writeInkShareFile(const std::array<const ShareCanvas*, 3>& canvases, ShareFormat format,
                          const ShareDescription& description, QIODevice& out,
                          const std::function<bool(std::int64_t rows)>& stillGoing);

#endif  // TESSELLON_CORE_SHARING_SHAREWRITER_H

// SPDX-License-Identifier: GPL-3.0-or-later
// Share pictures read for the way back (stacking, recovering): one bit a
// cell, read row by row straight from the file.
//
// A share is black and white, so a 32-bit picture of it spends 32 bits on
// what one bit says. PNG (every bit depth and colour type) is read with
// libpng and BMP (1, 24 and 32 bits, either row order) by its rows; other
// formats, interlaced PNG of more than one bit and pictures whose cells
// are not all pure black or white go through the toolkit's reader, and
// those that are not black and white come back whole, as 32-bit pictures,
// for the byte-wise path.
#ifndef TESSELLON_CORE_FILES_PLANEREADER_H
#define TESSELLON_CORE_FILES_PLANEREADER_H

#include <QImage>
#include <QMap>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/canceltoken.h"
#include "core/base/outcome.h"
#include "core/files/picturefile.h"

// Black cells, 64 a word: cell x of row y is bit x % 64 of word x / 64 of
// that row. Bits past the width are clear.
struct BitPlane {
  int width = 0;
  int height = 0;
  std::size_t wordsPerRow = 0;
  std::vector<std::uint64_t> bits;

  BitPlane() = default;
  BitPlane(int width, int height);
  // This size, all white, in the words the plane already holds where they
  // are enough (a plane read over one let go of, without asking the system
  // for fresh pages).
  void reset(int width, int height);
  std::uint64_t* row(int y) { return bits.data() + static_cast<std::size_t>(y) * wordsPerRow; }
  const std::uint64_t* row(int y) const {
    return bits.data() + static_cast<std::size_t>(y) * wordsPerRow;
  }
  bool black(int x, int y) const { return (row(y)[x / 64] >> (x % 64)) & 1u; }
  bool empty() const { return bits.empty(); }
  // Bytes a plane of this size takes.
  static double bytesFor(QSize size) {
    return 8.0 * ((size.width() + 63) / 64) * static_cast<double>(size.height());
  }
};

struct [[nodiscard]] PlaneReadResult {
  BitPlane plane;               // empty unless the picture is black and white
  QImage picture;               // Format_ARGB32 when it is not, else null
  QMap<QString, QString> text;  // the description's text chunks (PNG)
  // A pixel's width and height as meant to be seen: the description's
  // (square blocks are stored stretched), else as the density declares.
  QSizeF pixelAspect{1, 1};
  // Pixels per metre across and down as the toolkit would report them for
  // the decoded picture (a new picture's when the file says nothing).
  QSize dotsPerMeter;
  Outcome outcome;  // Unreadable with the bare cause, or Cancelled
  // Read for its inks (a colour share): its cyan, magenta and yellow cells,
  // a plane each, when every cell is one of the eight ink colours and not
  // all are black and white; `plane` and `picture` are then empty.
  std::array<BitPlane, 3> inks;

  bool inked() const { return outcome.ok() && !inks[0].empty(); }
  bool blackAndWhite() const { return outcome.ok() && picture.isNull() && inks[0].empty(); }
};

// Whether a read gives the inks of a colour share as planes, or leaves a
// picture that is not black and white whole.
enum class InkPlanes { No, Yes };

// `plane` as a 1-bit picture whose colour table is black, then white.
QImage monoPictureOf(const BitPlane& plane);

// The density the toolkit gives a picture made in memory.
QSize newPictureDotsPerMeter();

// The density of a stack whose first share has `density` and pixels of
// `aspect`, enlarged `zoom` times: the share's own at zoom 1, a new
// picture's once enlarged, and in either case stretched by the aspect
// where the density alone does not say it, so that the stack of square
// blocks opens square.
QSize stackDotsPerMeter(QSize density, QSizeF aspect, int zoom);

// A picture file opened and its header read, kept open so that a job's
// checks and its reading of the cells take one opening, and the cells
// come from the very file the checks were made on (a file replaced in
// between is not read in its place). Copies share the open file; it is
// closed with the last of them.
struct OpenedPicture {
  QString fileName;
  std::shared_ptr<QFile> file;  // null when the header could not be read
  PictureHeader header;
};
OpenedPicture openForReading(const QString& fileName);
std::vector<OpenedPicture> openForReading(const QStringList& files);

// `fileName` read in one opening: header, description and cells. The
// token is asked every 64 rows. The plane is made in `storage` where it
// is large enough.
PlaneReadResult readPlane(const QString& fileName, const CancelToken* token = nullptr,
                    std::vector<std::uint64_t> storage = {}, InkPlanes inks = InkPlanes::No);
// The same from a picture already opened (its cells read from the start
// of the file again, so a picture may be read more than once).
PlaneReadResult readPlane(const OpenedPicture& picture, const CancelToken* token = nullptr,
                    std::vector<std::uint64_t> storage = {}, InkPlanes inks = InkPlanes::No);

// Reads `pictures` a file a thread, two at a time (one where there is one
// core), and hands each read to `take` on the calling thread in their
// order, once both of a pair are read; no more than two reads wait at a
// time. Stops when `take` answers false. Every read asks `token`.
void readPlanesInOrder(const std::vector<OpenedPicture>& pictures, const CancelToken* token,
                       const std::function<bool(int index, PlaneReadResult& read)>& take,
                       InkPlanes inks = InkPlanes::No);

#endif  // TESSELLON_CORE_FILES_PLANEREADER_H

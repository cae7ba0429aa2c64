// SPDX-License-Identifier: GPL-3.0-or-later
// Reading pictures from outside: only regular files, within the memory
// budget, and with a reason a person understands when it cannot be done.
//
// Every picture the core reads (secrets, shares to stack) goes through
// here. A file is opened without blocking and refused unless it is a
// regular file, so a FIFO or a device never hangs the program; a BMP whose
// file ends before its declared pixel data is refused instead of being
// filled with black; and the picture library's own size limit is raised to
// the core's memory budget, since shares are larger than its default.
#ifndef TESSELLON_CORE_FILES_PICTUREFILE_H
#define TESSELLON_CORE_FILES_PICTUREFILE_H

#include <QFile>
#include <QImage>
#include <QMap>
#include <QSize>
#include <QSizeF>
#include <QString>

#include "core/base/outcome.h"

// What a picture file's header says, or why it cannot be read.
struct PictureHeader {
  QSize size;                   // valid when readable
  QMap<QString, QString> text;  // text chunks (PNG), read from the header
  // A pixel's width and height, the smaller 1, as a BMP's densities say
  // (1 x 1 for other formats and for square pixels).
  QSizeF pixelAspect{1, 1};
  // Unreadable when it cannot be read, with the bare cause as the reason,
  // e.g. "it does not exist", "permission denied", "it is not a regular
  // file", "it is not a picture", "the file is truncated: it ends before
  // its pixel data".
  Outcome outcome;
  bool ok() const { return outcome.ok(); }
};

// The header of `fileName`, without decoding the pixels (formats that do
// not tell their size up front are decoded to learn it).
PictureHeader readPictureHeader(const QString& fileName);

// readPictureHeader that leaves `file` open at its start when the picture
// can be read, so that its pixels are read in the same opening.
PictureHeader openPicture(const QString& fileName, QFile& file);

// The picture in `fileName`, or a null picture and Unreadable with the
// bare cause when it cannot be read.
struct [[nodiscard]] PictureReadResult {
  QImage picture;
  Outcome outcome;
};
PictureReadResult readPicture(const QString& fileName);

#endif  // TESSELLON_CORE_FILES_PICTUREFILE_H

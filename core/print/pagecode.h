// SPDX-License-Identifier: GPL-3.0-or-later
// PageCode: what a printed share page says of its share in a form a
// machine reads back from a scan: the share's description, its size in
// cells, a cell's size on paper, and a digest of the cells as printed, so
// that a page read back is known to hold every cell as printed, or known
// not to.
//
// The page carries it as a QR code beside the share: a first word naming
// the format, then "KEY:VALUE" words in capitals (the description's own
// values, upper-cased).
#ifndef TESSELLON_CORE_PRINT_PAGECODE_H
#define TESSELLON_CORE_PRINT_PAGECODE_H

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <optional>

#include "core/base/outcome.h"
#include "core/files/planereader.h"
#include "core/files/sharedescription.h"

struct PageCode {
  // The share's own description (with its dot size, which sets its
  // file's density); undescribed for a share that had none.
  ShareDescription description;
  QSize cells;     // the share's size in cells
  QSizeF pixelMm;  // one cell as printed, width and height
  // cellsDigest() of the share as printed; empty on pages printed before
  // pages carried one, which read back unverified.
  QByteArray digest;
};

// The bytes of a cells' digest: 128 bits, which no reading error and no
// page's cells pasted under another page's code matches by chance.
inline constexpr int kCellsDigestBytes = 16;

// BLAKE2b (unkeyed, 128 bits) of the cells' size and their rows, eight
// cells a byte, the first in the lowest bit, black 1: the same for a share
// read from its file and for one read back from paper.
QByteArray cellsDigest(const BitPlane& cells);
// The same of a black-and-white picture (black where its grey is under
// half).
QByteArray cellsDigest(const QImage& picture);

// The code's text: ASCII capitals, digits and $%*+-./: and spaces; about
// 145 characters for a k-of-n share, the digest's 32 among them.
QByteArray pageCodeText(const PageCode& code);

// Reads a code's text back. Unreadable, with the bare cause, when it is not
// a share page's code or a value is out of range; the description is
// checked as one read from a share file.
struct [[nodiscard]] PageCodeReadResult {
  PageCode code;
  Outcome outcome;
};
PageCodeReadResult readPageCodeText(const QByteArray& text);

// The QR code of `text` at error correction level M (a page survives a
// smudge over 15 % of the code): one pixel a module, black modules black,
// without the quiet zone. Null when the text does not fit a code.
QImage pageCodeSymbol(const QByteArray& text);

#endif  // TESSELLON_CORE_PRINT_PAGECODE_H

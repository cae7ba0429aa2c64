// SPDX-License-Identifier: GPL-3.0-or-later
// PageCode: what a printed share page says of its share in a form a
// machine reads back from a scan: the share's description, its size in
// cells and a cell's size on paper.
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
#include "core/files/sharedescription.h"

struct PageCode {
  // The share's own description (with its dot size, which sets its
  // file's density); undescribed for a share that had none.
  ShareDescription description;
  QSize cells;     // the share's size in cells
  QSizeF pixelMm;  // one cell as printed, width and height
};

// The code's text: ASCII capitals, digits and $%*+-./: and spaces; about
// 110 characters for a k-of-n share.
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

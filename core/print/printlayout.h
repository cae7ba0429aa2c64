// SPDX-License-Identifier: GPL-3.0-or-later
// Print-ready shares: one share per page of a PDF, each share pixel an
// exact square of the chosen size, every share at the same place on its
// page, with registration marks at the four corners and a caption outside
// the share that says whose share it is and of which set, never anything
// about the secret.
//
// Shares go into the PDF as 1-bit images enlarged by the page's own
// transformation, never resampled. Measured on 3072 x 3072 shares: 8 of
// them as images take 0.8 s and 7 MB (less than the same shares as 1-bit
// PNG); one of them as black squares, horizontal runs merged, takes 4.3 s
// and 11 MB (bench/README.md).
#ifndef TESSELLON_CORE_PRINT_PRINTLAYOUT_H
#define TESSELLON_CORE_PRINT_PRINTLAYOUT_H

#include <QDate>
#include <QIODevice>
#include <QPagedPaintDevice>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/base/outcome.h"
#include "core/files/planereader.h"
#include "core/print/printoptions.h"

// Where a share of `shareSize` pixels goes on the page.
struct PrintPlan {
  // Refused, with why and the largest dot size that fits (as the
  // suggestion), when the share does not fit the page legibly.
  Outcome outcome = Outcome::refused(QStringLiteral("not planned"));
  bool fits() const { return outcome.ok(); }
  double dotMm = 0;  // the dot size used: a pixel's shorter side
  int dots = 0;      // printer dots in it
  QSizeF pixelMm;    // a share pixel as printed, wider or taller for square blocks
  // How far two shares may slip against each other and still stack: half
  // a pixel, less a printer dot of toner spread.
  double toleranceMm = 0;
  double largestDotMm = 0;  // whole printer dots, 0 when not even kMinPrinterDots fit
  // When not even kMinPrinterDots fit: the largest share, in its
  // proportions, that fits at that size.
  QSize largestShare;
  bool landscape = false;
  QSizeF pageMm;   // in the orientation used
  QRectF shareMm;  // the share on the page (its size also when it does not fit)
  // Whether the page has room for its code (see placePageCode), which a
  // scan is read back by; when not, the largest dot that leaves room (0
  // when none does). Judged by the print job's plan from the shares'
  // description.
  bool codeRoom = true;
  double codeRoomDotMm = 0;
};

// Margin around the share for the marks and the caption.
inline constexpr double kPrintMarginMm = 15.0;
// Each registration mark is a crosshair in a ring, centred this far
// outside its corner of the share, across and down, its arms this long.
inline constexpr double kMarkOffsetMm = 7.0;
inline constexpr double kMarkArmMm = 4.0;
// No printer prints closer to the paper's edge than about this.
inline constexpr double kUnprintableMm = 5.0;

// Where the page's code (core/print/pagecode.h) goes: in the free paper around
// the share, clear of the marks and the caption, as near the share as
// room allows, each module whole printer dots and 0.3 to 0.5 mm (6 pixels
// of a 300 dpi scan at most, never under 3.5). Not placed (moduleMm 0)
// when no free part of the page holds it.
struct CodePlacement {
  QRectF rectMm;
  double moduleMm = 0;
  bool placed() const { return moduleMm > 0; }
};
CodePlacement placePageCode(const PrintPlan& plan, int modules, int dpi);
// The modules across a k-of-n share's code with its digest (a version 6
// symbol), for judging the room on a page before its share's description
// is known.
inline constexpr int kTypicalCodeModules = 41;

struct PictureHeader;
// A share file's pixel aspect: from its description, else its header.
QSizeF pixelAspectOf(const PictureHeader& header);

// `aspect`: a share pixel's width and height, the smaller 1 (see
// ShareDescription::pixelAspect()).
PrintPlan planPrint(QSize shareSize, const PrintOptions& options, QSizeF aspect = {1, 1});

// Writes the shares in `files` (of one size) to `pdf`, a page each, all or
// nothing: Cancelled when `stillGoing` said no (asked before every page),
// and then nothing is written. The caller has passed `pdf` through the
// output guard. A reason is the bare cause (the system's, for a failed
// write); the caller names the file.
// What the folder's journals held that was ignored goes into `notes`
// when given.
Outcome writeSharePdf(const QStringList& files, const PrintOptions& options, const QString& pdf,
                      const std::function<bool()>& stillGoing = {}, QStringList* notes = nullptr);
// The same from files a job's checks opened.
Outcome writeSharePdf(const std::vector<OpenedPicture>& pictures, const PrintOptions& options,
                      const QString& pdf, const std::function<bool()>& stillGoing = {},
                      QStringList* notes = nullptr);
// The same into an open device; `names` (one per file) are what captions
// call undescribed shares. A device that failed a write (a full disk)
// fails the whole document.
Outcome renderSharePdf(const std::vector<OpenedPicture>& pictures, const QStringList& names,
                       const PrintOptions& options, QIODevice& out,
                       const std::function<bool()>& stillGoing = {});
// The same pages on any paged device (a PDF writer, a printer).
Outcome paintSharePages(QPagedPaintDevice& device, const std::vector<OpenedPicture>& pictures,
                        const QStringList& names, const PrintOptions& options,
                        const std::function<bool()>& stillGoing = {});

#endif  // TESSELLON_CORE_PRINT_PRINTLAYOUT_H

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/print/printlayout.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "core/files/picturefile.h"
#include "core/files/planereader.h"
#include "core/files/sharedescription.h"
#include "core/files/sharefileset.h"
#include "core/print/pagecode.h"

namespace {

QSizeF pageSizeMm(PrintOptions::Page page) {
  return page == PrintOptions::Page::Letter ? QSizeF(215.9, 279.4) : QSizeF(210.0, 297.0);
}

}  // namespace

QSizeF pixelAspectOf(const PictureHeader& header) {
  const DescriptionReadResult read = readDescription(header.text);
  if (read.description) return read.description->pixelAspect();
  return header.pixelAspect;
}

namespace {

// The dot size a share file's density declares, 0 for the density every
// new picture gets (the file said none).
double dotMmOf(QSize dotsPerMeter, QSizeF aspect) {
  if (dotsPerMeter == newPictureDotsPerMeter() || dotsPerMeter.width() <= 0) return 0;
  return 1000.0 / (dotsPerMeter.width() * aspect.width());
}

QString captionOf(const PictureHeader& header, const QString& name, int index,
                  const PrintOptions& options) {
  const DescriptionReadResult read = readDescription(header.text);
  QStringList parts;
  if (read.description) {
    const ShareDescription& d = *read.description;
    parts << QStringLiteral("Participant %1").arg(d.participant);
    parts << QStringLiteral("set %1").arg(d.setId.left(8));
    if (d.scheme == QLatin1String("gas")) {
      parts << QStringLiteral("qualified sets %1").arg(d.sets);
    } else {
      parts << QStringLiteral("%1 of %2").arg(d.k).arg(d.n);
    }
  } else {
    // Undescribed shares: the position in the list and the file's name.
    parts << QStringLiteral("Share %1 (%2)").arg(index + 1).arg(QFileInfo(name).fileName());
  }
  parts << options.date.toString(Qt::ISODate);
  return parts.join(QStringLiteral("  ·  "));
}

}  // namespace

namespace {

// A share of some size on the paper of some printer: what fits where, in
// whole printer dots.
struct PrintGeometry {
  PrintGeometry(QSize share, const PrintOptions& options, QSizeF pixelAspect)
      : shareSize(share),
        aspect(pixelAspect),
        printerDot(25.4 / std::max(1, options.dpi)),
        // Never fewer than kMinPrinterDots, nor smaller than kMinDotMm: a
        // fine printer's 4 dots are a cell too small to align by hand.
        leastDots(
            std::max(kMinPrinterDots, static_cast<int>(std::ceil(kMinDotMm / printerDot - 1e-9)))),
        portrait(pageSizeMm(options.page)),
        landscape(portrait.transposed()),
        stretched(share.width() * pixelAspect.width(), share.height() * pixelAspect.height()) {}

  // A pixel of `dots` printer dots, rounded on both sides (a stretched
  // pixel is wider or taller).
  QSizeF pixelOf(int dots) const {
    return QSizeF(std::round(dots * aspect.width()) * printerDot,
                  std::round(dots * aspect.height()) * printerDot);
  }
  bool fitsOn(int dots, QSizeF page) const {
    const QSizeF pixel = pixelOf(dots);
    return shareSize.width() * pixel.width() <= page.width() - 2 * kPrintMarginMm + 1e-9 &&
           shareSize.height() * pixel.height() <= page.height() - 2 * kPrintMarginMm + 1e-9;
  }
  // The largest pixel, in whole dots, with which the share fits `page`.
  int largestDots(QSizeF page) const {
    const double mm = std::min((page.width() - 2 * kPrintMarginMm) / stretched.width(),
                               (page.height() - 2 * kPrintMarginMm) / stretched.height());
    int dots = static_cast<int>(std::floor(mm / printerDot + 1e-9));
    while (dots > 0 && !fitsOn(dots, page)) --dots;
    return dots;
  }
  // The largest share, in the same proportions, that fits either way at
  // the least legible dot.
  QSize largestShare() const {
    const double least = leastDots * printerDot;
    auto scaleOn = [&](QSizeF page) {
      return std::min((page.width() - 2 * kPrintMarginMm) / (stretched.width() * least),
                      (page.height() - 2 * kPrintMarginMm) / (stretched.height() * least));
    };
    const double best = std::max(scaleOn(portrait), scaleOn(landscape));
    return QSize(static_cast<int>(std::floor(shareSize.width() * best)),
                 static_cast<int>(std::floor(shareSize.height() * best)));
  }

  const QSize shareSize;
  const QSizeF aspect;
  const double printerDot;
  const int leastDots;
  const QSizeF portrait;
  const QSizeF landscape;
  const QSizeF stretched;
};

}  // namespace

PrintPlan planPrint(QSize shareSize, const PrintOptions& options, QSizeF aspect) {
  PrintPlan plan;
  const auto refuse = [&plan](const QString& reason) {
    plan.outcome = Outcome::refused(reason);
    plan.outcome.suggestion.dotMm = plan.largestDotMm;
    return plan;
  };
  const PrintGeometry g(shareSize, options, aspect);
  const int largest = std::max(g.largestDots(g.portrait), g.largestDots(g.landscape));
  if (largest >= g.leastDots) plan.largestDotMm = largest * g.printerDot;
  const QString paper = options.page == PrintOptions::Page::A4 ? "A4" : "Letter";
  const int wanted =
      options.fit ? largest : static_cast<int>(std::lround(options.dotMm / g.printerDot));
  if (!options.fit && wanted < g.leastDots) {
    return refuse(
        QStringLiteral("A pixel of %1 mm is %2 printer dots at %3 dpi; under %4 dots (%5 mm) "
                       "toner spread makes the stack unreadable, or the cells are too small "
                       "to align by hand.")
            .arg(options.dotMm)
            .arg(wanted)
            .arg(options.dpi)
            .arg(g.leastDots)
            .arg(g.leastDots * g.printerDot, 0, 'f', 3));
  }
  plan.dots = std::max(wanted, g.leastDots);
  plan.dotMm = plan.dots * g.printerDot;
  plan.pixelMm = g.pixelOf(plan.dots);
  plan.toleranceMm = std::max(0.0, plan.dotMm / 2 - g.printerDot);
  // The share's printed size even when no page holds it.
  plan.shareMm = QRectF(QPointF(), QSizeF(shareSize.width() * plan.pixelMm.width(),
                                          shareSize.height() * plan.pixelMm.height()));
  if (largest < g.leastDots) {
    // The share itself is too large for legible dots: name the share size
    // that would fit.
    plan.largestShare = g.largestShare();
    return refuse(
        QStringLiteral("A share of %1 x %2 pixels does not fit on %3 paper at %4 printer dots "
                       "(%5 mm) a pixel, the least that prints reliably at %6 dpi; at most "
                       "%7 x %8 share pixels fit.")
            .arg(shareSize.width())
            .arg(shareSize.height())
            .arg(paper)
            .arg(g.leastDots)
            .arg(g.leastDots * g.printerDot, 0, 'f', 3)
            .arg(options.dpi)
            .arg(plan.largestShare.width())
            .arg(plan.largestShare.height()));
  }
  const bool upright = g.fitsOn(plan.dots, g.portrait);
  if (!upright && !g.fitsOn(plan.dots, g.landscape)) {
    return refuse(
        QStringLiteral("A share of %1 x %2 pixels at %3 mm a pixel does not fit on %4 paper; "
                       "at most %5 mm a pixel fits.")
            .arg(shareSize.width())
            .arg(shareSize.height())
            .arg(options.dotMm, 0, 'g', 4)
            .arg(paper)
            .arg(plan.largestDotMm, 0, 'f', 3));
  }
  // Upright when it fits so, else across.
  plan.landscape = !upright;
  plan.pageMm = plan.landscape ? g.landscape : g.portrait;
  const QSizeF share = plan.shareMm.size();
  plan.shareMm = QRectF(QPointF((plan.pageMm.width() - share.width()) / 2,
                                (plan.pageMm.height() - share.height()) / 2),
                        share);
  plan.outcome = Outcome::done();
  return plan;
}

CodePlacement placePageCode(const PrintPlan& plan, int modules, int dpi) {
  CodePlacement best;
  if (modules <= 0) return best;
  const double printerDot = 25.4 / std::max(1, dpi);
  const double largest = std::floor(0.5 / printerDot + 1e-9) * printerDot;
  const double least = std::ceil(0.3 / printerDot - 1e-9) * printerDot;
  const QRectF s = plan.shareMm;
  const double w = plan.pageMm.width();
  const double h = plan.pageMm.height();
  const double u = kUnprintableMm;
  // Clear of the share by the code's quiet zone (4 modules of at most
  // 0.5 mm), and of the marks and the margin around them that a reader
  // searches for each mark.
  const double quiet = 2.0;
  const double marks = kMarkOffsetMm + kMarkArmMm + 1.0;
  // The caption starts under the lower marks and may take two lines.
  const double captionEnd = s.bottom() + kMarkOffsetMm + kMarkArmMm + 9.0;
  enum class Side { Above, Left, Right, Below };
  struct Region {
    QRectF rect;
    Side side;
  };
  const Region regions[] = {
      {QRectF(QPointF(s.left(), u), QPointF(s.right(), s.top() - quiet)), Side::Above},
      {QRectF(QPointF(u, u), QPointF(w - u, s.top() - marks - quiet)), Side::Above},
      {QRectF(QPointF(u, s.top()), QPointF(s.left() - quiet, s.bottom())), Side::Left},
      {QRectF(QPointF(s.right() + quiet, s.top()), QPointF(w - u, s.bottom())), Side::Right},
      {QRectF(QPointF(u, u), QPointF(s.left() - marks - quiet, std::min(captionEnd - 9.0, h - u))),
       Side::Left},
      {QRectF(QPointF(s.right() + marks + quiet, u),
              QPointF(w - u, std::min(captionEnd - 9.0, h - u))),
       Side::Right},
      {QRectF(QPointF(u, captionEnd), QPointF(w - u, h - u)), Side::Below},
  };
  for (const Region& region : regions) {
    const QRectF r = region.rect;
    if (r.width() <= 0 || r.height() <= 0) continue;
    const double fits = std::min(r.width(), r.height()) / modules;
    const double module = std::min(largest, std::floor(fits / printerDot + 1e-9) * printerDot);
    if (module < least - 1e-9 || module <= best.moduleMm + 1e-9) continue;
    const double side = module * modules;
    // As near the share as the region allows, centred on it along the side.
    const double x = std::clamp(s.center().x() - side / 2, r.left(), r.right() - side);
    const double y = std::clamp(s.center().y() - side / 2, r.top(), r.bottom() - side);
    QPointF corner;
    switch (region.side) {
      case Side::Above:
        corner = QPointF(x, r.bottom() - side);
        break;
      case Side::Below:
        corner = QPointF(x, r.top());
        break;
      case Side::Left:
        corner = QPointF(r.right() - side, y);
        break;
      case Side::Right:
        corner = QPointF(r.left(), y);
        break;
    }
    best.rectMm = QRectF(corner, QSizeF(side, side));
    best.moduleMm = module;
  }
  return best;
}

Outcome writeSharePdf(const QStringList& files, const PrintOptions& options, const QString& pdf,
                      const std::function<bool()>& stillGoing, QStringList* notes) {
  return writeSharePdf(openForReading(files), options, pdf, stillGoing, notes);
}

Outcome writeSharePdf(const std::vector<OpenedPicture>& pictures, const PrintOptions& options,
                      const QString& pdf, const std::function<bool()>& stillGoing,
                      QStringList* notes) {
  QStringList names;
  for (const OpenedPicture& picture : pictures) names << picture.fileName;
  ShareFileSet output({pdf});
  Outcome staged = output.stage(0);
  if (notes) *notes += output.notes();
  if (!staged.ok()) return staged;
  if (Outcome rendered = renderSharePdf(pictures, names, options, *output.device(0), stillGoing);
      !rendered.ok())
    return rendered;
  if (Outcome finished = output.finish(0); !finished.ok()) return finished;
  return output.commit();
}

Outcome renderSharePdf(const std::vector<OpenedPicture>& pictures, const QStringList& names,
                       const PrintOptions& options, QIODevice& out,
                       const std::function<bool()>& stillGoing) {
  {
    QPdfWriter writer(&out);
    writer.setCreator(QStringLiteral("Tessellon " TESSELLON_VERSION));
    writer.setTitle(QStringLiteral("Shares"));
    // Device units of 1/1200 inch.
    writer.setResolution(1200);
    if (Outcome painted = paintSharePages(writer, pictures, names, options, stillGoing);
        !painted.ok())
      return painted;
  }
  // The PDF engine does not report a failed write (a disk that filled up
  // part-way); the device does.
  if (const auto* device = dynamic_cast<const DescriptorWriter*>(&out);
      device && !device->outcome().ok())
    return device->outcome();
  if (const auto* file = qobject_cast<QFileDevice*>(&out);
      file && file->error() != QFileDevice::NoError)
    return Outcome::writeFailed(file->errorString());
  return Outcome::done();
}

namespace {

// A share's cells as the PDF is to hold them: 1-bit data, whose colour
// table is exactly black then white (the PDF engine keeps such a picture
// as a 1-bit bitmap, lossless), or a colour share's eight ink colours.
QImage pagePicture(PlaneReadResult& read, const DescriptionReadResult& described) {
  QImage share;
  if (read.blackAndWhite()) {
    share = monoPictureOf(read.plane);
    read.plane = BitPlane();
  } else if (described.description && !described.description->inks.isEmpty()) {
    // RGB, since the PDF engine writes its pictures as DeviceRGB, in which
    // each ink colour is exact (every channel 0 or 255) and a printer maps
    // pure RGB to its own inks; lossless like the 1-bit pages.
    share = read.picture.convertToFormat(QImage::Format_RGB32);
    read.picture = QImage();
  } else {
    share = read.picture.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    read.picture = QImage();
    if (share.color(0) != QColor(Qt::black).rgba()) {
      share.invertPixels();
      share.setColorTable({QColor(Qt::black).rgba(), QColor(Qt::white).rgba()});
    }
  }
  return share;
}

// Registration marks: thin crosshairs in rings off each corner of the
// share. Lines of 0.2 mm: a printer dot or two, which a 300 dpi scan still
// sees whole after toner spread and blur. The painter is in millimetres.
void paintMarks(QPainter& painter, const QRectF& r) {
  painter.setPen(QPen(Qt::black, 0.2));
  const double arm = kMarkArmMm;
  const double gap = kMarkOffsetMm - arm;
  for (const QPointF& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
    const double dx = corner.x() < r.center().x() ? -gap - arm : gap + arm;
    const double dy = corner.y() < r.center().y() ? -gap - arm : gap + arm;
    const QPointF centre(corner.x() + dx, corner.y() + dy);
    painter.drawLine(QPointF(centre.x() - arm, centre.y()), QPointF(centre.x() + arm, centre.y()));
    painter.drawLine(QPointF(centre.x(), centre.y() - arm), QPointF(centre.x(), centre.y() + arm));
    painter.drawEllipse(centre, arm / 2, arm / 2);
  }
}

// The caption sits under the lower marks (which reach gap + 2 arms below
// the share), across the page's width less a small margin, so that a
// narrow share neither clips it nor crosses it; a long one wraps. In device
// units so that the font has its size in points.
void paintCaption(QPainter& painter, const PrintPlan& plan, double unitsPerMm,
                  const QString& text) {
  painter.resetTransform();
  QFont font = painter.font();
  font.setPointSizeF(8);
  painter.setFont(font);
  const double top = plan.shareMm.bottom() + kMarkOffsetMm + kMarkArmMm + 0.5;
  const double side = 5.0;
  const QRectF caption(side * unitsPerMm, top * unitsPerMm,
                       (plan.pageMm.width() - 2 * side) * unitsPerMm,
                       (plan.pageMm.height() - top) * unitsPerMm);
  painter.drawText(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

// One share's page: the share, its marks, the code that lets a scan of
// the page be read back into the share, and the caption.
Outcome paintSharePage(QPainter& painter, const OpenedPicture& picture, const QString& name,
                       int index, const QString& firstFile, const PictureHeader& first,
                       const PrintPlan& plan, const PrintOptions& options, double unitsPerMm) {
  const QString& file = picture.fileName;
  PlaneReadResult read = readPlane(picture);
  if (read.outcome.kind == Outcome::Kind::Cancelled) return read.outcome;
  if (!read.outcome.ok())
    return Outcome::unreadable(
        QStringLiteral("\"%1\" could not be read: %2").arg(file, read.outcome.reason), file);
  const DescriptionReadResult described = readDescription(read.text);
  const QImage share = pagePicture(read, described);
  if (share.size() != first.size)
    return Outcome::refused(
        QStringLiteral("\"%1\" differs in size from \"%2\"").arg(file, firstFile), file);
  painter.resetTransform();
  painter.scale(unitsPerMm, unitsPerMm);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setRenderHint(QPainter::LosslessImageRendering, true);
  painter.drawImage(plan.shareMm, share);
  paintMarks(painter, plan.shareMm);
  PageCode code;
  if (described.description) code.description = *described.description;
  code.cells = share.size();
  code.pixelMm = plan.pixelMm;
  code.description.dotMm = dotMmOf(read.dotsPerMeter, pixelAspectOf(first));
  // Colour pages are not read back: only black-and-white cells are checked.
  if (code.description.inks.isEmpty()) code.digest = cellsDigest(share);
  const QImage symbol = pageCodeSymbol(pageCodeText(code));
  const CodePlacement place = placePageCode(plan, symbol.width(), options.dpi);
  if (!symbol.isNull() && place.placed()) painter.drawImage(place.rectMm, symbol);
  paintCaption(painter, plan, unitsPerMm, captionOf(picture.header, name, index, options));
  return Outcome::done();
}

}  // namespace

Outcome paintSharePages(QPagedPaintDevice& device, const std::vector<OpenedPicture>& pictures,
                        const QStringList& names, const PrintOptions& options,
                        const std::function<bool()>& stillGoing) {
  if (pictures.empty()) return Outcome::refused(QStringLiteral("there are no shares to print"));
  const QString& firstFile = pictures.front().fileName;
  const PictureHeader& first = pictures.front().header;
  if (!first.ok())
    return Outcome::unreadable(
        QStringLiteral("\"%1\" could not be read: %2").arg(firstFile, first.outcome.reason),
        firstFile);
  const PrintPlan plan = planPrint(first.size, options, pixelAspectOf(first));
  if (!plan.fits()) return plan.outcome;
  device.setPageLayout(QPageLayout(
      QPageSize(options.page == PrintOptions::Page::A4 ? QPageSize::A4 : QPageSize::Letter),
      plan.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(),
      QPageLayout::Millimeter));
  QPainter painter;
  if (!painter.begin(&device))
    return Outcome::writeFailed(QStringLiteral("the pages could not be started"));
  // The painter works in millimetres from the paper's corner (a printer's
  // own margins move everything alike).
  const double unitsPerMm = device.logicalDpiX() / 25.4;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (stillGoing && !stillGoing()) {
      painter.end();
      return Outcome::cancelled();
    }
    if (i > 0) device.newPage();
    const auto index = static_cast<qsizetype>(i);
    const QString name = names.value(index, pictures[i].fileName);
    if (Outcome painted = paintSharePage(painter, pictures[i], name, static_cast<int>(i), firstFile,
                                         first, plan, options, unitsPerMm);
        !painted.ok())
      return painted;
  }
  if (!painter.end())
    return Outcome::writeFailed(QStringLiteral("the pages could not be finished"));
  return Outcome::done();
}

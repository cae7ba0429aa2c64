// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/picturewindows.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/wayback/imposer.h"
#include "gui/windowplacement.h"

namespace {

// The least room beside the tool worth opening a picture window in; with
// less, a window may take the screen's width and cover the tool.
constexpr int kFairWidth = 320;

}  // namespace

void EnlargedPicture::setPicture(QImage shown, int zoom, QSizeF stretch) {
  picture = std::move(shown);
  across = zoom * stretch.width();
  down = zoom * stretch.height();
  shownSize = QSize(static_cast<int>(std::lround(picture.width() * across)),
                    static_cast<int>(std::lround(picture.height() * down)));
  resize(shownSize);
  update();
}

QImage EnlargedPicture::shownPart(const QRect& asked) const {
  const QRect part = asked.intersected(QRect(QPoint(0, 0), shownSize));
  QImage out(part.size(), QImage::Format_RGB32);
  if (part.isEmpty() || out.isNull()) return out;
  const bool mono = picture.format() == QImage::Format_Mono;
  // The picture's column for each screen column of the part, worked out once.
  std::vector<int> column(static_cast<std::size_t>(part.width()));
  for (int x = 0; x < part.width(); ++x)
    column[static_cast<std::size_t>(x)] =
        std::min(picture.width() - 1, static_cast<int>((part.left() + x) / across));
  for (int y = 0; y < part.height(); ++y) {
    const int row = std::min(picture.height() - 1, static_cast<int>((part.top() + y) / down));
    const uchar* in = picture.constScanLine(row);
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < part.width(); ++x) {
      const int at = column[static_cast<std::size_t>(x)];
      line[x] = mono ? (((in[at / 8] >> (7 - at % 8)) & 1u) ? 0xFFFFFFFFu : 0xFF000000u)
                     : reinterpret_cast<const QRgb*>(in)[at] | 0xFF000000u;
    }
  }
  return out;
}

void EnlargedPicture::paintEvent(QPaintEvent* event) {
  if (picture.isNull()) return;
  QPainter painter(this);
  const QRect part = event->rect();
  painter.drawImage(part.topLeft(), shownPart(part));
}

StackWindow::StackWindow() : view(new EnlargedPicture) {
  setObjectName(QStringLiteral("stackWindow"));
  setWidget(view);
  setWidgetResizable(false);
  setAlignment(Qt::AlignCenter);
  view->setObjectName(QStringLiteral("stackPicture"));
}

void StackWindow::showPicture(QImage picture, int zoom, QSizeF stretch, const QString& title,
                              QWidget* tool) {
  view->setPicture(std::move(picture), zoom, stretch);
  setWindowTitle(title);
  // The picture and the scroll area's frame, at most what the screen has
  // room for (beside the tool when there is a fair amount of room there);
  // scroll bars take over beyond it.
  const int frame = 2 * frameWidth();
  const QSize wanted = view->size() + QSize(frame, frame);
  const QSize largest(windowplacement::widthBeside(tool, kFairWidth),
                      windowplacement::largestSize(tool).height());
  resize(wanted.boundedTo(largest).expandedTo(QSize(120, 80)));
  // Opened (again) beside the tool, wherever the tool is now; an open one
  // stays where the user has it.
  if (!isVisible())
    windowplacement::placeBeside(this, tool);
  else
    windowplacement::keepWithinScreen(this);
  show();
  // Its frame is known once shown: all of it stays on the screen.
  windowplacement::keepWithinScreen(this);
}

RecoveredWindow::RecoveredWindow() : secretLabel(new QLabel) {
  setObjectName(QStringLiteral("recoveredWindow"));
  setWindowTitle(tr("Recovered secret – Tessellon"));
  auto* scroll = new QScrollArea;
  scroll->setWidget(secretLabel);
  scroll->setWidgetResizable(false);
  auto* saveButton = new QPushButton(tr("Save …"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll);
  layout->addWidget(saveButton);
  connect(saveButton, &QPushButton::clicked, this, &RecoveredWindow::saveWanted);
}

void RecoveredWindow::showSecret(const QImage& secret, bool quietly, QWidget* tool,
                                 QWidget* stack) {
  recovered = secret;
  // The recovered picture is as small as the secret: shown four times as
  // large, without smoothing.
  const int zoom = std::max(1, std::min(8, 400 / std::max(1, recovered.width())));
  secretLabel->setPixmap(QPixmap::fromImage(
      Imposer::enlarged(recovered.convertToFormat(QImage::Format_ARGB32), zoom)));
  secretLabel->adjustSize();
  const QSize wanted = QSize(secretLabel->width() + 40, secretLabel->height() + 80)
                           .boundedTo(QSize(900, 700))
                           .boundedTo(windowplacement::largestSize(tool));
  if (!isVisible()) {
    // Beside the stack it comes from, where the eye already is, if there
    // is room there clear of the tool; else beside the tool (over the
    // stack) no larger than the room there, scroll bars taking over.
    resize(wanted);
    if (!stack || !windowplacement::placeBesideClear(this, stack, tool)) {
      resize(
          wanted.boundedTo(QSize(windowplacement::widthBeside(tool, kFairWidth), wanted.height())));
      windowplacement::placeBeside(this, tool);
    }
  } else if (!quietly) {
    resize(wanted);
  }
  show();
  // Its frame is known once shown: all of it stays on the screen.
  windowplacement::keepWithinScreen(this);
  if (!quietly) raise();
}

void RecoveredWindow::forget() {
  recovered = QImage();
  close();
}

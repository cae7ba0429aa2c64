// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/picturewindows.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/imposer.h"
#include "gui/windowplacement.h"

StackWindow::StackWindow() : pictureLabel(new QLabel) {
  setObjectName(QStringLiteral("stackWindow"));
  setWidget(pictureLabel);
  setWidgetResizable(false);
  setAlignment(Qt::AlignCenter);
  pictureLabel->setObjectName(QStringLiteral("stackPicture"));
}

void StackWindow::showPicture(QImage picture, const QString& title, QWidget* tool) {
  pictureLabel->setPixmap(QPixmap::fromImage(std::move(picture)));
  pictureLabel->adjustSize();
  setWindowTitle(title);
  // The picture and the scroll area's frame, at most what the screen has
  // room for (beside the tool when there is a fair amount of room there);
  // scroll bars take over beyond it.
  constexpr int kFairWidth = 320;
  const int frame = 2 * frameWidth();
  const QSize wanted = pictureLabel->size() + QSize(frame, frame);
  const QSize largest(windowplacement::widthBeside(tool, kFairWidth),
                      windowplacement::largestSize(tool).height());
  resize(wanted.boundedTo(largest).expandedTo(QSize(120, 80)));
  if (!placed) {
    placed = true;
    windowplacement::placeBeside(this, tool);
  } else {
    windowplacement::keepWithinScreen(this);
  }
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
  auto* saveButton = new QPushButton(tr("Save ..."));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll);
  layout->addWidget(saveButton);
  connect(saveButton, &QPushButton::clicked, this, &RecoveredWindow::saveWanted);
}

void RecoveredWindow::showSecret(const QImage& secret, bool quietly, QWidget* near) {
  recovered = secret;
  // The recovered picture is as small as the secret: shown four times as
  // large, without smoothing.
  const int zoom = std::max(1, std::min(8, 400 / std::max(1, recovered.width())));
  secretLabel->setPixmap(QPixmap::fromImage(
      Imposer::enlarged(recovered.convertToFormat(QImage::Format_ARGB32), zoom)));
  secretLabel->adjustSize();
  if (!quietly || !isVisible())
    resize(std::min(900, secretLabel->width() + 40), std::min(700, secretLabel->height() + 80));
  if (!placed) {
    // Beside the stack it comes from, where the eye already is.
    placed = true;
    windowplacement::placeBeside(this, near);
  }
  show();
  if (!quietly) raise();
}

void RecoveredWindow::forget() {
  recovered = QImage();
  close();
}

#include "guitestsupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>

BoxCatcher::BoxCatcher() {
  connect(&timer, &QTimer::timeout, this, &BoxCatcher::closeBoxes);
  timer.start(10);
}

void BoxCatcher::closeBoxes() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box || !box->isVisible()) continue;
    boxes.append(
        {box->windowTitle(), box->text(), box->informativeText(), static_cast<int>(box->icon())});
    box->done(QMessageBox::Ok);
  }
}

ProgressCanceller::ProgressCanceller() {
  connect(&timer, &QTimer::timeout, this, [this] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<QProgressDialog*>(widget);
      if (progress && progress->isVisible() && !progress->wasCanceled()) {
        progress->cancel();
        ++cancelled;
      }
    }
  });
  timer.start(5);
}

ChooserScript::ChooserScript(QList<QStringList> answers) : queue(std::move(answers)) {
  FileChooser::setHook([this](FileChooser::Kind kind, const QString& caption,
                              const QString& directory, const QString& filter) {
    requests.append({kind, caption, directory, filter});
    return queue.isEmpty() ? QStringList() : queue.takeFirst();
  });
}

ChooserScript::~ChooserScript() { FileChooser::setHook({}); }

QPushButton* button(QObject* parent, const QString& text) {
  for (QPushButton* b : parent->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

QImage pictureOf(const QStringList& rows) {
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
               QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, rows[y][x] == '#' ? 0xFF000000u : 0xFFFFFFFFu);
  return image;
}

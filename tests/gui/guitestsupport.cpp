// SPDX-License-Identifier: GPL-3.0-or-later
#include "guitestsupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "gui/sharingdialog.h"

// Each shown box is recorded, then answered with the front of the queue, or with an empty QString
// once the queue is empty.
BoxCatcher::BoxCatcher(QStringList answers) : queue(std::move(answers)) {
  MessageBox::setHook([this](const MessageBox::Shown& shown) {
    boxes.append({shown.title, shown.text, shown.informativeText, static_cast<int>(shown.icon),
                  shown.buttons});
    return queue.isEmpty() ? QString() : queue.takeFirst();
  });
}

// Swapping in the failing hook also means no hook still captures this catcher once it is
// destroyed.
BoxCatcher::~BoxCatcher() { failOnUnexpectedBoxes(); }

void failOnUnexpectedBoxes() {
  MessageBox::setHook([](const MessageBox::Shown& shown) {
    const QByteArray what =
        QStringLiteral("unexpected message box \"%1\": %2").arg(shown.title, shown.text).toUtf8();
    // The failure is reported at this helper's file and line, not at the test that showed the box;
    // the box still gets an empty answer.
    QTest::qFail(what.constData(), __FILE__, __LINE__);
    return QString();
  });
}

UrlRecorder::UrlRecorder() {
  // Only the "file" scheme is intercepted, and Qt calls the slot named "open" with the URL, so
  // that slot's name and signature must stay as they are.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

UrlRecorder::~UrlRecorder() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

bool dropFiles(QWidget* target, const QStringList& files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& file : files) urls << QUrl::fromLocalFile(file);
  data.setUrls(urls);
  // The centre of the target, e.g. (100, 50) for a 200 x 100 widget.
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  // As in a real drag, a target that refuses the enter event never gets the drop.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

WhileProgressShows::WhileProgressShows(std::function<void(QProgressDialog*)> act)
    : act(std::move(act)) {
  QApplication::instance()->installEventFilter(this);
  // Dialogs already visible when this is constructed get no further Show event, so they are picked
  // up here.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* progress = qobject_cast<QProgressDialog*>(widget);
    if (progress && progress->isVisible()) actSoon(progress);
  }
}

WhileProgressShows::~WhileProgressShows() { QApplication::instance()->removeEventFilter(this); }

bool WhileProgressShows::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show)
    if (auto* progress = qobject_cast<QProgressDialog*>(watched)) actSoon(progress);
  return false;
}

void WhileProgressShows::actSoon(QProgressDialog* progress) {
  // Queued, so `act` runs from the event loop after the show has finished; the QPointer and the
  // second visibility check skip dialogs deleted or hidden in between.
  QMetaObject::invokeMethod(
      this,
      [this, progress = QPointer<QProgressDialog>(progress)] {
        if (progress && progress->isVisible()) act(progress);
      },
      Qt::QueuedConnection);
}

ProgressCanceller::ProgressCanceller()
    : WhileProgressShows([this](QProgressDialog* progress) {
        // A dialog already cancelled is neither cancelled again nor counted.
        if (progress->wasCanceled()) return;
        // The first QPushButton child is taken as the Cancel button; without one, cancel() is the
        // fallback.
        if (auto* button = progress->findChild<QPushButton*>()) {
          button->click();
        } else {
          progress->cancel();
        }
        ++cancelled;
      }) {}

StallMeter::StallMeter() {
  clock.start();
  // Each tick stores the gap since the previous one, e.g. ticks at 10, 20 and 350 ms give a worst
  // of 330 ms.
  connect(&timer, &QTimer::timeout, this, [this] {
    const qint64 now = clock.elapsed();
    worst = std::max(worst, now - last);
    last = now;
  });
  timer.start(10);
}

ChooserScript::ChooserScript(QList<QStringList> answers) : queue(std::move(answers)) {
  FileChooser::setHook([this](FileChooser::Kind kind, const QString& caption,
                              const QString& directory, const QString& filter) {
    requests.append({kind, caption, directory, filter});
    return queue.isEmpty() ? QStringList() : queue.takeFirst();
  });
}

// The empty hook keeps later choosers from calling into a destroyed script.
ChooserScript::~ChooserScript() { FileChooser::setHook({}); }

bool shareAndWait(QWidget* dialog) {
  auto* sharing = qobject_cast<SharingDialog*>(dialog);
  QPushButton* share = button(dialog, QStringLiteral("Share"));
  if (!sharing || !share) return false;
  share->click();
  // qWaitFor keeps processing events while it polls, for at most 60000 ms.
  return QTest::qWaitFor([sharing] { return !sharing->isSharing(); }, 60000);
}

QPushButton* button(QObject* parent, const QString& text) {
  // Exact text match, checked in findChildren order over all descendants, so the first match wins.
  for (QPushButton* b : parent->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}


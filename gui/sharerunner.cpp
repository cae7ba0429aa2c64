// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/sharerunner.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

#include "core/canceltoken.h"
#include "core/outputguard.h"
#include "core/picturefile.h"
#include "core/printlayout.h"
#include "core/sharefileset.h"
#include "gui/filechooser.h"
#include "gui/jobrunner.h"
#include "gui/messagebox.h"
#include "gui/pdfoptionsdialog.h"
#include "gui/secretpanel.h"

namespace {
int showAfter = 1000;
// The request running now, if any: its progress dialog.
QProgressDialog* running = nullptr;
bool stopRequested = false;
}  // namespace

bool ShareRunner::isRunning() { return running != nullptr; }

void ShareRunner::cancelRunning() {
  if (running) stopRequested = true;
}

void ShareRunner::setShowAfter(int milliseconds) { showAfter = milliseconds; }

ShareOutcome ShareRunner::run(QDialog* parent, const ShareRequest& request, BasisPtr basis) {
  QProgressDialog progress(QCoreApplication::translate("ShareRunner", "Writing the shares ..."),
                           QCoreApplication::translate("ShareRunner", "Cancel"), 0, 1000, parent);
  // Modal to the dialog that asked only: the main window stays usable, so
  // Exit can be chosen (it asks first); the other sharing dialogs refuse a
  // second request while this one runs (isRunning()).
  progress.setWindowModality(Qt::WindowModal);
  progress.setWindowTitle(QCoreApplication::translate("ShareRunner", "Sharing – Tessellon"));
  // Wide enough for its title and the longest step's words in full.
  progress.setMinimumWidth(
      progress.fontMetrics().horizontalAdvance(progress.windowTitle() + QStringLiteral("      ")) +
      progress.fontMetrics().horizontalAdvance(
          QCoreApplication::translate("ShareRunner", "Building the basis matrices ...")));
  // Shown by the tick below once the request outlasts showAfter, also
  // while the basis is built and the bar does not move.
  progress.setMinimumDuration(std::numeric_limits<int>::max());
  QElapsedTimer sinceStart;
  sinceStart.start();
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);

  // The request runs on a worker thread; this thread only shows what the
  // worker left in these atomics, so the windows never wait for the work.
  struct Shared {
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> total{-1};  // -1: nothing reported yet; 0: building
    std::atomic<int> phase{-1};
    CancelToken stop;
  } shared;
  JobControl control;
  control.token = &shared.stop;
  control.phase = [&shared](SharePhase phase) { shared.phase.store(static_cast<int>(phase)); };
  control.progress = [&shared](std::int64_t done, std::int64_t total) {
    shared.done.store(done);
    shared.total.store(total);
  };
  ShareOutcome result;
  std::unique_ptr<QThread> worker(QThread::create([&] {
    result = basis ? runShareJob(*basis, request, control) : runShareRequest(request, control);
  }));
  running = &progress;
  stopRequested = false;

  QEventLoop loop;
  QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
  int shownPhase = -1;
  bool shown = false;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    // The worker's finished signal may have been taken by the first loop
    // just as it ended for the dialog showing; the tick makes sure the
    // second one ends too.
    if (worker->isFinished()) {
      loop.quit();
      return;
    }
    if (progress.wasCanceled() || stopRequested) shared.stop.cancel();
    if (const int phase = shared.phase.load(); phase != shownPhase) {
      shownPhase = phase;
      switch (static_cast<SharePhase>(phase)) {
        case SharePhase::Building:
          progress.setLabelText(
              QCoreApplication::translate("ShareRunner", "Building the basis matrices ..."));
          break;
        case SharePhase::Painting:
          progress.setLabelText(
              QCoreApplication::translate("ShareRunner", "Painting the shares ..."));
          break;
        case SharePhase::Writing:
          progress.setLabelText(
              QCoreApplication::translate("ShareRunner", "Writing the shares ..."));
          break;
      }
    }
    // While the basis is built the amount of work is not known yet: a busy
    // bar. setValue() also shows the dialog once the request outlasts
    // showAfter.
    const std::int64_t total = shared.total.load();
    if (total == 0) {
      if (progress.maximum() != 0) progress.setRange(0, 0);
    } else {
      if (progress.maximum() == 0) progress.setRange(0, 1000);
      progress.setValue(total > 0 ? static_cast<int>(shared.done.load() * 1000 / total) : 0);
    }
    if (!progress.isVisible() && sinceStart.elapsed() >= showAfter) progress.show();
    // Until the dialog shows, the windows only repaint: a click then would
    // start a second request or change the dialog behind this one.
    if (!shown && progress.isVisible()) {
      shown = true;
      loop.quit();
    }
  });
  tick.start(20);
  worker->start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!worker->isFinished() && shown) loop.exec(QEventLoop::AllEvents);
  // The loop also ends when the program is asked to exit; a stop asked for
  // on the way there still reaches the worker.
  tick.stop();
  if (progress.wasCanceled() || stopRequested) shared.stop.cancel();
  worker->wait();
  running = nullptr;
  stopRequested = false;
  progress.close();
  return result;
}

QProgressDialog* ShareRunner::jobProgress(QWidget* parent, const QString& label,
                                          const QString& title, const QString& objectName) {
  auto* progress = new QProgressDialog(label, QCoreApplication::translate("ShareRunner", "Cancel"),
                                       0, 0, parent);
  progress->setObjectName(objectName);
  progress->setWindowTitle(title);
  progress->setWindowModality(Qt::WindowModal);
  progress->setMinimumDuration(showAfter);
  // Counted from here: without a value the dialog keeps the toolkit's own
  // four seconds, whatever the minimum duration says.
  progress->setValue(0);
  return progress;
}

void ShareRunner::endProgress(QProgressDialog* progress) {
  progress->reset();  // stops the timer that would show it
  progress->hide();
  progress->deleteLater();
}

void ShareRunner::exportPdf(QWidget* parent, const QStringList& files) {
  auto tr = [](const char* text) { return QCoreApplication::translate("ShareRunner", text); };
  if (files.isEmpty()) return;
  const QString name = FileChooser::saveFileName(parent, tr("Export the shares as PDF"),
                                                 QFileInfo(files.first()).absolutePath(),
                                                 tr("PDF (*.pdf)"), QStringLiteral("pdf"));
  if (name.isEmpty()) return;
  // The chooser asked before replacing a file; the shares themselves and
  // a folder are never replaced.
  const GuardVerdict guard = guardOutput(name, files, Replace::Allowed);
  if (!guard.outcome.ok()) {
    MessageBox::critical(
        parent, tr("Error"),
        tr("The PDF \"%1\" could not be written: %2").arg(name, guard.outcome.reason));
    return;
  }
  PrintOptions initial;
  const PictureHeader header = readPictureHeader(files.first());
  const QSizeF aspect = pixelAspectOf(header);
  initial.fit = header.ok() && !planPrint(header.size, initial, aspect).fits;
  const std::optional<PrintOptions> options =
      PdfOptionsDialog::ask(parent, initial, header.ok() ? header.size : QSize(), aspect);
  if (!options) return;

  // Written on a worker thread; the progress dialog shows once it takes
  // more than a second, and its Cancel leaves no file behind.
  QProgressDialog* progress =
      jobProgress(parent, tr("Writing the PDF ..."), tr("Export PDF – Tessellon"),
                  QStringLiteral("pdfProgress"));
  auto* runner = new JobRunner(progress);
  runner->start<Outcome>(
      [files, chosen = *options, name](const CancelToken& token) {
        return writeSharePdf(files, chosen, name, token.stillGoing());
      },
      [parent, progress, name, tr](const Outcome& written) {
        endProgress(progress);
        if (written.ok()) {
          MessageBox::information(
              parent, tr("Exported"),
              tr("The shares have been written to \"%1\".").arg(QDir::toNativeSeparators(name)));
        } else if (written.kind != Outcome::Kind::Cancelled) {
          MessageBox::critical(
              parent, tr("Error"),
              tr("The PDF \"%1\" could not be written: %2").arg(name, written.reason));
        }
      });
  QObject::connect(progress, &QProgressDialog::canceled, runner, [progress, runner] {
    runner->cancel();
    progress->deleteLater();
  });
}

QString ShareRunner::successText(const QStringList& files) {
  if (files.size() <= 4) {
    return QStringLiteral("The Shares\n\n") + files.join(QStringLiteral("\n")) +
           QStringLiteral("\n\nhave been written");
  }
  const QFileInfo first(files.first());
  return QStringLiteral("The Shares\n\n%1 … %2\nin %3\n\nhave been written")
      .arg(first.fileName(), QFileInfo(files.last()).fileName(),
           QDir::toNativeSeparators(first.absolutePath()));
}

void ShareRunner::report(QDialog* dialog, const ShareOutcome& result) {
  const char* context = dialog->metaObject()->className();
  auto tr = [context](const char* text) { return QCoreApplication::translate(context, text); };
  switch (result.outcome.kind) {
    case Outcome::Kind::Done: {
      QMessageBox box(QMessageBox::Information, tr("Success"), successText(result.files),
                      QMessageBox::Ok, dialog);
      const QStringList others = otherShareFiles(result.files);
      if (!others.isEmpty()) {
        box.setIcon(QMessageBox::Warning);
        box.setInformativeText(
            QCoreApplication::translate(
                "ShareRunner",
                "This folder still holds %1 from an earlier set. They do not belong to the new "
                "shares; stacked with them by mistake, they show nothing. Delete them if they "
                "are no longer needed.")
                .arg(others.join(QStringLiteral(", "))));
      }
      QPushButton* folderButton = box.addButton(
          QCoreApplication::translate("ShareRunner", "Open Folder"), QMessageBox::ActionRole);
      QPushButton* exportButton = box.addButton(
          QCoreApplication::translate("ShareRunner", "Export PDF…"), QMessageBox::ActionRole);
      box.setDefaultButton(QMessageBox::Ok);
      QAbstractButton* pressed = MessageBox::exec(box);
      if (pressed == exportButton) exportPdf(dialog, result.files);
      const QString folder = QFileInfo(result.files.first()).absolutePath();
      if (pressed == folderButton && !QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        MessageBox::information(dialog, QCoreApplication::translate("ShareRunner", "Open Folder"),
                                QCoreApplication::translate(
                                    "ShareRunner", "No program was found to show the folder %1.")
                                    .arg(QDir::toNativeSeparators(folder)));
      }
      break;
    }
    case Outcome::Kind::Unreadable: {
      // The box keeps its old words; the core's reason says what is wrong.
      MessageBox::critical(dialog, tr("Error"), tr("Unspecified error!"), result.outcome.reason);
      break;
    }
    case Outcome::Kind::Refused:
    case Outcome::Kind::WriteFailed: {
      QString reason = result.outcome.reason;
      if (result.outcome.suggestion.convert)
        reason +=
            QLatin1Char(' ') + QCoreApplication::translate(
                                   "ShareRunner", "Choose Threshold or Dither for the picture.");
      MessageBox::critical(dialog, tr("Error"), reason);
      break;
    }
    case Outcome::Kind::Cancelled:
      break;
  }
}

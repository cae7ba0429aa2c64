// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/sharerunner.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "core/base/canceltoken.h"
#include "core/files/outputguard.h"
#include "core/files/picturefile.h"
#include "core/files/sharefileset.h"
#include "core/print/printlayout.h"
#include "gui/filechooser.h"
#include "gui/jobrunner.h"
#include "gui/messagebox.h"
#include "gui/pdfoptionsdialog.h"
#include "gui/secretpanel.h"

namespace {
// The delay in milliseconds before a dialog made by jobProgress() appears, shared by every such
// dialog; setShowAfter() changes it only for dialogs made afterwards.
int showAfter = 1000;
}  // namespace

void ShareRunner::setShowAfter(int milliseconds) { showAfter = milliseconds; }

void ShareRunner::start(QDialog* parent, JobRunner& jobs, const ShareRequest& request,
                        BasisPtr basis, std::function<void(const ShareJobResult&)> done) {
  // Translated in the "ShareRunner" context, whichever dialog starts the request.
  auto tr = [](const char* text) { return QCoreApplication::translate("ShareRunner", text); };
  // Made with the range 0..0, so it opens as a busy bar until the first known fraction arrives.
  QProgressDialog* progress =
      jobProgress(parent, tr("Writing the shares …"), tr("Sharing – Tessellon"),
                  QStringLiteral("shareProgress"));
  // Wide enough for its title and the longest step's words in full.
  progress->setMinimumWidth(
      progress->fontMetrics().horizontalAdvance(progress->windowTitle() +
                                                QStringLiteral("      ")) +
      progress->fontMetrics().horizontalAdvance(tr("Building the basis matrices …")));
  // The bar may reach 1000 while the files are still being let go of; without these two, reaching
  // the maximum would reset and hide the dialog, and only endProgress() should end it.
  progress->setAutoReset(false);
  progress->setAutoClose(false);
  // Turns null once the dialog is deleted, by endProgress() or with its parent, so a report or an
  // ending that arrives late does nothing.
  const QPointer<QProgressDialog> shown(progress);
  // What the worker reports, shown on the window's thread: a step (-1:
  // the same) and the work done in thousandths (-1: not known yet, a busy
  // bar; -2: the same).
  auto show = [shown, tr](int phase, int permille) {
    if (!shown) return;
    switch (phase) {
      case static_cast<int>(SharePhase::Building):
        shown->setLabelText(tr("Building the basis matrices …"));
        break;
      case static_cast<int>(SharePhase::Painting):
        shown->setLabelText(tr("Painting the shares …"));
        break;
      case static_cast<int>(SharePhase::Writing):
        shown->setLabelText(tr("Writing the shares …"));
        break;
      default:
        break;
    }
    // -1 switches to a busy bar, at most once, and -2 leaves the bar as it is; a value such as 350
    // arriving on a busy bar first sets the range to 0..1000 and then shows 35 %.
    if (permille == -1 && shown->maximum() != 0) shown->setRange(0, 0);
    if (permille >= 0) {
      if (shown->maximum() == 0) shown->setRange(0, 1000);
      shown->setValue(permille);
    }
  };
  // The first function runs on the worker with a cancel token; its result goes to the second.
  jobs.start<ShareJobResult>(
      [request, basis, show, runner = &jobs](const CancelToken& token) {
        // Reports go to the window's thread as queued calls, only when
        // what shows changes: at most a thousand steps of the bar. The
        // runner outlives the job, so it carries them.
        int lastPermille = -2;
        // Each report is queued to `runner`'s thread, so show() touches the dialog only there and
        // never from the worker.
        auto post = [runner, show](int phase, int permille) {
          QMetaObject::invokeMethod(
              runner, [show, phase, permille] { show(phase, permille); }, Qt::QueuedConnection);
        };
        JobControl control;
        control.token = &token;
        // A new step changes only the words: -2 keeps the bar's range and value.
        control.phase = [&](SharePhase phase) { post(static_cast<int>(phase), -2); };
        control.progress = [&](std::int64_t done, std::int64_t total) {
          // Multiplied in 64 bits before dividing: 3 of 8 gives 375; a total of zero or less gives
          // -1, the busy bar.
          const int permille = total > 0 ? static_cast<int>(done * 1000 / total) : -1;
          if (permille == lastPermille) return;
          lastPermille = permille;
          post(-1, permille);
        };
        // With a basis given, only the sharing runs; without one, runShareRequest() works from the
        // request alone.
        return basis ? runShareJob(*basis, request, control) : runShareRequest(request, control);
      },
      [shown, done = std::move(done)](const ShareJobResult& result) {
        // The idle handler may have ended the dialog already; the pointer is then null.
        if (shown) endProgress(shown);
        done(result);
      });
  // Cancel stops the job; its files are let go of before the runner is idle.
  QObject::connect(progress, &QProgressDialog::canceled, &jobs, [&jobs] { jobs.cancel(); });
  // After a cancel `done` may not come, so going idle also ends the dialog; single-shot, so a
  // later job's idle does not reach this one, and the dialog as context drops the connection once
  // it is deleted.
  QObject::connect(
      &jobs, &JobRunner::idle, progress,
      [shown] {
        if (shown) endProgress(shown);
      },
      Qt::SingleShotConnection);
}

QProgressDialog* ShareRunner::jobProgress(QWidget* parent, const QString& label,
                                          const QString& title, const QString& objectName) {
  // Range 0..0, a busy bar; `parent` owns it, so it goes with its parent if endProgress() never
  // runs.
  auto* progress = new QProgressDialog(label, QCoreApplication::translate("ShareRunner", "Cancel"),
                                       0, 0, parent);
  progress->setObjectName(objectName);
  progress->setWindowTitle(title);
  // Window-modal: only the parent's window stops taking input; other windows keep answering.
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
  // Deferred, so endProgress() may be called from one of the dialog's own signals, such as
  // canceled.
  progress->deleteLater();
}

void ShareRunner::exportPdf(QWidget* parent, const QStringList& files) {
  auto tr = [](const char* text) { return QCoreApplication::translate("ShareRunner", text); };
  // Without files nothing is asked.
  if (files.isEmpty()) return;
  // The chooser opens in the folder of the first share.
  const QString name = FileChooser::saveFileName(parent, tr("Export the shares as PDF"),
                                                 QFileInfo(files.first()).absolutePath(),
                                                 tr("PDF (*.pdf)"), QStringLiteral("pdf"));
  if (name.isEmpty()) return;
  // The chooser asked before replacing a file; the shares themselves and
  // a folder are never replaced.
  const GuardResult guard = guardOutput(name, files, Replace::Allowed);
  // A refused name is reported with the guard's reason, and nothing more is asked.
  if (!guard.outcome.ok()) {
    MessageBox::critical(
        parent, tr("Error"),
        tr("The PDF \"%1\" could not be written: %2").arg(name, guard.outcome.reason));
    return;
  }
  PrintOptions initial;
  const PictureHeader header = readPictureHeader(files.first());
  const QSizeF aspect = pixelAspectOf(header);
  // Fit is offered ticked only when the first share's header was read and the plan at the default
  // options does not fit the page; an unreadable header leaves it unticked and gives the dialog an
  // invalid size.
  initial.fit = header.ok() && !planPrint(header.size, initial, aspect).fits();
  const std::optional<PrintOptions> options =
      PdfOptionsDialog::ask(parent, initial, header.ok() ? header.size : QSize(), aspect);
  if (!options) return;

  // Written on a worker thread; the progress dialog shows once it takes
  // more than a second, and its Cancel leaves no file behind.
  QProgressDialog* progress = jobProgress(
      parent, tr("Writing the PDF …"), tr("Export PDF – Tessellon"), QStringLiteral("pdfProgress"));
  // A child of the progress dialog: deleting the dialog deletes the runner too.
  auto* runner = new JobRunner(progress);
  runner->start<Outcome>(
      [files, chosen = *options, name](const CancelToken& token) {
        // Files, options and name are captured by value, so the worker never reads the caller's
        // state.
        return writeSharePdf(files, chosen, name, token.stillGoing());
      },
      [parent, progress, name, tr](const Outcome& written) {
        // The progress dialog goes before any message box, whose own loop could otherwise bring it
        // up.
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
  // Cancel asks the job to stop, then drops the dialog, and with it the runner, once control is
  // back in the event loop.
  QObject::connect(progress, &QProgressDialog::canceled, runner, [progress, runner] {
    runner->cancel();
    progress->deleteLater();
  });
}

QString ShareRunner::successText(const QStringList& files) {
  // Up to four shares: each full name on its own line. Five shares a/s1.png … a/s5.png give
  // "s1.png … s5.png", "in a".
  if (files.size() <= 4) {
    return QStringLiteral("The Shares\n\n") + files.join(QStringLiteral("\n")) +
           QStringLiteral("\n\nhave been written");
  }
  const QFileInfo first(files.first());
  return QStringLiteral("The Shares\n\n%1 … %2\nin %3\n\nhave been written")
      .arg(first.fileName(), QFileInfo(files.last()).fileName(),
           QDir::toNativeSeparators(first.absolutePath()));
}

void ShareRunner::report(QDialog* dialog, const ShareJobResult& result) {
  // The dialog's class name serves as the translation context for "Success" and "Error"; the other
  // strings use the "ShareRunner" context.
  const char* context = dialog->metaObject()->className();
  auto tr = [context](const char* text) { return QCoreApplication::translate(context, text); };
  switch (result.outcome.kind) {
    case Outcome::Kind::Done: {
      QMessageBox box(QMessageBox::Information, tr("Success"), successText(result.files),
                      QMessageBox::Ok, dialog);
      // Share files in the folder that are not of the new set turn the box into a warning that
      // names them.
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
      // The button pressed: Ok or closing the box picks neither action.
      QAbstractButton* pressed = MessageBox::exec(box);
      // Export and Open Folder are both action buttons of one box, so one press runs at most one
      // of them.
      if (pressed == exportButton) exportPdf(dialog, result.files);
      // The folder of the first file written, which a Done result carries.
      const QString folder = QFileInfo(result.files.first()).absolutePath();
      // openUrl() returns false when the desktop has no handler for the folder; only then is the
      // note shown.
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
      // The core may suggest a conversion; the hint is appended to its reason after a space.
      if (result.outcome.suggestion.convert)
        reason +=
            QLatin1Char(' ') + QCoreApplication::translate(
                                   "ShareRunner", "Choose Threshold or Dither for the picture.");
      MessageBox::critical(dialog, tr("Error"), reason);
      break;
    }
    // A cancel was asked for, so nothing is shown.
    case Outcome::Kind::Cancelled:
      break;
  }
}

#include "gui/sharerunner.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include "core/picturefile.h"
#include "core/printlayout.h"
#include "gui/filechooser.h"
#include "gui/secretpanel.h"

namespace {
int showAfter = 1000;
}  // namespace

void ShareRunner::setShowAfter(int milliseconds) { showAfter = milliseconds; }

void ShareRunner::showPlan(SecretPanel* panel, QPushButton* share, VCryptScheme& scheme,
                           bool forceSquare) {
  if (!panel->secretSize().isValid()) {
    panel->showProblem(QCoreApplication::translate(
        "ShareRunner", "Choose a picture to see what sharing it takes."));
    share->setEnabled(true);
    return;
  }
  scheme.setConversion(panel->conversion());
  const SharePlan plan = scheme.plan(forceSquare, panel->secretSize());
  panel->showPlan(plan);
  share->setEnabled(plan.withinBudget);
}

ShareResult ShareRunner::run(QDialog* parent, VCryptScheme& scheme, bool forceSquare) {
  QProgressDialog progress(QCoreApplication::translate("ShareRunner", "Writing the shares ..."),
                           QCoreApplication::translate("ShareRunner", "Cancel"), 0, 1000, parent);
  // Application-modal: while the request runs, nothing else may start one.
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setMinimumDuration(showAfter);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);
  // The dialog says which step runs; while the basis is built the amount of
  // work is not known yet, so it shows a busy bar.
  scheme.setPhaseCallback([&progress](SharePhase phase) {
    switch (phase) {
      case SharePhase::Building:
        progress.setLabelText(
            QCoreApplication::translate("ShareRunner", "Building the basis matrices ..."));
        break;
      case SharePhase::Painting:
        progress.setLabelText(
            QCoreApplication::translate("ShareRunner", "Painting the shares ..."));
        break;
      case SharePhase::Writing:
        progress.setLabelText(QCoreApplication::translate("ShareRunner", "Writing the shares ..."));
        break;
    }
  });
  const ShareResult result =
      scheme.writeShares(forceSquare, [&progress](std::int64_t done, std::int64_t total) {
        if (total == 0) {
          if (progress.maximum() != 0) progress.setRange(0, 0);
          // A busy bar moves only with events; value changes bring none.
          QCoreApplication::processEvents();
        } else {
          if (progress.maximum() == 0) progress.setRange(0, 1000);
          progress.setValue(static_cast<int>(done * 1000 / total));
        }
        return !progress.wasCanceled();
      });
  scheme.setPhaseCallback({});
  progress.close();
  return result;
}

void ShareRunner::exportPdf(QWidget* parent, const QStringList& files) {
  if (files.isEmpty()) return;
  const QString name = FileChooser::saveFileName(
      parent, QCoreApplication::translate("ShareRunner", "Export the shares as PDF"),
      QFileInfo(files.first()).absolutePath(),
      QCoreApplication::translate("ShareRunner", "PDF (*.pdf)"));
  if (name.isEmpty()) return;
  PrintOptions options;
  const PictureHeader header = readPictureHeader(files.first());
  options.fit = header.ok() && !planPrint(header.size, options).fits;
  QString why;
  if (!writeSharePdf(files, options, name, &why)) {
    QMessageBox::critical(
        parent, QCoreApplication::translate("ShareRunner", "Error"),
        QCoreApplication::translate("ShareRunner", "The PDF \"%1\" could not be written: %2")
            .arg(name, why));
  }
}

QString ShareRunner::successText(const QStringList& files) {
  return QStringLiteral("The Shares\n\n") + files.join(QStringLiteral("\n")) +
         QStringLiteral("\n\nhave been written");
}

void ShareRunner::report(QDialog* dialog, const ShareResult& result) {
  const char* context = dialog->metaObject()->className();
  auto tr = [context](const char* text) { return QCoreApplication::translate(context, text); };
  switch (result.status) {
    case ShareResult::Status::Written: {
      QMessageBox box(QMessageBox::Information, tr("Success"), successText(result.files),
                      QMessageBox::Ok, dialog);
      QPushButton* exportButton = box.addButton(
          QCoreApplication::translate("ShareRunner", "Export PDF…"), QMessageBox::ActionRole);
      box.exec();
      if (box.clickedButton() == exportButton) exportPdf(dialog, result.files);
      break;
    }
    case ShareResult::Status::SecretUnreadable: {
      // The box keeps its old words; the core's reason says what is wrong.
      QMessageBox box(QMessageBox::Critical, tr("Error"), tr("Unspecified error!"), QMessageBox::Ok,
                      dialog);
      box.setInformativeText(result.reason);
      box.exec();
      break;
    }
    case ShareResult::Status::Refused:
    case ShareResult::Status::WriteFailed:
      QMessageBox::critical(dialog, tr("Error"), result.reason);
      break;
    case ShareResult::Status::Cancelled:
      break;
  }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/imposergui.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <iostream>
#include <memory>
#include <utility>

#include "core/files/outputguard.h"
#include "core/files/picturefile.h"
#include "core/print/printlayout.h"
#include "core/wayback/filejobs.h"
#include "core/wayback/recovery.h"
#include "gui/filechooser.h"
#include "gui/jobrunner.h"
#include "gui/messagebox.h"
#include "gui/sharerunner.h"

namespace {
ImposerGUI::PrintHook printHook;
}  // namespace

ImposerGUI::ImposerGUI()
    : QDialog(nullptr),
      fileList(new QListWidget),
      statusLabel(new QLabel),
      busyLabel(new QLabel),
      proportionCheck(new QCheckBox(tr("Secret's proportions"))),
      zoomLabel(new QLabel),
      stackJobs(new JobRunner(this)),
      saveJobs(new JobRunner(this)),
      recoverJobs(new JobRunner(this)),
      printJobs(new JobRunner(this)),
      addJobs(new JobRunner(this)),
      scanJobs(new JobRunner(this)) {
  setWindowTitle(tr("Superimpose – Tessellon"));
  setAcceptDrops(true);
  const Buttons buttons = makeButtons();
  auto* slider = new QSlider;
  layOut(buttons, slider);
  setUpControls(slider);
  connectControls(buttons, slider);
}

ImposerGUI::Buttons ImposerGUI::makeButtons() {
  Buttons b{new QPushButton(tr("Add")),         new QPushButton(tr("Del")),
            new QPushButton(tr("Save")),        new QPushButton(tr("Quit")),
            new QPushButton(tr("Recover")),     new QPushButton(tr("Export PDF…")),
            new QPushButton(tr("Print…")),      new QPushButton(tr("Select All")),
            new QPushButton(tr("Import scan…"))};
  b.importScan->setToolTip(
      tr("Read scans of printed share pages back into share files, and add them"));
  b.selectAll->setToolTip(tr("Stack every listed share"));
  b.add->setToolTip(
      tr("Add share pictures to the list, e.g. Share1.bmp and Share2.bmp; "
         "dropping them on this window adds them too"));
  b.del->setToolTip(tr("Take the selected shares off the list"));
  b.save->setToolTip(tr("Save the stacked picture, e.g. as stack.bmp"));
  b.exportPdf->setToolTip(tr("The listed shares as a PDF for transparencies, a page each"));
  b.print->setToolTip(tr("Print the listed shares, a page each, with registration marks"));
  b.recover->setToolTip(
      tr("Recover the secret exactly from the stacked shares (PNG shares of one set)"));
  b.quit->setToolTip(tr("Close the superimpose tool; the list and the stack are kept"));
  return b;
}

void ImposerGUI::layOut(const Buttons& b, QSlider* slider) {
  auto* listBox = new QHBoxLayout;
  listBox->addWidget(fileList);
  auto* listColumn = new QVBoxLayout;
  listColumn->addLayout(listBox);
  listColumn->addWidget(statusLabel);
  listColumn->addWidget(busyLabel);
  auto* buttonBox = new QVBoxLayout;
  buttonBox->addWidget(b.add);
  buttonBox->addWidget(b.del);
  buttonBox->addWidget(b.selectAll);
  buttonBox->addWidget(b.importScan);
  buttonBox->addWidget(slider);
  buttonBox->addWidget(zoomLabel);
  buttonBox->addWidget(proportionCheck);
  buttonBox->addWidget(b.save);
  buttonBox->addWidget(b.recover);
  buttonBox->addWidget(b.exportPdf);
  buttonBox->addWidget(b.print);
  buttonBox->addWidget(b.quit);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(listColumn);
  layout->addLayout(buttonBox);
}

void ImposerGUI::setUpControls(QSlider* slider) {
  statusLabel->setObjectName(QStringLiteral("stackStatus"));
  statusLabel->setWordWrap(true);
  busyLabel->setObjectName(QStringLiteral("busyLine"));
  fileList->setObjectName(QStringLiteral("fileList"));
  fileList->setSelectionMode(QAbstractItemView::MultiSelection);
  slider->setObjectName(QStringLiteral("Zoom"));
  slider->setMinimum(1);
  slider->setMaximum(20);
  slider->setTickInterval(5);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setValue(1);
  slider->setToolTip(tr("Zoom of the stack: each share pixel as 1 to 20 screen pixels"));
  zoomLabel->setObjectName(QStringLiteral("zoomValue"));
  zoomLabel->setAlignment(Qt::AlignCenter);
  zoomLabel->setText(tr("Zoom %1").arg(1));
  proportionCheck->setObjectName(QStringLiteral("proportionCheck"));
  proportionCheck->setChecked(true);
  proportionCheck->setToolTip(
      tr("Shares in square blocks have stretched pixels: show them stretched as printed, so "
         "that the stack has the secret's proportions (Save keeps the pixels as they are)"));
}

void ImposerGUI::connectControls(const Buttons& b, QSlider* slider) {
  connect(b.recover, &QPushButton::clicked, this, &ImposerGUI::recover);
  connect(b.exportPdf, &QPushButton::clicked, this, &ImposerGUI::exportPdf);
  connect(b.print, &QPushButton::clicked, this, &ImposerGUI::print);
  connect(&recoveredWindow, &RecoveredWindow::saveWanted, this, &ImposerGUI::saveRecovered);
  connect(b.quit, &QPushButton::clicked, this, &ImposerGUI::quit);
  connect(b.save, &QPushButton::clicked, this, &ImposerGUI::save);
  connect(b.add, &QPushButton::clicked, this, &ImposerGUI::add);
  connect(b.del, &QPushButton::clicked, this, &ImposerGUI::del);
  connect(slider, &QSlider::valueChanged, this, &ImposerGUI::sliderChanged);
  connect(proportionCheck, &QCheckBox::toggled, this, &ImposerGUI::show_image);
  connect(fileList, &QListWidget::itemSelectionChanged, this, &ImposerGUI::selectionChanged);
  connect(b.selectAll, &QPushButton::clicked, this, &ImposerGUI::selectAll);
  connect(b.importScan, &QPushButton::clicked, this, &ImposerGUI::importScans);
}

void ImposerGUI::importScans() {
  if (scanJobs->busy() || scanJobs->stopping()) return;
  const QStringList scans = FileChooser::openFileNames(
      this, tr("Choose scans of printed shares"), FileChooser::lastFolder(QDir::homePath()),
      tr("Scans (*.png *.tif *.tiff *.jpg *.jpeg *.bmp);;All (*.*)"));
  if (scans.isEmpty()) return;
  FileChooser::rememberFolder(scans.first());
  const QString folder = FileChooser::folderName(
      this, tr("Choose the folder for the shares read back"), QFileInfo(scans.first()).path());
  if (folder.isEmpty()) return;
  UnscanRequest request;
  request.shares = scans;
  request.output = folder;
  request.intoFolder = true;
  QProgressDialog* progress =
      ShareRunner::jobProgress(this, tr("Reading the scans back …"), tr("Import scan – Tessellon"),
                               QStringLiteral("scanProgress"));
  scanJobs->start<UnscanJobResult>(
      [request](const CancelToken& token) {
        JobControl control;
        control.token = &token;
        return runUnscanJob(request, control);
      },
      [this, progress](const UnscanJobResult& result) {
        ShareRunner::endProgress(progress);
        if (result.outcome.kind == Outcome::Kind::Cancelled) return;
        if (!result.outcome.ok()) {
          MessageBox::critical(
              this, tr("Error"),
              tr("The scans could not be read back: %1").arg(result.outcome.reason));
          return;
        }
        QStringList lines;
        QStringList written;
        for (const UnscanPage& page : result.pages) {
          written << page.output;
          const QString file = QDir::toNativeSeparators(page.output);
          if (page.verified) {
            lines << tr("Participant %1's share, verified: every cell as printed: \"%2\"")
                         .arg(page.participant)
                         .arg(file);
          } else {
            // A page printed before pages carried a digest of their cells.
            lines << (page.uncertain == 0
                          ? tr("Participant %1's share, unverified, every cell certain: \"%2\"")
                                .arg(page.participant)
                                .arg(file)
                          : tr("Participant %1's share, unverified, %2 of %3 cells uncertain: "
                               "\"%4\"")
                                .arg(page.participant)
                                .arg(page.uncertain)
                                .arg(page.cells)
                                .arg(file));
          }
        }
        MessageBox::information(this, tr("Read back"), lines.join(QLatin1Char('\n')));
        addFiles(written);
      });
  connect(progress, &QProgressDialog::canceled, scanJobs, [this, progress] {
    scanJobs->cancel();
    progress->deleteLater();
  });
}

bool ImposerGUI::busy() const {
  return stackJobs->busy() || recoverJobs->busy() || addJobs->busy() || !toAdd.isEmpty() ||
         printJobs->busy() || printJobs->stopping() || scanJobs->busy() || scanJobs->stopping();
}

ImposerGUI::~ImposerGUI() {
  // The jobs stop before the windows they would fill go.
  delete stackJobs;
  delete recoverJobs;
  delete printJobs;
  delete addJobs;
}

void ImposerGUI::updateStatus() {
  QStringList stacked;
  for (int i = 0; i < imposer.count(); ++i) stacked << QString::fromUtf8(imposer.nameAt(i));
  const StackCheckResult check = checkStack(stacked);
  QString status = !check.outcome.ok()          ? check.outcome.reason
                   : !check.unchecked.isEmpty() ? check.unchecked
                                                : check.summary;
  // A line of its own reads as a sentence ("Participants 1 and 3 …").
  if (!status.isEmpty()) status[0] = status[0].toUpper();
  statusLabel->setText(status);
}

QStringList ImposerGUI::listedShares() const {
  QStringList names;
  for (int row = 0; row < fileList->count(); ++row) names << fileList->item(row)->text();
  return names;
}

void ImposerGUI::exportPdf() {
  if (fileList->count() == 0) {
    MessageBox::information(this, tr("Nothing to export"), tr("Add the shares to export first."));
    return;
  }
  ShareRunner::exportPdf(this, listedShares());
}

void ImposerGUI::print() {
  // One print at a time: a second press is no second copy, and a print
  // just cancelled may still be removing its file.
  if (printJobs->busy() || printJobs->stopping()) return;
  if (fileList->count() == 0) {
    MessageBox::information(this, tr("Nothing to print"), tr("Add the shares to print first."));
    return;
  }
  const QStringList shares = listedShares();
  PrintOptions options;
  const PictureHeader header = readPictureHeader(shares.first());
  options.fit = header.ok() && !planPrint(header.size, options, pixelAspectOf(header)).fits();
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setFullPage(true);
  if (printHook) {
    if (!printHook(*printer)) return;
  } else if (QPrintDialog chooser(printer.get(), this); chooser.exec() != QDialog::Accepted) {
    return;
  }
  // Printed to a file, the printer opens (and empties) the file before the
  // first share is read: it must not be one of them, nor a folder.
  const QString file =
      printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : QString();
  if (!file.isEmpty()) {
    const GuardResult guard = guardOutput(file, shares, Replace::Allowed);
    if (!guard.outcome.ok()) {
      MessageBox::critical(this, tr("Error"),
                           tr("The shares could not be printed: %1").arg(guard.outcome.reason));
      return;
    }
  }
  // Painted on a worker thread (a printer is a device a worker may paint
  // on); the dialog answers meanwhile, and Cancel is in reach.
  QProgressDialog* progress = ShareRunner::jobProgress(
      this, tr("Printing the shares …"), tr("Print – Tessellon"), QStringLiteral("printProgress"));
  printJobs->start<Outcome>(
      [printer, shares, options, file](const CancelToken& token) {
        const Outcome printed =
            paintSharePages(*printer, openForReading(shares), shares, options, token.stillGoing());
        // A file cut short is no print: it goes. (A printer has been sent
        // the pages painted so far.)
        if (!printed.ok() && !file.isEmpty()) QFile::remove(file);
        return printed;
      },
      [this, progress, file](const Outcome& printed) {
        ShareRunner::endProgress(progress);
        if (printed.ok() && !file.isEmpty()) {
          // Printed to a file: where it went, as Export PDF says.
          MessageBox::information(
              this, tr("Printed"),
              tr("The shares have been printed to \"%1\".").arg(QDir::toNativeSeparators(file)));
        } else if (!printed.ok() && printed.kind != Outcome::Kind::Cancelled) {
          MessageBox::critical(this, tr("Error"),
                               tr("The shares could not be printed: %1").arg(printed.reason));
        }
      });
  connect(progress, &QProgressDialog::canceled, printJobs, [this, progress] {
    printJobs->cancel();
    progress->deleteLater();
  });
}

void ImposerGUI::setPrintHook(PrintHook hook) { printHook = std::move(hook); }

QStringList ImposerGUI::stackedShares() const {
  QStringList stacked;
  for (int i = 0; i < imposer.count(); ++i) stacked << QString::fromUtf8(imposer.nameAt(i));
  return stacked;
}

void ImposerGUI::recover() {
  const QStringList stacked = stackedShares();
  if (stacked.isEmpty()) {
    MessageBox::critical(this, tr("Cannot recover"),
                         tr("Select the shares to recover from first."));
    return;
  }
  recoverStacked(false);
}

void ImposerGUI::recoverStacked(bool quietly) {
  const QStringList stacked = stackedShares();
  recoverJobs->start<RecoveryResult>(
      [stacked](const CancelToken& token) { return recoverSecret(stacked, 0, &token); },
      [this, quietly](RecoveryResult result) {
        if (result.picture.isNull()) {
          // A secret of an earlier stack must not stay on show as if it
          // were this one's.
          recoveredWindow.forget();
          if (!quietly) MessageBox::critical(this, tr("Cannot recover"), result.outcome.reason);
          return;
        }
        recoveredWindow.showSecret(result.picture, quietly, this,
                                   stackWindow.isVisible() ? &stackWindow : nullptr);
      });
}

void ImposerGUI::saveRecovered() {
  const QImage& recovered = recoveredWindow.secret();
  if (recovered.isNull()) return;
  // The chooser adds ".png" to a name that is neither PNG nor BMP before
  // it asks about replacing a file, so that the question names the file
  // written.
  const QString name = FileChooser::saveFileName(
      &recoveredWindow, tr("Save the recovered secret"),
      FileChooser::lastFolder(QDir::currentPath()), tr("Pictures (*.png *.bmp)"),
      QStringLiteral("png"), {QStringLiteral("png"), QStringLiteral("bmp")});
  if (name.isEmpty()) return;
  // The chooser has asked about replacing; the guard still keeps the
  // secret off the shares it came from and off a folder.
  Outcome saved = guardOutput(name, stackedShares(), Replace::Allowed).outcome;
  if (saved.ok()) saved = ::saveRecovered(recovered, name);
  if (!saved.ok()) {
    MessageBox::critical(
        &recoveredWindow, tr("Error"),
        tr("The recovered secret could not be saved as \"%1\": %2").arg(name, saved.reason));
    return;
  }
  FileChooser::rememberFolder(name);
  MessageBox::information(
      &recoveredWindow, tr("Saved"),
      tr("The recovered secret was saved as \"%1\".").arg(QDir::toNativeSeparators(name)));
}

void ImposerGUI::show_image() {
  updateStatus();
  if (recoveredWindow.isVisible()) {
    if (imposer.count() == 0) {
      recoverJobs->cancel();
      recoveredWindow.forget();
    } else {
      recoverStacked(true);
    }
  }
  if (imposer.count() == 0) {
    stackJobs->cancel();
    stackWindow.close();
    showBusy();
    return;
  }
  // The worker stacks a copy; the copy's cache of decoded pictures comes
  // back with the result, so the next refresh reads no file again.
  // The stack is made unzoomed and as compact as it can be (a bit a pixel
  // for black and white); the window enlarges only what it shows.
  struct Stacked {
    Imposer imposer;
    std::optional<QImage> picture;
    std::uint16_t zoom = 1;
    QSizeF stretch{1, 1};
  };
  stackJobs->start<Stacked>(
      [copy = imposer, stretch = proportionCheck->isChecked()](const CancelToken& token) mutable {
        Stacked stacked;
        stacked.picture = copy.stackUnzoomed(&token);
        stacked.zoom = copy.effectiveZoom();
        if (stretch && stacked.picture && !stacked.picture->isNull())
          stacked.stretch = pixelAspectOf(readPictureHeader(QString::fromUtf8(copy.nameAt(0))));
        stacked.imposer = std::move(copy);
        return stacked;
      },
      [this](Stacked stacked) {
        // Nothing changed the stack since (a change would have superseded
        // this job): the copy is the stack, with its cache.
        imposer = std::move(stacked.imposer);
        showBusy();
        if (!stacked.picture) {
          stackWindow.close();
          return;
        }
        const std::uint16_t zoom = stacked.zoom;
        // The label under the slider says the zoom shown, as the title does.
        zoomLabel->setText(tr("Zoom %1").arg(zoom));
        zoomLabel->setToolTip(zoom < imposer.zoom()
                                  ? tr("Zoom %1 would need too much memory").arg(imposer.zoom())
                                  : QString());
        stackWindow.showPicture(
            std::move(*stacked.picture), zoom, stacked.stretch,
            zoom < imposer.zoom()
                ? tr("Stack – Zoom %1 (%2 would need too much memory) – Tessellon")
                      .arg(zoom)
                      .arg(imposer.zoom())
                : tr("Stack – Zoom %1 – Tessellon").arg(zoom),
            this);
      });
  showBusy();
}

void ImposerGUI::showBusy() {
  // A save says so first: a stack being made for the window is the
  // lesser wait.
  busyLabel->setText(saveJobs->busy()    ? tr("Saving…")
                     : stackJobs->busy() ? tr("Stacking…")
                                         : QString());
}

void ImposerGUI::selectAll() {
  // One selection change per item, so the stack follows each of them.
  for (int row = 0; row < fileList->count(); ++row) {
    QListWidgetItem* item = fileList->item(row);
    if (item->isSelected()) continue;
    fileList->setCurrentItem(item, QItemSelectionModel::Select);
  }
}

void ImposerGUI::sliderChanged(int value) {
  imposer.setZoom(static_cast<std::uint16_t>(value));
  zoomLabel->setText(tr("Zoom %1").arg(value));
  show_image();
}

void ImposerGUI::selectionChanged() {
  QListWidgetItem* item = fileList->currentItem();
  if (!item) return;
  const QByteArray name = item->text().toUtf8();
  if (item->isSelected()) {
    imposer.addImage(name);
  } else {
    imposer.removeImage(name);
  }
  show_image();
}

void ImposerGUI::add() {
  const QStringList names = FileChooser::openFileNames(
      this, tr("Choose files to superimpose"), FileChooser::lastFolder(QDir::homePath()),
      tr("Pictures (*.bmp *.png *.jpg);;All (*.*)"));
  if (!names.isEmpty()) FileChooser::rememberFolder(names.first());
  addFiles(names);
}

void ImposerGUI::addFiles(const QStringList& names) {
  // Decoding large pictures takes seconds: the files are read on a worker,
  // and those chosen while it reads wait their turn.
  toAdd << names;
  if (addJobs->busy()) return;
  if (toAdd.isEmpty()) {
    show_image();
    return;
  }
  struct Read {
    Imposer decoded;  // the stack as it will be, its pictures decoded
    QStringList added;
    QStringList badNames;
    bool wrongSize = false;
    QStringList unreadable;
    QStringList refused;
  };
  QStringList listed = listedShares();
  statusLabel->setText(tr("Reading the pictures …"));
  addJobs->start<Read>(
      [copy = imposer, listed, names = std::exchange(toAdd, {})](const CancelToken& token) mutable {
        Read read;
        for (const QString& name : names) {
          if (token.cancelled()) break;
          // Shares that describe themselves must be of one set, each
          // participant once.
          const StackCheckResult check = checkStack(QStringList(listed) << name);
          if (!check.outcome.ok()) {
            read.refused << check.outcome.reason;
            continue;
          }
          const Imposer::AddResult added = copy.addImageChecked(name.toUtf8());
          if (added != Imposer::AddResult::Added) {
            read.badNames << name;
            if (added == Imposer::AddResult::SizeMismatch) {
              read.wrongSize = true;
            } else {
              read.unreadable << name + QStringLiteral(" (") + copy.outcome().reason +
                                     QStringLiteral(")");
            }
            continue;
          }
          listed << name;
          read.added << name;
        }
        read.decoded = std::move(copy);
        return read;
      },
      [this](Read read) {
        imposer.adoptPictures(read.decoded);
        for (const QString& name : read.badNames)
          std::cerr << "Fehlerhafter Dateiname: " << name.toStdString() << std::endl;
        for (const QString& name : read.added) {
          // Checked again against the stack as it is now (the user may have
          // changed it meanwhile); the pictures come from what the worker
          // decoded.
          const Imposer::AddResult added = imposer.addImageChecked(name.toUtf8());
          if (added == Imposer::AddResult::SizeMismatch) {
            read.wrongSize = true;
            continue;
          }
          if (added != Imposer::AddResult::Added) {
            read.unreadable << name + QStringLiteral(" (") + imposer.outcome().reason +
                                   QStringLiteral(")");
            continue;
          }
          fileList->addItem(name);
          // The stack holds the name already, so the selection signals this
          // causes find it consistent.
          for (QListWidgetItem* item :
               fileList->findItems(name, Qt::MatchFixedString | Qt::MatchCaseSensitive))
            item->setSelected(true);
        }
        if (read.wrongSize) {
          MessageBox::information(this, tr("Wrong size"),
                                  tr("Some images have not been added, because their size does "
                                     "not match the size of the images already in the list!"));
        }
        if (!read.refused.isEmpty()) {
          MessageBox::information(this, tr("Not added"),
                                  tr("These shares have not been added:\n\n%1")
                                      .arg(read.refused.join(QStringLiteral("\n"))));
        }
        if (!read.unreadable.isEmpty()) {
          MessageBox::information(this, tr("Unreadable files"),
                                  tr("These files could not be read as pictures, or not within "
                                     "memory, and have not been added:\n\n%1")
                                      .arg(read.unreadable.join(QStringLiteral("\n"))));
        }
        show_image();
        if (!toAdd.isEmpty()) addFiles({});
      });
}

void ImposerGUI::del() {
  for (QListWidgetItem* item : fileList->selectedItems()) {
    // Out of the stack before the item goes, so that the selection change
    // the deletion causes meets a consistent stack.
    imposer.removeImage(item->text().toUtf8());
    delete item;
  }
  show_image();
}

void ImposerGUI::save() {
  if (imposer.count() == 0) {
    MessageBox::information(this, tr("Nothing to save"),
                            tr("Nothing is stacked. Select the shares to stack in the list "
                               "first."));
    return;
  }
  const QString name = FileChooser::saveFileName(
      this, tr("Save file ..."), FileChooser::lastFolder(QDir::currentPath()),
      tr("Pictures (*.bmp *.png *.jpg);;All (*.*)"), QStringLiteral("bmp"));
  if (name.isEmpty()) return;
  // The chooser added ".bmp" to a name that lacks it, then asked about
  // replacing the file that name means.
  const QByteArray target = name.toUtf8();
  // Stacking and encoding a large stack take seconds: on a worker, over a
  // copy of the stack (its decoded pictures are shared, not copied).
  struct Saved {
    QByteArray name;
    Outcome outcome;
  };
  saveJobs->start<Saved>(
      [copy = imposer, target](const CancelToken& token) mutable {
        Saved saved;
        saved.name = target;
        saved.outcome = copy.save(saved.name, true, false, &token);
        return saved;
      },
      [this](Saved saved) {
        showBusy();
        const QString file = QString::fromUtf8(saved.name);
        if (!saved.outcome.ok()) {
          if (saved.outcome.kind != Outcome::Kind::Cancelled)
            MessageBox::critical(this, tr("Error"),
                                 tr("The stacked picture could not be saved as \"%1\": %2")
                                     .arg(file, saved.outcome.reason));
          return;
        }
        FileChooser::rememberFolder(file);
        QString said = tr("The stacked picture has been saved as \"%1\".").arg(file);
        // Shown stretched, saved as the shares' pixels are: a viewer that
        // reads the file's density shows it as the window did.
        if (proportionCheck->isChecked() && imposer.count() > 0 &&
            pixelAspectOf(readPictureHeader(QString::fromUtf8(imposer.nameAt(0)))) != QSizeF(1, 1))
          said += QLatin1Char(' ') +
                  tr("Its pixels are saved as the shares have them, not stretched as shown; "
                     "its density says their proportions.");
        MessageBox::information(this, tr("Saved"), said);
      });
  showBusy();
}

void ImposerGUI::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (!data || !data->hasUrls()) return;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
      event->acceptProposedAction();
      return;
    }
  }
}

void ImposerGUI::dropEvent(QDropEvent* event) {
  QStringList names;
  if (event->mimeData()) {
    for (const QUrl& url : event->mimeData()->urls())
      if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) names << url.toLocalFile();
  }
  if (names.isEmpty()) return;
  event->acceptProposedAction();
  addFiles(names);
}

void ImposerGUI::quit() {
  stackJobs->cancel();
  recoverJobs->cancel();
  stackWindow.close();
  recoveredWindow.close();
  accept();
}

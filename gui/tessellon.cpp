// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/tessellon.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "gui/appicon.h"
#include "gui/messagebox.h"
#include "gui/sharerunner.h"
#include "gui/windowplacement.h"

namespace {
// Settings group for the main window's own position, read in the constructor and written in the
// destructor.
const char* const kMainKey = "main";
// Settings group for the superimpose tool's place; the three sharing dialogs give their group
// through settingsKey() instead.
const char* const kImposerKey = "superimpose";
}  // namespace

// A null parent makes this a top-level window, as the tool dialogs are.
Tessellon::Tessellon() : QMainWindow(nullptr) {
  setWindowTitle(tr("Tessellon"));
  // The same icon as the installed one; the About box shows it too.
  setWindowIcon(appicon::icon());
  // The label is only a host: the button layout below is installed on it.
  centralLabel = new QLabel(this);
  setCentralWidget(centralLabel);
  createActions();
  createMenus();
  // The size and place the window has when the settings keep no position, or keep one on no
  // current screen.
  resize(150, 300);
  move(200, 200);
  // Where the user left the window in the last run.
  const QVariant kept = QSettings().value(QStringLiteral("%1/position").arg(kMainKey));
  // A key never written gives an invalid QVariant; both checks leave the 200, 200 default in place
  // for it.
  if (kept.canConvert<QPoint>() && !kept.isNull()) {
    const QPoint position = kept.toPoint();
    // screenAt() gives null for a point that lies on no attached screen, and then the default
    // place stands.
    const QScreen* screen = QGuiApplication::screenAt(position);
    if (screen) move(position);
  }

  auto* kOfK = new QPushButton(QStringLiteral("K out of K"));
  auto* kOfN = new QPushButton(QStringLiteral("K out of N"));
  auto* gas = new QPushButton(QStringLiteral("GAS-VCS"));
  auto* superimpose = new QPushButton(QStringLiteral("Superimpose"));
  // Giving the label to the layout's constructor installs the layout on it, so the four buttons
  // fill the central area top to bottom.
  auto* buttons = new QVBoxLayout(centralLabel);
  buttons->addWidget(kOfK);
  buttons->addWidget(kOfN);
  buttons->addWidget(gas);
  buttons->addWidget(superimpose);
  // The buttons lead to the same slots as the Mode menu's actions.
  connect(kOfK, &QPushButton::clicked, this, &Tessellon::KausK);
  connect(kOfN, &QPushButton::clicked, this, &Tessellon::KausN);
  connect(gas, &QPushButton::clicked, this, &Tessellon::Gas);
  connect(superimpose, &QPushButton::clicked, this, &Tessellon::SuperImpose);
  // Enter on a focused button presses it, as Space does (buttons outside
  // a dialog answer only Space otherwise).
  for (QPushButton* b : {kOfK, kOfN, gas, superimpose}) b->installEventFilter(this);
}

// Only a key press of Return or Enter on one of the filtered push buttons is taken here; every
// other event goes on to QMainWindow's handling.
bool Tessellon::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      // click() emits clicked(), so the key reaches the same slot as a mouse press.
      button->click();
      // True stops the key here, so the button does not also get it.
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// The destructor body runs before the dialog members are destroyed, so each can still report its
// geometry here.
Tessellon::~Tessellon() {
  QSettings().setValue(QStringLiteral("%1/position").arg(kMainKey), pos());
  // rememberPlace() writes only for a window that placeOnce() marked, so a tool never shown this
  // run keeps what it had in the settings.
  windowplacement::rememberPlace(&imposerDialog, kImposerKey);
  for (SharingDialog* dialog :
       std::initializer_list<SharingDialog*>{&kausKDialog, &kausNDialog, &gasDialog}) {
    // The preview comes off first, so the saved geometry is the dialog's size without it.
    dialog->dropSharePreview();
    windowplacement::rememberPlace(dialog, dialog->settingsKey());
  }
}

void Tessellon::createActions() {
  exitAct = new QAction(tr("&Exit"), this);
  exitAct->setStatusTip(tr("Exits the program"));
  connect(exitAct, &QAction::triggered, this, &Tessellon::exitProgram);

  aboutAct = new QAction(tr("&About"), this);
  aboutAct->setStatusTip(tr("Show the application's About box"));
  connect(aboutAct, &QAction::triggered, this, &Tessellon::About);

  aboutQtAct = new QAction(tr("About &Qt"), this);
  aboutQtAct->setStatusTip(tr("Show the Qt library's About box"));
  // Goes to the application object directly; the window has no slot of its own for it.
  connect(aboutQtAct, &QAction::triggered, qApp, &QApplication::aboutQt);

  // The k-out-of-k entry opens the dialog held as kausKDialog.
  kausKAct = new QAction(tr("&k out of k"), this);
  connect(kausKAct, &QAction::triggered, this, &Tessellon::KausK);
  kausNAct = new QAction(tr("k out of &n"), this);
  connect(kausNAct, &QAction::triggered, this, &Tessellon::KausN);
  gasAct = new QAction(tr("&GAS"), this);
  connect(gasAct, &QAction::triggered, this, &Tessellon::Gas);
  superImposeAct = new QAction(tr("&SuperImpose ..."), this);
  connect(superImposeAct, &QAction::triggered, this, &Tessellon::SuperImpose);
}

void Tessellon::createMenus() {
  modeMenu = menuBar()->addMenu(tr("&Mode"));
  modeMenu->addAction(kausKAct);
  modeMenu->addAction(kausNAct);
  modeMenu->addAction(gasAct);
  modeMenu->addAction(superImposeAct);
  modeMenu->addAction(exitAct);
  menuBar()->addSeparator();
  helpMenu = menuBar()->addMenu(tr("&Help"));
  helpMenu->addAction(aboutAct);
  helpMenu->addAction(aboutQtAct);
}

// placeOnce() acts only on the dialog's first showing, so a place the user chose later is not
// undone here.
void Tessellon::showTool(QWidget* dialog, const QString& key) {
  windowplacement::placeOnce(dialog, key, this);
  // Cascaded: a tool window that would open mostly over another one opens
  // a step down and to the right of it, so the title bars of both show.
  if (!dialog->isVisible()) {
    // The cascade compares against all four tools; the dialog itself and hidden tools are skipped
    // in the loop.
    const QWidget* tools[] = {&kausKDialog, &kausNDialog, &gasDialog, &imposerDialog};
    // The lowest, rightmost of the windows it would cover decides.
    const QWidget* covered = nullptr;
    // A dialog never shown may have a frame smaller than what it will open at, so its rectangle
    // takes the larger of that frame and its size hint.
    const QRect mine(dialog->pos(), dialog->frameGeometry().size().expandedTo(dialog->sizeHint()));
    for (const QWidget* other : tools) {
      if (other == dialog || !other->isVisible()) continue;
      const QRect shared = mine.intersected(other->frameGeometry());
      const QSize smaller = mine.size().boundedTo(other->frameGeometry().size());
      // "Mostly" means the overlap covers more than half of the smaller window. For example, 400 x
      // 300 against 500 x 400 overlapping 300 x 200: 2 x 60000 = 120000 is not greater than
      // 120000, so that is not mostly. The area is computed in 64 bits so that doubling a product
      // cannot overflow int.
      const bool mostly = 2 * std::int64_t{shared.width()} * shared.height() >
                          std::int64_t{smaller.width()} * smaller.height();
      // Ties are broken by x + y, so the window lying lowest and furthest right is the one stepped
      // from.
      if (mostly && (!covered || other->x() + other->y() > covered->x() + covered->y()))
        covered = other;
    }
    if (covered) dialog->move(covered->pos() + QPoint(32, 32));
  }
  dialog->show();
  // Runs after show(), when the frame is known, so a cascaded step past the screen's edge is
  // pulled back.
  windowplacement::keepWithinScreen(dialog);
}

void Tessellon::SuperImpose() { showTool(&imposerDialog, kImposerKey); }

void Tessellon::About() {
  // TESSELLON_VERSION must be a string-literal macro given at build time, since QStringLiteral
  // takes it.
  MessageBox::about(this, tr("About Tessellon"),
                    tr("Tessellon helps you to share images by using techniques called "
                       "<b>Visual Cryptography</b>. It is written and kept by the Tessellon "
                       "developers.") +
                        tr("<p>Version %1</p>").arg(QStringLiteral(TESSELLON_VERSION)) +
                        tr("<p>Tessellon is free software: you can redistribute it and/or modify "
                           "it under the terms of the GNU General Public License, version 3 or "
                           "(at your option) any later version. It comes with no warranty.</p>"));
}

void Tessellon::openSecret(const QString& file) {
  // The secret is set before the dialog shows, so it opens with the file already in place.
  kausKDialog.setSecret(file);
  showTool(&kausKDialog, kausKDialog.settingsKey());
}

void Tessellon::KausK() { showTool(&kausKDialog, kausKDialog.settingsKey()); }

void Tessellon::KausN() { showTool(&kausNDialog, kausNDialog.settingsKey()); }

void Tessellon::Gas() { showTool(&gasDialog, gasDialog.settingsKey()); }

void Tessellon::exitProgram() {
  const std::initializer_list<SharingDialog*> dialogs = {&kausKDialog, &kausNDialog, &gasDialog};
  // The question comes only while one of the three sharing dialogs is writing; otherwise the
  // program ends at once.
  if (std::any_of(dialogs.begin(), dialogs.end(),
                  [](const SharingDialog* dialog) { return dialog->isSharing(); })) {
    if (!MessageBox::question(this, tr("Exit Tessellon"),
                              tr("Shares are being written. Stop and exit?"),
                              tr("Nothing of the unfinished set is kept."))) {
      // A "no" leaves everything running as it was.
      return;
    }
    // Each dialog is told to cancel; one with no request running ignores it.
    for (SharingDialog* dialog : dialogs) dialog->cancelSharing();
  }
  // Every window goes, the dialogs and picture windows too; the event loop
  // ends once it is back (the unfinished request unwinds first).
  QApplication::closeAllWindows();
  // quit() only ends the event loop once control returns to it, after the cancelled requests have
  // unwound.
  QCoreApplication::quit();
}

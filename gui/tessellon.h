// SPDX-License-Identifier: GPL-3.0-or-later
// Tessellon: the main window, a launcher for the four tools.
//
// Owns one instance of each tool dialog for its whole life. The dialogs are
// top-level windows of their own (no parent), shown beside this window (or
// where the user left them in the last run). Mode > Exit ends the program
// with every window, asking first while shares are being written.
#ifndef TESSELLON_GUI_TESSELLON_H
#define TESSELLON_GUI_TESSELLON_H

#include <QMainWindow>

#include "gui/gasgui.h"
#include "gui/imposergui.h"
#include "gui/kausngui.h"
#include "gui/nausngui.h"

class QAction;
class QLabel;
class QMenu;

class Tessellon : public QMainWindow {
  Q_OBJECT

 public:
  Tessellon();
  ~Tessellon() override;

  // Opens the k-out-of-k dialog with `file` as the secret (a picture opened
  // with the program from a file manager).
  void openSecret(const QString& file);

 private slots:
  void SuperImpose();
  void About();
  void KausK();  // opens the k-out-of-k dialog (NausNGUI)
  void KausN();  // opens the k-out-of-n dialog (KausNGUI)
  void Gas();
  void exitProgram();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows `dialog` (kept under `key` in the settings), placed on its first
  // showing.
  void showTool(QWidget* dialog, const QString& key);

  void createActions();
  void createMenus();

  QLabel* centralLabel;
  QMenu* modeMenu;
  QMenu* helpMenu;
  QAction* exitAct;
  QAction* aboutAct;
  QAction* aboutQtAct;
  QAction* kausKAct;
  QAction* kausNAct;
  QAction* gasAct;
  QAction* superImposeAct;
  // Constructed in this order, destroyed in the reverse.
  ImposerGUI imposerDialog;
  NausNGUI kausKDialog;
  KausNGUI kausNDialog;
  GasGUI gasDialog;
};

#endif  // TESSELLON_GUI_TESSELLON_H

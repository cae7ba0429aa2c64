// SPDX-License-Identifier: GPL-3.0-or-later
// ImposerGUI: the superimpose tool. The user adds share pictures to a list
// (with Add, or by dropping them on the dialog); the selected ones are
// stacked and shown, zoomed, in a picture window of their own beside the
// dialog, scrolled when larger than the screen; the stack can be saved.
#ifndef TESSELLON_GUI_IMPOSERGUI_H
#define TESSELLON_GUI_IMPOSERGUI_H

#include <QDialog>
#include <QLabel>
#include <functional>

#include "core/wayback/imposer.h"
#include "gui/picturewindows.h"

class JobRunner;
class QCheckBox;
class QListWidget;
class QPrinter;

class QSlider;
class QPushButton;

class ImposerGUI : public QDialog {
  Q_OBJECT

 public:
  // A top-level dialog: no parent window; the picture window starts closed.
  ImposerGUI();
  ~ImposerGUI() override;
  // Answers the print dialog in place of the user until setPrintHook({}):
  // sets up the printer and says whether to print.
  using PrintHook = std::function<bool(QPrinter&)>;
  static void setPrintHook(PrintHook hook);
  // True while files are read for the list, a stack or a recovered secret
  // is being made for display, or the shares are printed (or a cancelled
  // print winds down).
  bool busy() const;

 private slots:
  void add();
  void del();
  void save();
  void quit();
  // Refreshes the picture window: the stack is made on a worker thread and
  // shown when ready (a newer refresh supersedes it), or the window closes
  // when nothing is stacked. An open recovered secret follows the stack.
  void show_image();
  void sliderChanged(int value);
  // Brings the stack in line with the current item's selection.
  void selectionChanged();
  // Recovers the secret from the stacked shares and shows it.
  void recover();
  // The listed shares as a PDF, or on a printer.
  void exportPdf();
  void print();
  void saveRecovered();
  // Selects every listed share, which stacks them all.
  void selectAll();
  // Reads scans of printed share pages back into share files (in a folder
  // the user chooses) and adds them to the list.
  void importScans();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The window's buttons, made by the constructor and owned by its layout.
  struct Buttons {
    QPushButton* add;
    QPushButton* del;
    QPushButton* save;
    QPushButton* quit;
    QPushButton* recover;
    QPushButton* exportPdf;
    QPushButton* print;
    QPushButton* selectAll;
    QPushButton* importScan;
  };
  // The constructor in its steps: the buttons made, everything laid out,
  // the controls set up and connected.
  Buttons makeButtons();
  void layOut(const Buttons& buttons, QSlider* slider);
  void setUpControls(QSlider* slider);
  void connectControls(const Buttons& buttons, QSlider* slider);
  // Adds the named files to the list and the stack, telling the user about
  // those it cannot add; then refreshes.
  void addFiles(const QStringList& names);
  // Names the stacked shares' set and participants under the list.
  void updateStatus();
  QStringList listedShares() const;
  QStringList stackedShares() const;
  // Recovers the stacked shares on a worker thread; shows the secret, or,
  // when `quietly` (the stack changed under an open secret), closes its
  // window instead of saying why not.
  void recoverStacked(bool quietly);

  QListWidget* fileList;
  QLabel* statusLabel;
  // "Stacking…" or "Saving…" while a stack is made or saved.
  QLabel* busyLabel;
  void showBusy();
  // Shows the stack with each pixel stretched as the files say, so that
  // square blocks look square and the secret keeps its proportions.
  QCheckBox* proportionCheck;
  Imposer imposer;
  QLabel* zoomLabel;  // the zoom under the slider
  StackWindow stackWindow;
  RecoveredWindow recoveredWindow;
  JobRunner* stackJobs;
  JobRunner* saveJobs;
  JobRunner* recoverJobs;
  JobRunner* printJobs;
  JobRunner* addJobs;
  JobRunner* scanJobs;
  QStringList toAdd;  // chosen while other files were still being read
};

#endif  // TESSELLON_GUI_IMPOSERGUI_H

// ImposerGUI: the superimpose tool. The user adds share pictures to a list;
// the selected ones are stacked and shown, zoomed, in a picture window of
// their own, and the stack can be saved as BMP.
#ifndef TESSELLON_GUI_IMPOSERGUI_H
#define TESSELLON_GUI_IMPOSERGUI_H

#include <QDialog>
#include <QLabel>

#include "core/imposer.h"

class QListWidget;
class QScrollArea;

class ImposerGUI : public QDialog {
  Q_OBJECT

 public:
  // A top-level dialog: no parent window; the picture window starts closed.
  ImposerGUI();

 private slots:
  void add();
  void del();
  void save();
  void quit();
  // Refreshes the picture window: shows the stack, or closes the window
  // when nothing is stacked.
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

 private:
  // Names the stacked shares' set and participants under the list.
  void updateStatus();
  QStringList listedShares() const;

  QListWidget* fileList;
  QLabel* statusLabel;
  Imposer imposer;
  QLabel imageLabel;  // the picture window, a top-level window of its own
  // The recovered secret, in a window of its own with a Save button.
  QWidget recoveredWindow;
  QLabel* recoveredLabel;
  QImage recovered;
};

#endif  // TESSELLON_GUI_IMPOSERGUI_H

// KausNGUI: shares a picture among n participants of whom any k suffice.
#ifndef TESSELLON_GUI_KAUSNGUI_H
#define TESSELLON_GUI_KAUSNGUI_H

#include <QDialog>

class FileTypeBox;
class QCheckBox;
class QPushButton;
class SecretPanel;
class QLineEdit;
class QSpinBox;

class KausNGUI : public QDialog {
  Q_OBJECT

 public:
  // A top-level dialog: no parent window.
  KausNGUI();

 private slots:
  // Plans the request as the dialog stands and shows what it takes.
  void replan();
  void shareNow();
  void open();
  // Keeps k <= n: n's new value becomes k's maximum.
  void nchanged(int n);

 private:
  QLineEdit* fileEdit;
  QSpinBox* nSpin;
  QSpinBox* kSpin;
  QCheckBox* squareCheck;
  FileTypeBox* fileTypeBox;
  SecretPanel* secretPanel;
  QPushButton* shareButton;
  QCheckBox* sizeCheck;     // shares the size of the secret
  QCheckBox* optimalCheck;  // the best contrast k of n allows
};

#endif  // TESSELLON_GUI_KAUSNGUI_H

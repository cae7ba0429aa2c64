// NausNGUI: shares a picture among k participants who are all needed.
#ifndef TESSELLON_GUI_NAUSNGUI_H
#define TESSELLON_GUI_NAUSNGUI_H

#include <QDialog>

class FileTypeBox;
class QCheckBox;
class QPushButton;
class SecretPanel;
class QLineEdit;
class QSpinBox;

class NausNGUI : public QDialog {
  Q_OBJECT

 public:
  // A top-level dialog: no parent window.
  NausNGUI();

  // Puts `file` in the secret field.
  void setSecret(const QString& file);

 private slots:
  // Plans the request as the dialog stands and shows what it takes.
  void replan();
  void shareNow();
  void open();

 private:
  QLineEdit* fileEdit;
  QSpinBox* userSpin;
  QCheckBox* squareCheck;
  FileTypeBox* fileTypeBox;
  SecretPanel* secretPanel;
  QPushButton* shareButton;
  QCheckBox* sizeCheck;  // shares the size of the secret
};

#endif  // TESSELLON_GUI_NAUSNGUI_H

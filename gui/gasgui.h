// GasGUI: shares a picture under a general access structure entered as a
// list of qualified sets. Stays open after sharing so the structure can be
// changed and shared again.
#ifndef TESSELLON_GUI_GASGUI_H
#define TESSELLON_GUI_GASGUI_H

#include <QDialog>

class FileTypeBox;
class QCheckBox;
class QPushButton;
class SecretPanel;
class QLineEdit;
class QListWidget;

class GasGUI : public QDialog {
  Q_OBJECT

 public:
  // A top-level dialog: no parent window.
  GasGUI();

 private slots:
  // Plans the request as the dialog stands and shows what it takes.
  void replan();
  void open();
  // Appends the participants typed in the set field as a row "1,2,5".
  void add();
  void remove();
  void share();

 private:
  QLineEdit* setEdit;
  QLineEdit* fileEdit;
  QCheckBox* squareCheck;
  FileTypeBox* fileTypeBox;
  SecretPanel* secretPanel;
  QPushButton* shareButton;
  QCheckBox* sizeCheck;  // shares the size of the secret
  QListWidget* setList;
};

#endif  // TESSELLON_GUI_GASGUI_H

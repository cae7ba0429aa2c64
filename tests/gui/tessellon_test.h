#ifndef TESSELLON_TESTS_GUI_TESSELLON_TEST_H
#define TESSELLON_TESTS_GUI_TESSELLON_TEST_H

#include <QObject>

class TessellonTest : public QObject {
  Q_OBJECT

 private slots:
  void windowGeometryAndButtons();
  void menusAndTheirEntries();
  void buttonsAndEntriesShowOneDialogEach_data();
  void buttonsAndEntriesShowOneDialogEach();
  void aboutBox();
  void exitHidesOnlyTheMainWindow();
};

#endif  // TESSELLON_TESTS_GUI_TESSELLON_TEST_H

// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TESSELLON_TESTS_GUI_TESSELLON_TEST_H
#define TESSELLON_TESTS_GUI_TESSELLON_TEST_H

#include <QObject>
#include <QTemporaryDir>
#include <memory>

// Qt Test runs every private slot as a test function, in the order declared, except for init and
// cleanup.
class TessellonTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init before every test slot and cleanup after it, and does so for each data row
  // of a data-driven test, so each run starts from fresh state.
  void init();
  void cleanup();
  void windowGeometryAndButtons();
  void aBoxKeepsAPathOnOneLine();
  void menusAndTheirEntries();
  // Supplies the rows for the slot of the same name without the _data suffix; that slot then runs
  // once per row.
  void buttonsAndEntriesShowOneDialogEach_data();
  void buttonsAndEntriesShowOneDialogEach();
  void aboutBox();
  void exitClosesEveryWindow();
  void exitWhileWritingAsksFirst();
  void dialogsOpenBesideTheWindowAndComeBackWhereLeft();
  void toolWindowsOpenCascaded();
  void aLongMessageIsWrappedNotCut();

 private:
  // QTemporaryDir deletes its directory and contents when destroyed, so resetting this pointer
  // removes whatever a test wrote.
  std::unique_ptr<QTemporaryDir> dir;
};

#endif  // TESSELLON_TESTS_GUI_TESSELLON_TEST_H

// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TESSELLON_TESTS_GUI_IMPOSERGUI_TEST_H
#define TESSELLON_TESTS_GUI_IMPOSERGUI_TEST_H

#include <QObject>
#include <QTemporaryDir>
#include <memory>

// Qt Test runs each private slot below as one test function, in declaration order, and main runs
// this class after TessellonTest and SharingDialogsTest, adding its failures to the same exit
// status.
class ImposerGUITest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init before every test function, so each one can start from a state of its own.
  void init();
  // Qt Test calls cleanup after every test function, even one whose check failed.
  void cleanup();

  void layoutAndSlider();
  void addRefusesAFileOfAnotherSize();
  void addReportsUnreadableFilesApart();
  void cancelledChooserStillRefreshes();
  void addingAListedFileSelectsBothItems();
  void deselectingRemovesFromTheStack();
  void delWithNothingSelectedOnlyRefreshes();
  void deletingTheLastClosesThePictureWindow();
  void sliderZoomsThePicture();
  void largeStackScrollsWithinTheScreen();
  void largeWindowsOpenBesideTheDialogWithinTheScreen();
  void selectAllStacksEveryShare();
  void droppedSharesAreAdded();
  void filesChosenWhileOthersAreReadWaitTheirTurn();
  void saveWritesBmpAndReportsFailures();
  void quitKeepsListAndSelection();
  void describedSharesAreCheckedAndRecovered();
  void importedScansAreReadBackAndAdded();
  void squareBlocksShowInTheSecretsProportions();
  void listedSharesExportAsPdf();
  // The _data slot fills the table of rows that Qt Test runs the function below with, once per
  // row.
  void aSavedNameGetsItsExtensionBeforeTheOneQuestion_data();
  void aSavedNameGetsItsExtensionBeforeTheOneQuestion();
  void pdfOptionsSayWhatPrintsAndRefuseWhatDoesNot();
  void saveAsksBeforeReplacingTheNameWithBmp();
  void savingALargeStackKeepsTheWindowAnswering();
  void aCancelledExportOrPrintWritesNothing();
  void printingToAFileNeverReplacesAShare();

 private:
  QString picture(const QString& name, const QStringList& rows);
  // Held by pointer so that it can be replaced or released between test functions; a QTemporaryDir
  // removes its folder when destroyed.
  std::unique_ptr<QTemporaryDir> dir;
};

#endif  // TESSELLON_TESTS_GUI_IMPOSERGUI_TEST_H

// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TESSELLON_TESTS_GUI_SHARINGDIALOGS_TEST_H
#define TESSELLON_TESTS_GUI_SHARINGDIALOGS_TEST_H

#include <QObject>
#include <QTemporaryDir>
#include <memory>

// Qt Test fixture for the sharing dialogs: QtTest runs each private slot as one test, and a slot
// ending in _data fills the rows for the test of the same name without that suffix.
class SharingDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls this before every test function.
  void init();
  // QtTest calls this after every test function, even one that failed.
  void cleanup();

  void kOfKStartsAtTwoWithinTwoToTwenty();
  void emptyNameIsRefusedAndTheDialogStays_data();
  void emptyNameIsRefusedAndTheDialogStays();
  void missingSecretGivesUnspecifiedError_data();
  void missingSecretGivesUnspecifiedError();
  void kOfKSharesAndReportsTheNames();
  void chooserFillsTheNameAndACancelledOneKeepsIt();
  void valuesAreKeptBetweenShowings();
  void requestOverTheBudgetIsRefusedAndTheDialogStays();
  void unwritableShareIsAnErrorNamingTheFile();
  void cancelWritesNothingAndKeepsTheDialog();
  void theWindowAnswersWhileTheBasisIsBuilt();
  void thePanelSaysWhatIsWrongBeforeShare();
  void aNearlyBlankPictureIsSaidBeforeShare_data();
  void aNearlyBlankPictureIsSaidBeforeShare();
  void kOfNSpinBoxesKeepKAtMostN();
  void kOfNSharesTwoOfThree();
  void gasAddTakesSetsAndRefusesWhatIsNone_data();
  void gasAddTakesSetsAndRefusesWhatIsNone();
  void gasEnterInTheSetFieldAdds();
  void enterShares_data();
  void enterShares();
  void manySharesAreNamedFirstToLastWithTheFolder();
  void leftoverSharesAreWarnedOf();
  void sharesGoToTheChosenFolder();
  void droppedPictureBecomesTheSecret();
  void optionsAndFolderAreRemembered();
  void twoDialogsShareAtOnceButADialogOnceAtATime();
  void gasRefusesBadStructures_data();
  void gasRefusesBadStructures();
  void gasSharesAndStaysOpen();
  void gasSharesOnePerParticipant_data();
  void gasSharesOnePerParticipant();
  void fileTypeIsUsedAndRemembered();
  void coversAreListedAndShared();
  void theSharePreviewShowsTheCoverBesideTheSecret();
  void aFileTypeChosenInOneDialogReachesTheOpenOnes();
  void sizeInvariantSharesHaveTheSecretsSize();
  void bestContrastUsesTheOptimalBasis();
  void previewAndFiguresFollowTheOptions();
  void largePicturesPreviewQuickly();
  void colourSecretsAreSharedInColour();
  void faintStacksAndLargeRequestsAreSaidBeforeShare();
  void tabFollowsTheLayout();

 private:
  // The file name defaults to secret.png, so most tests can call it without an argument.
  QString secret(const QString& name = QStringLiteral("secret.png"));
  // Held by pointer so that a new directory can be made for each test; QTemporaryDir deletes its
  // directory when it is destroyed.
  std::unique_ptr<QTemporaryDir> dir;
};

#endif  // TESSELLON_TESTS_GUI_SHARINGDIALOGS_TEST_H

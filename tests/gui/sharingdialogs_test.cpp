// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharingdialogs_test.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>
#include <cmath>
#include <set>

#include "gui/gasgui.h"
#include "gui/kausngui.h"
#include "gui/nausngui.h"
#include "gui/sharerunner.h"
#include "guitestsupport.h"

namespace {

// Builds the exact Success text for a list of full share paths, one per line; for names {A, B} it
// gives "The Shares\n\nA\nB\n\nhave been written".
QString successText(const QStringList& names) {
  return "The Shares\n\n" + names.join('\n') + "\n\nhave been written";
}

// Any kind other than the two names checked yields the GAS dialog, so a misspelt kind silently
// tests GasGUI.
std::unique_ptr<QDialog> makeDialog(const QString& kind) {
  if (kind == "NausNGUI") return std::make_unique<NausNGUI>();
  if (kind == "KausNGUI") return std::make_unique<KausNGUI>();
  return std::make_unique<GasGUI>();
}

// Looks the line edit up by object name; findChild gives nullptr when no child has that name, so
// callers crash rather than fail if the name changes.
QLineEdit* fileEdit(QDialog* dialog) { return dialog->findChild<QLineEdit*>("fileEdit"); }

// A dialog of `kind` that can share two shares as it stands: the GAS
// dialog gets the qualified set 1,2.
std::unique_ptr<QDialog> twoShareDialog(const QString& kind) {
  // The k out of k and k out of n dialogs start at two participants, so only the GAS dialog, whose
  // set list starts empty, needs a row.
  auto dialog = makeDialog(kind);
  // The list is found by its object name, setList, the same stop tabFollowsTheLayout expects in
  // the GAS tab order.
  if (kind == "GasGUI") dialog->findChild<QListWidget*>("setList")->addItem("1,2");
  return dialog;
}

// Presses Share and gives the title of the one box that followed (empty
// when there was not exactly one).
QString shareOnce(QDialog* dialog) {
  // Made before Share is pressed, so that it records every box the press raises.
  BoxCatcher catcher;
  // This sentinel can never equal a box title such as Success, so a caller comparing the result
  // fails and shows why.
  if (!shareAndWait(dialog)) return QStringLiteral("(did not end)");
  // No box and several boxes both give an empty title, so a caller expecting one title fails in
  // either case.
  return catcher.boxes.size() == 1 ? catcher.boxes[0].title : QString();
}

// Only files count: a folder named like a share, such as the Share2.bmp folder made in
// unwritableShareIsAnErrorNamingTheFile, is not listed.
QStringList shareFiles(const QString& dir) {
  return QDir(dir).entryList({"Share*"}, QDir::Files, QDir::Name);
}

}  // namespace

// Clearing the settings first keeps choices remembered by an earlier test (file type, folder, spin
// values, conversion) from changing this one's defaults; the new temporary folder means shareFiles
// sees only this test's shares.
void SharingDialogsTest::init() {
  QSettings().clear();
  dir = std::make_unique<QTemporaryDir>();
}

// Destroying the QTemporaryDir deletes its folder with the secrets and shares written in it.
void SharingDialogsTest::cleanup() { dir.reset(); }

// Writes the 4 x 2 two-row pattern into the test folder; called with no name it is saved as
// secret.png, the name valuesAreKeptBetweenShowings expects. Failing to save aborts the whole run
// through qFatal, not just this test.
QString SharingDialogsTest::secret(const QString& name) {
  const QString path = dir->filePath(name);
  if (!pictureOf({"#..#", ".##."}).save(path)) qFatal("cannot write the secret");
  return path;
}

// The k out of k dialog's defaults: two participants within 2 to 20, the check box off and no file
// name.
void SharingDialogsTest::kOfKStartsAtTwoWithinTwoToTwenty() {
  NausNGUI dialog;
  auto* spin = dialog.findChild<QSpinBox*>();
  QCOMPARE(spin->value(), 2);
  QCOMPARE(spin->minimum(), 2);
  QCOMPARE(spin->maximum(), 20);
  QVERIFY(!dialog.findChild<QCheckBox*>()->isChecked());
  QVERIFY(fileEdit(&dialog)->text().isEmpty());
  QCOMPARE(dialog.windowTitle(), QStringLiteral("K out of K – Tessellon"));
}

// Both rows share with an empty name; the GAS dialog is left out.
void SharingDialogsTest::emptyNameIsRefusedAndTheDialogStays_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("k of k") << "NausNGUI";
  QTest::newRow("k of n") << "KausNGUI";
}

// The same single box must remain after Cancel, so closing the dialog raises no box of its own.
void SharingDialogsTest::emptyNameIsRefusedAndTheDialogStays() {
  QFETCH(QString, kind);
  auto dialog = makeDialog(kind);
  dialog->show();
  BoxCatcher catcher;
  QVERIFY(shareAndWait(dialog.get()));
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Error"));
  QCOMPARE(catcher.boxes[0].text, QStringLiteral("You have to supply a secret to share!"));
  QVERIFY(dialog->isVisible());
  button(dialog.get(), "Cancel")->click();
  QVERIFY(!dialog->isVisible());
  QCOMPARE(catcher.boxes.size(), 1);
}

// The GAS dialog stays open after the error, while the other two close, which the staysOpen column
// records.
void SharingDialogsTest::missingSecretGivesUnspecifiedError_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("staysOpen");
  QTest::newRow("k of k") << "NausNGUI" << false;
  QTest::newRow("k of n") << "KausNGUI" << false;
  QTest::newRow("gas") << "GasGUI" << true;
}

// twoShareDialog makes sure the GAS dialog's refusal comes from the missing file and not from its
// empty set list.
void SharingDialogsTest::missingSecretGivesUnspecifiedError() {
  QFETCH(QString, kind);
  QFETCH(bool, staysOpen);
  auto dialog = twoShareDialog(kind);
  dialog->show();
  fileEdit(dialog.get())->setText(dir->filePath("missing.png"));
  BoxCatcher catcher;
  QVERIFY(shareAndWait(dialog.get()));
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Error"));
  QCOMPARE(catcher.boxes[0].text, QStringLiteral("Unspecified error!"));
  // The core's reason comes with it, under the critical icon.
  QVERIFY2(catcher.boxes[0].informativeText.contains("does not exist"),
           qPrintable(catcher.boxes[0].informativeText));
  QCOMPARE(catcher.boxes[0].icon, static_cast<int>(QMessageBox::Critical));
  QCOMPARE(dialog->isVisible(), staysOpen);
  // Nothing named Share* may be left behind by the failed attempt.
  QVERIFY(shareFiles(dir->path()).isEmpty());
}

// Three participants are chosen; each share must come out 8 x 4, twice the 4 x 2 secret in each
// direction, and the dialog closes after success.
void SharingDialogsTest::kOfKSharesAndReportsTheNames() {
  NausNGUI dialog;
  dialog.show();
  const QString file = secret();
  fileEdit(&dialog)->setText(file);
  dialog.findChild<QSpinBox*>()->setValue(3);
  BoxCatcher catcher;
  QVERIFY(shareAndWait(&dialog));
  const QStringList names = {dir->filePath("Share1.bmp"), dir->filePath("Share2.bmp"),
                             dir->filePath("Share3.bmp")};
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Success"));
  QCOMPARE(catcher.boxes[0].text, successText(names));
  QVERIFY(!dialog.isVisible());
  for (const QString& name : names) QCOMPARE(QImage(name).size(), QSize(8, 4));
}

// The script answers the first Open with a path and the second with nothing, as a cancelled
// chooser; the second click must leave the name as it was. With settings cleared, the chooser
// starts in the home folder.
void SharingDialogsTest::chooserFillsTheNameAndACancelledOneKeepsIt() {
  for (const char* kind : {"NausNGUI", "KausNGUI", "GasGUI"}) {
    auto dialog = makeDialog(kind);
    ChooserScript chooser({{"/pictures/first.png"}, {}});
    button(dialog.get(), "Open")->click();
    QCOMPARE(fileEdit(dialog.get())->text(), QStringLiteral("/pictures/first.png"));
    button(dialog.get(), "Open")->click();
    QCOMPARE(fileEdit(dialog.get())->text(), QStringLiteral("/pictures/first.png"));
    QCOMPARE(chooser.requests.size(), 2);
    QCOMPARE(chooser.requests[0].caption, QStringLiteral("Choose File to share"));
    QCOMPARE(chooser.requests[0].directory, QDir::homePath());
    QCOMPARE(chooser.requests[0].filter, QStringLiteral("Pictures (*.bmp *.png *.jpg)"));
  }
}

// Focus is moved to the spin box on purpose, so that showing the dialog again must move it back to
// the file name.
void SharingDialogsTest::valuesAreKeptBetweenShowings() {
  NausNGUI dialog;
  dialog.show();
  fileEdit(&dialog)->setText(secret());
  dialog.findChild<QSpinBox*>()->setValue(4);
  dialog.findChild<QCheckBox*>()->setChecked(true);
  {
    BoxCatcher catcher;
    QVERIFY(shareAndWait(&dialog));
    // value(0) yields an empty title when no box came, so a missing box fails the comparison
    // instead of reading out of range.
    QCOMPARE(catcher.boxes.value(0).title, QStringLiteral("Success"));
  }
  dialog.findChild<QSpinBox*>()->setFocus();
  dialog.show();
  // Shown again, the dialog starts at the secret's name.
  QCOMPARE(dialog.focusWidget(), fileEdit(&dialog));
  QCOMPARE(fileEdit(&dialog)->text(), dir->filePath("secret.png"));
  QCOMPARE(dialog.findChild<QSpinBox*>()->value(), 4);
  QVERIFY(dialog.findChild<QCheckBox*>()->isChecked());
}

// A 100 x 100 white picture shared among 20 participants is over the size the dialog allows. QTRY
// waits because the figures are worked out after the name and spin box change, not at once.
void SharingDialogsTest::requestOverTheBudgetIsRefusedAndTheDialogStays() {
  QImage large(100, 100, QImage::Format_RGB32);
  large.fill(Qt::white);
  QVERIFY(large.save(dir->filePath("large.png")));
  NausNGUI dialog;
  dialog.show();
  fileEdit(&dialog)->setText(dir->filePath("large.png"));
  dialog.findChild<QSpinBox*>()->setValue(20);
  // The reason stands in place of the figures and Share is off; one click
  // fits the secret to a size that works.
  auto* share = button(&dialog, "Share");
  QTRY_VERIFY(!share->isEnabled());
  const QString reason = dialog.findChild<QLabel*>("figuresLabel")->text();
  QVERIFY2(reason.contains("would need"), qPrintable(reason));
  auto* fit = dialog.findChild<QPushButton*>("fitButton");
  // isVisibleTo checks the button would show inside the dialog, independent of whether the window
  // itself is exposed.
  QVERIFY(fit->isVisibleTo(&dialog));
  QVERIFY2(fit->text().startsWith("Fit to "), qPrintable(fit->text()));
  QVERIFY(shareFiles(dir->path()).isEmpty());
  fit->click();
  QTRY_VERIFY(share->isEnabled());
  QVERIFY(!fit->isVisibleTo(&dialog));
  QVERIFY(dialog.findChild<QCheckBox*>("fitCheck")->isChecked());
  // Fitting shrinks the secret, not the number of participants, which stays at 20.
  QCOMPARE(dialog.findChild<QSpinBox*>()->value(), 20);
  QVERIFY(dialog.isVisible());
  // The fit answered this secret: another is shared at its own size, and
  // this one comes back fitted only if fitted again.
  QVERIFY(large.save(dir->filePath("other.png")));
  // A second picture of the same size must come back over the budget, so the fit is tied to the
  // picture it was made for.
  fileEdit(&dialog)->setText(dir->filePath("other.png"));
  QTRY_VERIFY(!share->isEnabled());
  QVERIFY(!dialog.findChild<QCheckBox*>("fitCheck")->isChecked());
  QVERIFY(fit->isVisibleTo(&dialog));
}

void SharingDialogsTest::unwritableShareIsAnErrorNamingTheFile() {
  // A folder named Share2.bmp, with a file inside so it is not empty, makes writing the second
  // share fail.
  QVERIFY(QDir(dir->path()).mkpath("Share2.bmp/in-the-way"));
  NausNGUI dialog;
  dialog.show();
  fileEdit(&dialog)->setText(secret());
  BoxCatcher catcher;
  QVERIFY(shareAndWait(&dialog));
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Error"));
  QVERIFY2(catcher.boxes[0].text.contains(dir->filePath("Share2.bmp")),
           qPrintable(catcher.boxes[0].text));
  // Only the secret is left: Share1.bmp, written before the failure, is gone as well as
  // Share2.bmp.
  QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({"secret.png"}));
}

// Each stage sets a field and waits with QTRY for the panel, since its text follows the field
// after a delay.
void SharingDialogsTest::thePanelSaysWhatIsWrongBeforeShare() {
  NausNGUI dialog;
  dialog.show();
  auto* figures = dialog.findChild<QLabel*>("figuresLabel");
  // A name that is no picture: said under the name while typing.
  fileEdit(&dialog)->setText(dir->filePath("missing.png"));
  QTRY_VERIFY2(figures->text().contains("does not exist"), qPrintable(figures->text()));
  // A picture without a pure black pixel: the warning and one click to
  // Dither; shared exactly anyway, it is refused with the way forward.
  QImage grey(16, 8, QImage::Format_RGB32);
  // Dark grey at 90 with one pixel at 20: nothing is pure black, so an exact conversion would
  // leave the secret empty.
  grey.fill(qRgb(90, 90, 90));
  grey.setPixel(3, 3, qRgb(20, 20, 20));
  QVERIFY(grey.save(dir->filePath("grey.png")));
  fileEdit(&dialog)->setText(dir->filePath("grey.png"));
  auto* warning = dialog.findChild<QLabel*>("warningLabel");
  auto* dither = dialog.findChild<QPushButton*>("ditherButton");
  QTRY_VERIFY(warning->isVisibleTo(&dialog));
  QVERIFY2(warning->text().contains("the shares would hide nothing"), qPrintable(warning->text()));
  {
    BoxCatcher catcher;
    QVERIFY(shareAndWait(&dialog));
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Error"));
    QVERIFY2(catcher.boxes[0].text.contains("no black pixel") &&
                 catcher.boxes[0].text.contains("Choose Threshold or Dither"),
             qPrintable(catcher.boxes[0].text));
  }
  QVERIFY(shareFiles(dir->path()).isEmpty());
  dither->click();
  // The Dither button selects the third conversion, index 2; the Threshold conversion is index 1
  // elsewhere in this file.
  QCOMPARE(dialog.findChild<QComboBox*>("conversionBox")->currentIndex(), 2);
  QVERIFY(!warning->isVisibleTo(&dialog));
  // A folder that cannot take the shares: said in place, Share off.
  auto* folder = dialog.findChild<QLineEdit*>("folderEdit");
  auto* share = button(&dialog, "Share");
  folder->setText(dir->filePath("no-such-folder"));
  QTRY_VERIFY2(figures->text().contains("does not exist"), qPrintable(figures->text()));
  QVERIFY(!share->isEnabled());
  // A file's path given as the folder gives the is not a folder text.
  folder->setText(dir->filePath("grey.png"));
  QTRY_VERIFY2(figures->text().contains("is not a folder"), qPrintable(figures->text()));
  QVERIFY(!share->isEnabled());
  // An empty folder field means the shares go beside the secret, so Share is allowed again.
  folder->clear();
  QTRY_VERIFY(share->isEnabled());
  BoxCatcher catcher;
  QVERIFY(shareAndWait(&dialog));
  QCOMPARE(catcher.boxes.value(0).title, QStringLiteral("Success"));
}

// Of 400 x 400 = 160000 pixels, three black ones are 3 / 160000 = 0.001875 %, which the warning
// rounds to 0.0019 %.
void SharingDialogsTest::aNearlyBlankPictureIsSaidBeforeShare_data() {
  QTest::addColumn<int>("blackPixels");  // of 400 x 400, the rest grey or white
  QTest::addColumn<QRgb>("rest");
  QTest::addColumn<QString>("says");
  QTest::addColumn<bool>("dither");
  // A photo with a handful of pure black pixels stacks as uniform grey.
  QTest::newRow("three black pixels")
      << 3 << qRgb(120, 130, 140) << "Only 0.0019 % of the picture is black as converted" << true;
  QTest::newRow("all black") << 400 * 400 << qRgb(0, 0, 0)
                             << "100 % of the picture is black as converted" << true;
  // Nothing to dither on a white page.
  QTest::newRow("blank") << 0 << qRgb(255, 255, 255) << "This picture is blank" << false;
}

// The Dither button is offered only when there is grey to dither; a white page has none.
void SharingDialogsTest::aNearlyBlankPictureIsSaidBeforeShare() {
  QFETCH(int, blackPixels);
  QFETCH(QRgb, rest);
  QFETCH(QString, says);
  QFETCH(bool, dither);
  QImage photo(400, 400, QImage::Format_RGB32);
  photo.fill(rest);
  // Pixels are blackened in reading order, column i % 400 of row i / 400; for all black, 160000
  // pixels cover the whole picture.
  for (int i = 0; i < blackPixels; ++i) photo.setPixel(i % 400, i / 400, qRgb(0, 0, 0));
  QVERIFY(photo.save(dir->filePath("photo.png")));
  NausNGUI dialog;
  dialog.show();
  fileEdit(&dialog)->setText(dir->filePath("photo.png"));
  auto* warning = dialog.findChild<QLabel*>("warningLabel");
  QTRY_VERIFY(warning->isVisibleTo(&dialog));
  QVERIFY2(warning->text().contains(says), qPrintable(warning->text()));
  QCOMPARE(dialog.findChild<QPushButton*>("ditherButton")->isVisibleTo(&dialog), dither);
}

// StallMeter is started before the spin boxes change, so the wait it compares with covers the
// whole build.
void SharingDialogsTest::theWindowAnswersWhileTheBasisIsBuilt() {
  // 16 of 20 takes its basis seconds to build. The plan waits for it on a
  // worker thread: the loop keeps turning all the while, so the longest
  // stall is a small part of the wait (a window that built it itself would
  // stall for all of it).
  KausNGUI dialog;
  dialog.show();
  fileEdit(&dialog)->setText(secret());
  auto* figures = dialog.findChild<QLabel*>("figuresLabel");
  StallMeter meter;
  QElapsedTimer waited;
  waited.start();
  // n is raised to 20 before k, because k cannot pass n and would be held at 2.
  dialog.findChild<QSpinBox*>("nSpin")->setValue(20);
  dialog.findChild<QSpinBox*>("kSpin")->setValue(16);
  // Working out must show within five seconds, and may take up to two minutes to go.
  QTRY_VERIFY_WITH_TIMEOUT(figures->text().contains("Working out"), 5000);
  QTRY_VERIFY_WITH_TIMEOUT(!figures->text().contains("Working out"), 120000);
  QVERIFY2(figures->text().contains("Pixel expansion") || figures->text().contains("need"),
           qPrintable(figures->text()));
  // The longest single stall must be under a quarter of the time waited; for a 20 s wait, under 5
  // s.
  QVERIFY2(
      meter.longest() * 4 < waited.elapsed(),
      qPrintable(QString("stalled %1 ms of %2 ms").arg(meter.longest()).arg(waited.elapsed())));
  // Stepping back and forth costs no rebuild: the plan is there at once
  // after the pause.
  dialog.findChild<QSpinBox*>("kSpin")->setValue(15);
  dialog.findChild<QSpinBox*>("kSpin")->setValue(16);
  QTRY_VERIFY(!figures->text().contains("Working out"));
}

void SharingDialogsTest::cancelWritesNothingAndKeepsTheDialog() {
  QImage wide(600, 40, QImage::Format_RGB32);
  wide.fill(Qt::white);
  wide.setPixel(0, 0, qRgb(0, 0, 0));  // a secret of one colour is refused
  QVERIFY(wide.save(dir->filePath("wide.png")));
  NausNGUI dialog;
  dialog.show();
  fileEdit(&dialog)->setText(dir->filePath("wide.png"));
  dialog.findChild<QSpinBox*>("userSpin")->setValue(8);
  // A delay of zero shows the progress dialog at once, so ProgressCanceller can press its Cancel
  // while the shares are still being made; 1000 is put back for the tests after.
  ShareRunner::setShowAfter(0);
  BoxCatcher catcher;
  ProgressCanceller canceller;
  QVERIFY(shareAndWait(&dialog));
  ShareRunner::setShowAfter(1000);
  QVERIFY(canceller.cancelled >= 1);
  // On failure the message shows the first box's text, or an empty one when there was none.
  QVERIFY2(catcher.boxes.isEmpty(), qPrintable(catcher.boxes.value(0).text));
  QVERIFY(dialog.isVisible());
  QCOMPARE(dialog.findChild<QSpinBox*>("userSpin")->value(), 8);
  QVERIFY(shareFiles(dir->path()).isEmpty());
  // Only the secret is in the folder: a cancelled run leaves no partly written share.
  QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({"wide.png"}));
}

// Setting values in code and typing are checked apart: code changes are clamped at once, typed
// ones only when editing ends.
void SharingDialogsTest::kOfNSpinBoxesKeepKAtMostN() {
  KausNGUI dialog;
  QSpinBox* n = dialog.findChild<QSpinBox*>("nSpin");
  QSpinBox* k = dialog.findChild<QSpinBox*>("kSpin");
  QCOMPARE(k->value(), 2);
  QCOMPARE(n->value(), 2);
  k->setValue(3);
  // With n at 2, k set to 3 is held at 2.
  QCOMPARE(k->value(), 2);  // k cannot pass n
  n->setValue(5);
  k->setValue(4);
  // Lowering n from 5 to 3 pulls k from 4 down to 3, and raising n again leaves k at 3.
  n->setValue(3);
  QCOMPARE(k->value(), 3);
  n->setValue(5);
  QCOMPARE(k->value(), 3);
  // n is clamped into 2 to 20 both ways, and k cannot go under 2.
  n->setValue(1);
  QCOMPARE(n->value(), 2);
  n->setValue(21);
  QCOMPARE(n->value(), 20);
  k->setValue(1);
  QCOMPARE(k->value(), 2);
  // Typing n = 20 over 5 of 5 passes through n = 2: k stays 5.
  n->setValue(5);
  k->setValue(5);
  n->selectAll();
  // Typing 20 passes through an n of 2; k is not lowered to 2 while n is being typed, so it is
  // still 5 after Return.
  QTest::keyClicks(n, "20");
  QCOMPARE(k->value(), 5);
  QTest::keyClick(n, Qt::Key_Return);
  QCOMPARE(n->value(), 20);
  QCOMPARE(k->value(), 5);
  // A k typed above n raises n once its editing is done; a digit typed
  // by mistake and taken back raises nothing. The arrows stop at n.
  n->setValue(3);
  k->selectAll();
  // A 9 typed above n = 3 leaves n alone while editing; replaced by 3 before Return, nothing is
  // raised.
  QTest::keyClicks(k, "9");
  QCOMPARE(n->value(), 3);
  QTest::keyClick(k, Qt::Key_Backspace);
  QTest::keyClicks(k, "3");
  QTest::keyClick(k, Qt::Key_Return);
  QCOMPARE(n->value(), 3);
  QCOMPARE(k->value(), 3);
  k->selectAll();
  QTest::keyClicks(k, "7");
  QTest::keyClick(k, Qt::Key_Return);
  // 7 typed and confirmed raises n from 3 to 7.
  QCOMPARE(n->value(), 7);
  QCOMPARE(k->value(), 7);
  // The up arrow on k stops at n, 7.
  k->stepUp();
  QCOMPARE(k->value(), 7);
  // Digits that go past every n are refused, and the range is said.
  k->selectAll();
  // 21 is past the largest n of 20, so it is not taken; k stays at most 7 and the tooltip gives
  // the range.
  QTest::keyClicks(k, "21");
  QTest::keyClick(k, Qt::Key_Return);
  QCOMPARE(n->value(), 7);
  QVERIFY(k->value() <= 7);
  QVERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), QStringLiteral("2 to 20 needed"));
  n->selectAll();
  // The 5 of 25 is refused as it is typed, so the field shows only the 2.
  QTest::keyClicks(n, "25");
  QCOMPARE(n->text(), QStringLiteral("2"));
  QCOMPARE(QToolTip::text(), QStringLiteral("2 to 20 participants"));
}

// Two of three, the default k, on the 4 x 2 secret; with the three shares laid over each other the
// block counts show which sub-pixels stay black.
void SharingDialogsTest::kOfNSharesTwoOfThree() {
  KausNGUI dialog;
  dialog.show();
  fileEdit(&dialog)->setText(secret());
  dialog.findChild<QSpinBox*>("nSpin")->setValue(3);
  BoxCatcher catcher;
  QVERIFY(shareAndWait(&dialog));
  const QStringList names = {dir->filePath("Share1.bmp"), dir->filePath("Share2.bmp"),
                             dir->filePath("Share3.bmp")};
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].text, successText(names));
  QVERIFY(!dialog.isVisible());
  // m = 3 in 2 x 2 blocks: one padding sub-pixel, black in every share.
  // Sub-pixels black in all three shares: the padding and, for a white
  // pixel, the all-black basis row too.
  const QImage shares[] = {QImage(names[0]), QImage(names[1]), QImage(names[2])};
  QCOMPARE(shares[0].size(), QSize(8, 4));
  const QStringList pattern = {"#..#", ".##."};
  // bx and by walk the 4 x 2 secret pixels; x and y walk the 2 x 2 sub-pixels of each block, at (2
  // * bx + x, 2 * by + y) in a share.
  for (int by = 0; by < 2; ++by) {
    for (int bx = 0; bx < 4; ++bx) {
      int blackInAll = 0;
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
          bool all = true;
          for (const QImage& share : shares)
            all = all && qRed(share.pixel(2 * bx + x, 2 * by + y)) == 0;
          blackInAll += all;
        }
      }
      // A black secret pixel (#) leaves one sub-pixel black in all three shares, a white one two.
      QCOMPARE(blackInAll, pattern[by][bx] == '#' ? 1 : 2);
    }
  }
}

// Numbers are read out of any text, sorted and kept once: 3, 1 2;3 gives 1,2,3 and 12abc5 gives
// 5,12. Since the list already holds 1,2, typing 2 1 is found listed.
void SharingDialogsTest::gasAddTakesSetsAndRefusesWhatIsNone_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("row");    // the row added, or empty
  QTest::addColumn<QString>("title");  // the box shown, or empty
  QTest::addColumn<QString>("says");
  // clang-format off
  QTest::newRow("mixed separators") << "3, 1 2;3" << "1,2,3" << "" << "";
  QTest::newRow("digits in text") << "12abc5" << "5,12" << "" << "";
  QTest::newRow("no digits") << "letters" << "" << "Not added" << "e.g. 1,2 or 2 3 4";
  QTest::newRow("one participant") << "7" << "" << "Not added" << "two or more participants";
  QTest::newRow("zero") << "0,4" << "" << "Not added" << "numbered from 1";
  QTest::newRow("beyond the limit") << "1,65" << "" << "Not added" << "at most 64";
  QTest::newRow("already listed") << "2 1" << "" << "Already listed" << "1,2 is already listed";
  // clang-format on
}

// The row 1,2 is put in first so that the already listed case meets it; a set that is taken
// becomes row 1.
void SharingDialogsTest::gasAddTakesSetsAndRefusesWhatIsNone() {
  QFETCH(QString, typed);
  QFETCH(QString, row);
  QFETCH(QString, title);
  QFETCH(QString, says);
  GasGUI dialog;
  auto* setEdit = dialog.findChild<QLineEdit*>("setEdit");
  auto* list = dialog.findChild<QListWidget*>();
  list->addItem("1,2");
  setEdit->setText(typed);
  BoxCatcher catcher;
  button(&dialog, "Add")->click();
  QCOMPARE(list->count(), row.isEmpty() ? 1 : 2);
  if (!row.isEmpty()) QCOMPARE(list->item(1)->text(), row);
  QCOMPARE(catcher.boxes.size(), title.isEmpty() ? 0 : 1);
  if (!title.isEmpty()) {
    QCOMPARE(catcher.boxes[0].title, title);
    QVERIFY2(catcher.boxes[0].text.contains(says), qPrintable(catcher.boxes[0].text));
  }
  // A refused set stays in the field to be mended; one taken (or already
  // there) leaves it empty for the next.
  QCOMPARE(setEdit->text(), title == "Not added" ? typed : QString());
}

void SharingDialogsTest::gasEnterInTheSetFieldAdds() {
  GasGUI dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto* setEdit = dialog.findChild<QLineEdit*>("setEdit");
  auto* list = dialog.findChild<QListWidget*>();
  // A chooser script with no answers only records requests, so any chooser opened by Return would
  // show up in requests.
  ChooserScript chooser({});
  BoxCatcher catcher;
  setEdit->setFocus();
  QTest::keyClicks(setEdit, "2,3");
  QTest::keyClick(setEdit, Qt::Key_Return);
  // Return and the keypad's Enter both add the typed set.
  QTest::keyClicks(setEdit, "1 2");
  QTest::keyClick(setEdit, Qt::Key_Enter);
  QCOMPARE(list->count(), 2);
  QCOMPARE(list->item(0)->text(), QStringLiteral("2,3"));
  QCOMPARE(list->item(1)->text(), QStringLiteral("1,2"));
  QVERIFY(chooser.requests.isEmpty());
  QVERIFY(catcher.boxes.isEmpty());
  // The list, reached by Tab, shows that it has the focus and where the
  // arrow keys start, without selecting a set.
  const QImage unfocused = list->grab().toImage();
  list->setFocus(Qt::TabFocusReason);
  QTRY_VERIFY(list->hasFocus());
  QVERIFY(list->currentIndex().isValid());
  QVERIFY(list->selectedItems().isEmpty());
  const QImage focused = list->grab().toImage();
  const QColor highlight = list->palette().color(QPalette::Highlight);
  // The middle of the left edge and of the top edge must take the highlight colour only while the
  // list has focus.
  for (const QPoint& edge : {QPoint(0, focused.height() / 2), QPoint(focused.width() / 2, 0)}) {
    QCOMPARE(focused.pixelColor(edge), highlight);
    QVERIFY(unfocused.pixelColor(edge) != highlight);
  }
  // Remove with no set selected leaves both rows.
  button(&dialog, "Remove")->click();  // nothing selected
  QCOMPARE(list->count(), 2);
  list->item(0)->setSelected(true);
  button(&dialog, "Remove")->click();
  QCOMPARE(list->count(), 1);
  QCOMPARE(list->item(0)->text(), QStringLiteral("1,2"));
}

// With no name and, for GAS, no sets, the expected box tells which check came first: the GAS
// dialog reports its empty list, the other two the missing secret.
void SharingDialogsTest::enterShares_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("title");
  QTest::newRow("k of k") << "NausNGUI"
                          << "Error";
  QTest::newRow("k of n") << "KausNGUI"
                          << "Error";
  QTest::newRow("gas") << "GasGUI"
                       << "No qualified sets";
}

void SharingDialogsTest::enterShares() {
  QFETCH(QString, kind);
  QFETCH(QString, title);
  auto dialog = makeDialog(kind);
  dialog->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  ChooserScript chooser({});
  BoxCatcher catcher;
  // Return in the name field presses Share, not Open: one box, and no chooser opened.
  QTest::keyClick(fileEdit(dialog.get()), Qt::Key_Return);
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, title);
  QVERIFY(chooser.requests.isEmpty());
}

void SharingDialogsTest::gasRefusesBadStructures_data() {
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("text");
  // gap: sets 1,3 and 3,4 leave participant 2 in none.
  QTest::newRow("gap") << QStringList{"1,3", "3,4"} << "Invalid GAS"
                       << "There are non essential participants (are not member in any qualified "
                          "set)! This is not allowed! Not in any set: 2.";
  // single: a set of one participant, 5, gives that participant no share.
  QTest::newRow("single") << QStringList{"1,2", "1,3", "5"} << "Invalid GAS"
                          << "Participant 5 would get no share";
  // superset only: participant 3 is only in 1,2,3, which already holds the qualified 1,2.
  QTest::newRow("superset only") << QStringList{"1,2", "1,2,3"} << "Invalid GAS"
                                 << "Participant 3 would get no share";
  QTest::newRow("both") << QStringList{"2,1", "4", "1,2,3"} << "Invalid GAS"
                        << "Participants 3, 4 would get no share";
  // empty: neither a set of one nor an empty row counts, so no qualified set is left.
  QTest::newRow("empty") << QStringList{"5", ""} << "No qualified sets"
                         << "at least one qualified set of two or more participants, for "
                            "example 1,2, and press Add.";
  QTest::newRow("zero") << QStringList{"0,1", "0,3"} << "Invalid GAS"
                        << "numbered from 1";
  // Five disjoint pairs: a set is forbidden when it holds no whole pair, and maximal when it takes
  // one member of each, so 2^5 = 32, over the 22 allowed.
  QTest::newRow("too big") << QStringList{"1,2", "3,4", "5,6", "7,8", "9,10"}
                           << "Too many forbidden sets"
                           << "has 32 maximal forbidden sets; at most 22";
}

// A refused structure keeps the dialog open, every row in the list and the folder free of shares.
void SharingDialogsTest::gasRefusesBadStructures() {
  QFETCH(QStringList, rows);
  QFETCH(QString, title);
  QFETCH(QString, text);
  GasGUI dialog;
  dialog.show();
  fileEdit(&dialog)->setText(secret());
  auto* list = dialog.findChild<QListWidget*>();
  list->addItems(rows);
  BoxCatcher catcher;
  QVERIFY(shareAndWait(&dialog));
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, title);
  QVERIFY2(catcher.boxes[0].text.contains(text), qPrintable(catcher.boxes[0].text));
  QVERIFY(dialog.isVisible());
  QCOMPARE(list->count(), rows.size());
  QVERIFY(shareFiles(dir->path()).isEmpty());
}

// Four participants over 1,2, 1,3, 1,4 and 2,3,4: four shares each 8 x 4, and unlike the others
// the GAS dialog stays open after success.
void SharingDialogsTest::gasSharesAndStaysOpen() {
  GasGUI dialog;
  dialog.show();
  fileEdit(&dialog)->setText(secret());
  dialog.findChild<QListWidget*>()->addItems({"1,2", "1,3", "1,4", "2,3,4"});
  BoxCatcher catcher;
  QVERIFY(shareAndWait(&dialog));
  QStringList names;
  for (int i = 1; i <= 4; ++i) names << dir->filePath(QStringLiteral("Share%1.bmp").arg(i));
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Success"));
  QCOMPARE(catcher.boxes[0].text, successText(names));
  QVERIFY(dialog.isVisible());
  for (const QString& name : names) QCOMPARE(QImage(name).size(), QSize(8, 4));
  QCOMPARE(dialog.findChild<QListWidget*>()->count(), 4);
}

// The share count is the number of participants named: 1 to 3 for the chain, 1 and 2 for rows
// written twice, 1 to 4 when a superset is listed.
void SharingDialogsTest::gasSharesOnePerParticipant_data() {
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<int>("shares");
  QTest::newRow("chain") << QStringList{"1,2", "2,3"} << 3;
  QTest::newRow("duplicate rows") << QStringList{"2,1", "1,2"} << 2;
  QTest::newRow("superset of listed sets") << QStringList{"1,2", "3,4", "1,2,3,4"} << 4;
}

// The dialog is never shown: sharing works from a hidden dialog too.
void SharingDialogsTest::gasSharesOnePerParticipant() {
  QFETCH(QStringList, rows);
  QFETCH(int, shares);
  GasGUI dialog;
  fileEdit(&dialog)->setText(secret());
  dialog.findChild<QListWidget*>()->addItems(rows);
  BoxCatcher catcher;
  QVERIFY(shareAndWait(&dialog));
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Success"));
  QCOMPARE(shareFiles(dir->path()).size(), shares);
}

// The file type choice is stored under shares/format; it is removed before each kind so the next
// starts at bmp.
void SharingDialogsTest::fileTypeIsUsedAndRemembered() {
  QSettings().remove(QStringLiteral("shares/format"));
  const QString file = secret();
  for (const char* kind : {"NausNGUI", "KausNGUI", "GasGUI"}) {
    auto first = makeDialog(kind);
    auto* box = first->findChild<QComboBox*>("fileTypeBox");
    QVERIFY(box);
    // Three file types, BMP first by default.
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->currentData().toString(), QStringLiteral("bmp"));
    box->setCurrentIndex(box->findData(QStringLiteral("png")));
    // The choice outlives the dialog; the next one shares as PNG.
    first.reset();
    auto dialog = twoShareDialog(kind);
    QCOMPARE(dialog->findChild<QComboBox*>("fileTypeBox")->currentData().toString(),
             QStringLiteral("png"));
    fileEdit(dialog.get())->setText(file);
    QCOMPARE(shareOnce(dialog.get()), QStringLiteral("Success"));
    QCOMPARE(shareFiles(dir->path()), QStringList({"Share1.png", "Share2.png"}));
    // PNG shares are written at one bit per pixel.
    QCOMPARE(QImage(dir->filePath("Share1.png")).depth(), 1);
    // PNG shares get square blocks of exactly the 2 sub-pixels, no padding.
    const QSize secretSize = QImage(file).size();
    QCOMPARE(QImage(dir->filePath("Share1.png")).size(),
             QSize(2 * secretSize.width(), secretSize.height()));
    // Shares and the setting are removed so the next kind starts with an empty folder and BMP.
    for (const QString& name : shareFiles(dir->path())) QFile::remove(dir->filePath(name));
    QSettings().remove(QStringLiteral("shares/format"));
  }
}

// Both boxes are ticked before the square box is checked, so the size box must override it.
void SharingDialogsTest::sizeInvariantSharesHaveTheSecretsSize() {
  QSettings().remove(QStringLiteral("shares/format"));
  const QString file = secret();
  for (const char* kind : {"NausNGUI", "KausNGUI", "GasGUI"}) {
    auto dialog = twoShareDialog(kind);
    auto* square = dialog->findChild<QCheckBox*>("squareCheck");
    auto* size = dialog->findChild<QCheckBox*>("sizeInvariantCheck");
    QVERIFY(size);
    QCOMPARE(size->text(), QStringLiteral("Shares the size of the secret"));
    square->setChecked(true);
    size->setChecked(true);
    // Off and unticked: these shares have no blocks to square.
    QVERIFY(!square->isEnabled());
    QVERIFY(!square->isChecked());
    fileEdit(dialog.get())->setText(file);
    // Dark only on average: the figures say how dark, and how far a pixel
    // strays (2 of 2: white stacks black half the time, black always).
    auto* figures = dialog->findChild<QLabel*>("figuresLabel");
    // For 2 of 2 the figures give white as dark 0.5 and black as 1 on average, with a spread of
    // 0.5.
    QTRY_VERIFY2(figures->text().contains("dark 0.5 (white) or 1 (black) on average, spread 0.5"),
                 qPrintable(figures->text()));
    QCOMPARE(shareOnce(dialog.get()), QStringLiteral("Success"));
    // The share is 4 x 2, the secret's own size, not 8 x 2.
    QCOMPARE(QImage(dir->filePath("Share1.bmp")).size(), QSize(4, 2));
    size->setChecked(false);
    // Unticking size enables the square box and returns its own earlier tick.
    QVERIFY(square->isEnabled());
    QVERIFY(square->isChecked());  // its own tick back
    for (const QString& name : shareFiles(dir->path())) QFile::remove(dir->filePath(name));
  }
}

// Setting n before k matters: k cannot pass n, which starts at 2.
void SharingDialogsTest::bestContrastUsesTheOptimalBasis() {
  QSettings().remove(QStringLiteral("shares/format"));
  KausNGUI dialog;
  fileEdit(&dialog)->setText(secret());
  dialog.findChild<QSpinBox*>("nSpin")->setValue(4);
  dialog.findChild<QSpinBox*>("kSpin")->setValue(2);
  auto* best = dialog.findChild<QCheckBox*>("optimalCheck");
  QVERIFY(best);
  QCOMPARE(best->text(), QStringLiteral("Best contrast"));
  best->setChecked(true);
  BoxCatcher catcher;
  QVERIFY(shareAndWait(&dialog));
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Success"));
  // 2 of 4 at contrast 1/3 takes 6 sub-pixels (3 x 2) where the standard
  // construction takes 4 (2 x 2).
  QCOMPARE(QImage(dir->filePath("Share1.bmp")).size(), QSize(12, 4));
}

// Every check is made on each of the three dialog kinds, with shares and settings removed between
// them.
void SharingDialogsTest::previewAndFiguresFollowTheOptions() {
  // A grey ramp: exact black sees almost nothing; a threshold half of it.
  QImage ramp(64, 32, QImage::Format_RGB32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) ramp.setPixel(x, y, qRgb(x * 4, x * 4, x * 4));
  const QString file = dir->filePath("ramp.png");
  QVERIFY(ramp.save(file));
  // Gives the part of the preview's pixels whose red is 0, or -1 when there is no pixmap, which no
  // bound below accepts.
  auto blackShare = [](const QLabel* preview) {
    const QImage shown = preview->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    int black = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) black += qRed(shown.pixel(x, y)) == 0;
    return shown.isNull() ? -1.0 : static_cast<double>(black) / (shown.width() * shown.height());
  };
  for (const char* kind : {"NausNGUI", "KausNGUI", "GasGUI"}) {
    auto dialog = twoShareDialog(kind);
    auto* figures = dialog->findChild<QLabel*>("figuresLabel");
    auto* preview = dialog->findChild<QLabel*>("previewLabel");
    QVERIFY(figures && preview);
    QTRY_VERIFY2(figures->text().contains("Choose a picture"), qPrintable(figures->text()));
    fileEdit(dialog.get())->setText(file);
    QTRY_VERIFY2(figures->text().contains("Secret as shared: 64 x 32"),
                 qPrintable(figures->text()));
    QVERIFY2(figures->text().contains("Each share: 128 x 32"), qPrintable(figures->text()));
    // The preview has the stack's proportions (2 x 1 blocks), not the secret's.
    QCOMPARE(preview->pixmap().width(), 4 * preview->pixmap().height());
    // Exact black leaves about 1.6 %, under the 5 % allowed.
    QVERIFY(blackShare(preview) < 0.05);
    dialog->findChild<QComboBox*>("conversionBox")->setCurrentIndex(1);  // threshold 128
    // Threshold 128 blackens columns with grey under about 128, about 32 of 64, so a half; 64
    // blackens about 16, a quarter; inverting turns that into three quarters. The 0.05 margin
    // absorbs a column either way.
    QVERIFY(std::abs(blackShare(preview) - 0.5) < 0.05);
    dialog->findChild<QSlider*>("thresholdSlider")->setValue(64);
    QVERIFY(std::abs(blackShare(preview) - 0.25) < 0.05);
    dialog->findChild<QCheckBox*>("invertCheck")->setChecked(true);
    QVERIFY(std::abs(blackShare(preview) - 0.75) < 0.05);
    dialog->findChild<QCheckBox*>("fitCheck")->setChecked(true);
    // A fit width of 32 keeps the 2 : 1 proportions: 32 x 16.
    dialog->findChild<QSpinBox*>("fitWidth")->setValue(32);
    QTRY_VERIFY2(figures->text().contains("Secret as shared: 32 x 16"),
                 qPrintable(figures->text()));
    dialog->findChild<QCheckBox*>("sizeInvariantCheck")->setChecked(true);
    QTRY_VERIFY2(figures->text().contains("Each share: 32 x 16"), qPrintable(figures->text()));
    // Shares the secret's size make the preview 2 : 1 like the secret, where the 2 x 1 blocks made
    // it 4 : 1.
    QCOMPARE(preview->pixmap().width(), 2 * preview->pixmap().height());
    // The secret shared is the one previewed.
    BoxCatcher catcher;
    QVERIFY(shareAndWait(dialog.get()));
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Success"));
    // The share is 32 x 16, so it was made from the fitted, converted picture the preview showed.
    QCOMPARE(QImage(dir->filePath("Share1.bmp")).size(), QSize(32, 16));
    for (const QString& name : shareFiles(dir->path())) QFile::remove(dir->filePath(name));
  }
}

// The times are only logged through qInfo; the test fails only if no preview comes within
// QTRY_VERIFY's default of five seconds.
void SharingDialogsTest::largePicturesPreviewQuickly() {
  // 6000 x 4000: the preview comes from a reduced read on a worker (the
  // JPEG decoder scales while it decodes); the name is taken at once.
  QImage photo(6000, 4000, QImage::Format_RGB32);
  // Every pixel gets its own mix so the JPEG has detail to decode, written a whole scan line at a
  // time.
  for (int y = 0; y < 4000; ++y) {
    auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
    for (int x = 0; x < 6000; ++x) line[x] = qRgb(x % 256, y % 256, (x + y) % 256);
  }
  const QString file = dir->filePath("photo.jpg");
  QVERIFY(photo.save(file, "JPG", 90));
  KausNGUI dialog;
  QElapsedTimer timer;
  timer.start();
  fileEdit(&dialog)->setText(file);
  const qint64 typed = timer.elapsed();
  QTRY_VERIFY(!dialog.findChild<QLabel*>("previewLabel")->pixmap().isNull());
  qInfo("name taken in %lld ms, preview of a 6000 x 4000 JPEG in %lld ms",
        static_cast<long long>(typed), static_cast<long long>(timer.elapsed()));
}

void SharingDialogsTest::colourSecretsAreSharedInColour() {
  // Eight bands, one an ink colour each.
  QImage bands(64, 16, QImage::Format_RGB32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) {
      // The band index 0 to 7 decides the colour by its three low bits, each bit setting one of
      // red, green and blue to 0; band 4 has only blue at 0, which gives yellow.
      const int laid = x / 8;
      bands.setPixel(x, y, qRgb(laid & 1 ? 0 : 255, laid & 2 ? 0 : 255, laid & 4 ? 0 : 255));
    }
  const QString file = dir->filePath("bands.png");
  QVERIFY(bands.save(file));
  KausNGUI dialog;
  auto* colour = dialog.findChild<QCheckBox*>("colourCheck");
  auto* note = dialog.findChild<QLabel*>("colourNote");
  auto* preview = dialog.findChild<QLabel*>("previewLabel");
  QVERIFY(colour && note && preview);
  fileEdit(&dialog)->setText(file);
  QTRY_VERIFY(!preview->pixmap().isNull());
  colour->setChecked(true);
  QVERIFY(!note->isHidden());
  QVERIFY(note->text().contains("printed in colour on transparencies"));
  // The preview shows the inks in their colours, the yellow band as yellow.
  const QImage shown = preview->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  // Band 4 spans 4/8 to 5/8 of the width, so 9/16 is its middle.
  QCOMPARE(shown.pixel(shown.width() * 9 / 16, shown.height() / 2), qRgb(255, 255, 0));
  BoxCatcher catcher;
  QVERIFY(shareAndWait(&dialog));
  QCOMPARE(catcher.boxes.value(0).title, QStringLiteral("Success"));
  const QImage share = QImage(dir->filePath("Share1.bmp")).convertToFormat(QImage::Format_RGB32);
  std::set<QRgb> cells;
  for (int y = 0; y < share.height(); ++y)
    for (int x = 0; x < share.width(); ++x) cells.insert(share.pixel(x, y));
  // The share holds eight different colours, as many as the secret's bands.
  QCOMPARE(cells.size(), std::size_t{8});
}

void SharingDialogsTest::faintStacksAndLargeRequestsAreSaidBeforeShare() {
  // 8 of 8 in expanded blocks: 128 sub-pixels, a difference of one. A
  // secret of 600 x 600 makes eight shares of 7200 x 6600 (12 x 11 blocks)
  // as 24-bit BMP, 136 MB each, 1.1 GB in all.
  QImage picture(600, 600, QImage::Format_RGB32);
  // The left half is black and the right half white.
  picture.fill(Qt::white);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 300; ++x) picture.setPixel(x, y, qRgb(0, 0, 0));
  const QString file = dir->filePath("half.png");
  QVERIFY(picture.save(file));
  NausNGUI dialog;
  auto* figures = dialog.findChild<QLabel*>("figuresLabel");
  dialog.findChild<QSpinBox*>("userSpin")->setValue(8);
  fileEdit(&dialog)->setText(file);
  QTRY_VERIFY2(figures->text().contains("Each share: 7200 x 6600"), qPrintable(figures->text()));
  QVERIFY2(figures->text().contains("Low contrast: the stack will look almost uniform"),
           qPrintable(figures->text()));
  {
    // The catcher answers the size question with No, so nothing is written.
    BoxCatcher catcher({"No"});
    QVERIFY(shareAndWait(&dialog));
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Large request"));
    QVERIFY2(catcher.boxes[0].text.startsWith("These 8 shares take 1.1 GB of disk"),
             qPrintable(catcher.boxes[0].text));
  }
  QVERIFY(shareFiles(dir->path()).isEmpty());
  // Two participants: a contrast of a half, and files of 4.3 MB each.
  dialog.findChild<QSpinBox*>("userSpin")->setValue(2);
  // Two participants give 2 x 1 blocks: 1200 x 600, and the Low contrast note goes.
  QTRY_VERIFY2(figures->text().contains("Each share: 1200 x 600"), qPrintable(figures->text()));
  QVERIFY(!figures->text().contains("Low contrast"));
}

// With five shares the box gives the first and last names and the folder, not all five paths.
void SharingDialogsTest::manySharesAreNamedFirstToLastWithTheFolder() {
  NausNGUI dialog;
  fileEdit(&dialog)->setText(secret());
  dialog.findChild<QSpinBox*>("userSpin")->setValue(5);
  UrlRecorder desktop;
  // The catcher presses Open Folder, and UrlRecorder keeps the URL asked for instead of opening
  // it.
  BoxCatcher catcher({"Open Folder"});
  QVERIFY(shareAndWait(&dialog));
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Success"));
  QCOMPARE(catcher.boxes[0].text, QStringLiteral("The Shares\n\nShare1.bmp … Share5.bmp\nin %1\n\n"
                                                 "have been written")
                                      .arg(QDir::toNativeSeparators(dir->path())));
  QCOMPARE(catcher.boxes[0].buttons, QStringList({"OK", "Open Folder", "Export PDF…"}));
  QCOMPARE(catcher.boxes[0].informativeText, QString());
  QCOMPARE(desktop.opened, QList<QUrl>({QUrl::fromLocalFile(dir->path())}));
}

void SharingDialogsTest::leftoverSharesAreWarnedOf() {
  const QString file = secret();
  NausNGUI dialog;
  fileEdit(&dialog)->setText(file);
  // Five shares are made first, then three in the same folder, so Share4.bmp and Share5.bmp are
  // left from the first run.
  for (int users : {5, 3}) {
    dialog.findChild<QSpinBox*>("userSpin")->setValue(users);
    BoxCatcher catcher;
    QVERIFY(shareAndWait(&dialog));
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Success"));
    if (users == 5) {
      QCOMPARE(catcher.boxes[0].informativeText, QString());
      // With no leftovers the box is plain information; with leftovers it names them and becomes a
      // warning.
      QCOMPARE(catcher.boxes[0].icon, static_cast<int>(QMessageBox::Information));
    } else {
      QVERIFY2(catcher.boxes[0].informativeText.contains("Share4.bmp, Share5.bmp from an earlier "
                                                         "set"),
               qPrintable(catcher.boxes[0].informativeText));
      QCOMPARE(catcher.boxes[0].icon, static_cast<int>(QMessageBox::Warning));
    }
  }
}

void SharingDialogsTest::sharesGoToTheChosenFolder() {
  QTemporaryDir other;
  const QString file = secret();
  KausNGUI dialog;
  fileEdit(&dialog)->setText(file);
  auto* folder = dialog.findChild<QLineEdit*>("folderEdit");
  QVERIFY(folder);
  QVERIFY(folder->text().isEmpty());  // beside the secret unless chosen
  {
    // The chooser is asked for a folder, not a picture, and its answer fills the folder field.
    ChooserScript chooser({{other.path()}});
    button(&dialog, "Folder…")->click();
    QCOMPARE(chooser.requests.value(0).kind, FileChooser::Kind::Folder);
  }
  QCOMPARE(folder->text(), other.path());
  {
    BoxCatcher catcher;
    QVERIFY(shareAndWait(&dialog));
    QCOMPARE(catcher.boxes.value(0).title, QStringLiteral("Success"));
  }
  QCOMPARE(shareFiles(other.path()), QStringList({"Share1.bmp", "Share2.bmp"}));
  QVERIFY(shareFiles(dir->path()).isEmpty());
  // A folder that is not there is refused; nothing is written anywhere.
  dialog.show();
  folder->setText(dir->filePath("gone"));
  BoxCatcher catcher;
  QVERIFY(shareAndWait(&dialog));
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Error"));
  QVERIFY2(catcher.boxes[0].text.contains("does not exist"), qPrintable(catcher.boxes[0].text));
  QVERIFY(dialog.isVisible());
  QVERIFY(shareFiles(dir->path()).isEmpty());
}

// Each kind must take a single dropped picture and refuse two files or a folder, leaving the field
// empty.
void SharingDialogsTest::droppedPictureBecomesTheSecret() {
  const QString file = secret();
  for (const char* kind : {"NausNGUI", "KausNGUI", "GasGUI"}) {
    auto dialog = makeDialog(kind);
    QVERIFY(dropFiles(dialog.get(), {file}));
    QCOMPARE(fileEdit(dialog.get())->text(), file);
    // Two files, or a folder, are no secret: the drag is refused.
    fileEdit(dialog.get())->clear();
    QVERIFY(!dropFiles(dialog.get(), {file, file}));
    QVERIFY(!dropFiles(dialog.get(), {dir->path()}));
    QVERIFY(fileEdit(dialog.get())->text().isEmpty());
  }
}

// Options set in one dialog and shared must come back in a new dialog made after it is destroyed.
void SharingDialogsTest::optionsAndFolderAreRemembered() {
  const QString file = secret();
  {
    KausNGUI dialog;
    fileEdit(&dialog)->setText(file);
    // n before k, since k cannot pass n.
    dialog.findChild<QSpinBox*>("nSpin")->setValue(4);
    dialog.findChild<QSpinBox*>("kSpin")->setValue(3);
    dialog.findChild<QCheckBox*>("squareCheck")->setChecked(true);
    dialog.findChild<QComboBox*>("conversionBox")->setCurrentIndex(1);  // Threshold
    dialog.findChild<QSlider*>("thresholdSlider")->setValue(90);
    dialog.findChild<QCheckBox*>("invertCheck")->setChecked(true);
    dialog.findChild<QCheckBox*>("colourCheck")->setChecked(true);
    dialog.findChild<QLineEdit*>("folderEdit")->setText(dir->path());
    BoxCatcher catcher;
    QVERIFY(shareAndWait(&dialog));
    QCOMPARE(catcher.boxes.value(0).title, QStringLiteral("Success"));
  }
  KausNGUI dialog;
  // The conversion and the folder come back too.
  QCOMPARE(dialog.findChild<QComboBox*>("conversionBox")->currentIndex(), 1);
  QCOMPARE(dialog.findChild<QSlider*>("thresholdSlider")->value(), 90);
  QVERIFY(dialog.findChild<QCheckBox*>("invertCheck")->isChecked());
  QVERIFY(dialog.findChild<QCheckBox*>("colourCheck")->isChecked());
  QCOMPARE(dialog.findChild<QLineEdit*>("folderEdit")->text(), dir->path());
  QCOMPARE(dialog.findChild<QSpinBox*>("nSpin")->value(), 4);
  QCOMPARE(dialog.findChild<QSpinBox*>("kSpin")->value(), 3);
  QVERIFY(dialog.findChild<QCheckBox*>("squareCheck")->isChecked());
  // Only the secret's name is forgotten.
  QVERIFY(fileEdit(&dialog)->text().isEmpty());  // the secret's name is not kept
  // The chooser starts where the last set went.
  ChooserScript chooser({QStringList()});
  button(&dialog, "Open")->click();
  // The chooser opens in the folder the last shares went to.
  QCOMPARE(chooser.requests.value(0).directory, dir->path());
}

// The large first share keeps that dialog sharing long enough for a second click and for the other
// dialog to share meanwhile.
void SharingDialogsTest::twoDialogsShareAtOnceButADialogOnceAtATime() {
  QImage wide(800, 60, QImage::Format_RGB32);
  wide.fill(Qt::white);
  wide.setPixel(0, 0, qRgb(0, 0, 0));  // a secret of one colour is refused
  QVERIFY(wide.save(dir->filePath("wide.png")));
  NausNGUI first;
  first.show();
  fileEdit(&first)->setText(dir->filePath("wide.png"));
  first.findChild<QSpinBox*>("userSpin")->setValue(8);
  QTemporaryDir elsewhere;
  KausNGUI second;
  second.show();
  fileEdit(&second)->setText(secret());
  second.findChild<QLineEdit*>("folderEdit")->setText(elsewhere.path());
  BoxCatcher catcher;
  // Share pressed twice in the first dialog before its progress shows:
  // the second press is told to wait.
  button(&first, "Share")->click();
  // isSharing is already true after the click, so the run continues after the click has returned.
  QVERIFY(first.isSharing());
  button(&first, "Share")->click();
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Busy"));
  // The other dialog shares into its own folder meanwhile.
  QVERIFY(shareAndWait(&second));
  QTRY_VERIFY_WITH_TIMEOUT(!first.isSharing(), 60000);
  // Three boxes in all: Busy, then one Success per dialog.
  QCOMPARE(catcher.boxes.size(), 3);
  QCOMPARE(catcher.boxes[1].title, QStringLiteral("Success"));
  QCOMPARE(catcher.boxes[2].title, QStringLiteral("Success"));
  // Eight shares from the first dialog in the test folder, and one per participant of the second
  // in its own folder.
  QCOMPARE(shareFiles(dir->path()).size(), 8);
  QCOMPARE(shareFiles(elsewhere.path()).size(), second.findChild<QSpinBox*>("nSpin")->value());
  QVERIFY(!first.isVisible());  // closed once its shares were written
}

// Both dialogs are open when the file type changes in one; the other must show it at once.
void SharingDialogsTest::aFileTypeChosenInOneDialogReachesTheOpenOnes() {
  KausNGUI kOfN;
  GasGUI gas;
  auto* first = kOfN.findChild<QComboBox*>("fileTypeBox");
  first->setCurrentIndex(first->findData(QStringLiteral("bmp1")));
  QCOMPARE(gas.findChild<QComboBox*>("fileTypeBox")->currentData().toString(),
           QStringLiteral("bmp1"));
  // Only the setting is removed; the dialogs go with the scope.
  QSettings().remove(QStringLiteral("shares/format"));
}

void SharingDialogsTest::coversAreListedAndShared() {
  const QString file = secret();
  // Black and white already, and of the secret's size: shared exactly.
  QImage cover(QImage(file).size(), QImage::Format_RGB32);
  cover.fill(Qt::white);
  // 0xFF000000 is opaque black; the 4 x 2 cover gets black pixels at (0, 0) and (1, 1).
  for (int y = 0; y < cover.height(); ++y) cover.setPixel(y % cover.width(), y, 0xFF000000u);
  QVERIFY(cover.save(dir->filePath("cover.png")));
  for (const char* kind : {"NausNGUI", "KausNGUI", "GasGUI"}) {
    auto dialog = twoShareDialog(kind);
    // PNG is chosen because the covered participant is read back from the share's text field.
    dialog->findChild<QComboBox*>("fileTypeBox")
        ->setCurrentIndex(dialog->findChild<QComboBox*>("fileTypeBox")->findData("png"));
    auto* covers = dialog->findChild<QListWidget*>("coversList");
    QVERIFY(covers);
    // Open lists the cover chosen for the participant at once; typed and
    // added, a second cover for the same participant replaces the first.
    dialog->findChild<QSpinBox*>("coverParticipant")->setValue(2);
    {
      // The script answers Open with the cover, which lists it for participant 2 without Add.
      ChooserScript chooser({{dir->filePath("cover.png")}});
      dialog->findChild<QPushButton*>("coverOpenButton")->click();
    }
    QCOMPARE(covers->count(), 1);
    QCOMPARE(covers->item(0)->text(), QStringLiteral("Participant 2: cover.png"));
    dialog->findChild<QSpinBox*>("coverParticipant")->setValue(2);
    dialog->findChild<QLineEdit*>("coverFile")->setText(dir->filePath("cover.png"));
    // A second cover for participant 2 replaces the first: the list stays at one row.
    dialog->findChild<QPushButton*>("addCoverButton")->click();
    QCOMPARE(covers->count(), 1);
    dialog->findChild<QSpinBox*>("coverParticipant")->setValue(2);
    dialog->findChild<QLineEdit*>("coverFile")->setText(dir->filePath("cover.png"));
    {
      // Enter in the cover's name adds it and shares nothing.
      BoxCatcher none;
      QTest::keyClick(dialog->findChild<QLineEdit*>("coverFile"), Qt::Key_Return);
      QCOMPARE(none.boxes.size(), 0);
    }
    QCOMPARE(covers->count(), 1);
    QCOMPARE(covers->item(0)->text(), QStringLiteral("Participant 2: cover.png"));
    fileEdit(dialog.get())->setText(file);
    // Beside the secret's preview, participant 2's share as it will look.
    auto* sharePreview = dialog->findChild<QLabel*>("sharePreview");
    QTRY_VERIFY(!sharePreview->isHidden());
    QVERIFY(!sharePreview->pixmap().isNull());
    QCOMPARE(shareOnce(dialog.get()), QStringLiteral("Success"));
    QImageReader reader(dir->filePath("Share1.png"));
    // Share1.png carries the text tessellon.covered with the value 2.
    QCOMPARE(reader.text("tessellon.covered"), QStringLiteral("2"));
    // Two participants' 2 sub-pixels and the cover's one: 3 x 1 blocks.
    const QSize secretSize = QImage(file).size();
    // Two participants' two sub-pixels and one for the cover make 3 x 1 blocks: 12 x 2 for the 4 x
    // 2 secret.
    QCOMPARE(reader.size(), QSize(3 * secretSize.width(), secretSize.height()));
    for (const QString& name : shareFiles(dir->path())) QFile::remove(dir->filePath(name));
    // Removed, the next set has none.
    covers->item(0)->setSelected(true);
    dialog->findChild<QPushButton*>("removeCoverButton")->click();
    QCOMPARE(covers->count(), 0);
    QTRY_VERIFY(sharePreview->isHidden());
    QSettings().remove(QStringLiteral("shares/format"));
  }
}

// The covered share's preview sits beside the secret's and shows the share
// as an eye sees it from a distance: the cover, not noise, and nothing of
// the secret. The room it took is given back when the cover goes.
void SharingDialogsTest::theSharePreviewShowsTheCoverBesideTheSecret() {
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(Qt::white);
  // A black rectangle 40 x 20 in the middle of the 60 x 40 white picture.
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 50; ++x) picture.setPixel(x, y, 0xFF000000u);
  QVERIFY(picture.save(dir->filePath("secret.png")));
  QImage cover(picture.size(), QImage::Format_RGB32);
  cover.fill(Qt::white);
  // The cover's left half is black, the right half white.
  for (int y = 0; y < cover.height(); ++y)
    for (int x = 0; x < cover.width() / 2; ++x) cover.setPixel(x, y, 0xFF000000u);
  QVERIFY(cover.save(dir->filePath("cover.png")));
  KausNGUI dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  fileEdit(&dialog)->setText(dir->filePath("secret.png"));
  QTRY_VERIFY(dialog.findChild<QLabel*>("figuresLabel")->text().contains("Each share"));
  // Pending layout is settled before the size is taken, so a later comparison shows the preview's
  // room was given back.
  QApplication::processEvents();
  const QSize before = dialog.size();
  // Near the screen's right edge, where widening would push it past.
  const QRect screen = dialog.screen()->availableGeometry();
  // The dialog is moved to end 10 pixels from the available area's right edge.
  dialog.move(screen.right() - dialog.frameGeometry().width() - 10, screen.top() + 50);
  dialog.findChild<QSpinBox*>("coverParticipant")->setValue(1);
  dialog.findChild<QLineEdit*>("coverFile")->setText(dir->filePath("cover.png"));
  dialog.findChild<QPushButton*>("addCoverButton")->click();
  auto* sharePreview = dialog.findChild<QLabel*>("sharePreview");
  const auto* secretPreview = dialog.findChild<QLabel*>("previewLabel");
  QTRY_VERIFY(!sharePreview->isHidden() && !sharePreview->pixmap().isNull());
  QApplication::processEvents();
  // The share preview lies to the right of the secret's preview, at the same top.
  QVERIFY(sharePreview->geometry().left() > secretPreview->geometry().right());
  QCOMPARE(sharePreview->geometry().top(), secretPreview->geometry().top());
  QVERIFY(screen.contains(dialog.frameGeometry()));
  // One grey over each half of the cover, darker over the black half; the
  // secret's black rectangle across the middle leaves no trace.
  const QImage shown = sharePreview->pixmap().toImage();
  // Gives the set of greys in one column, leaving out the first and last rows.
  auto greys = [&](int x) {
    QSet<int> seen;
    for (int y = 1; y + 1 < shown.height(); ++y) seen.insert(qGray(shown.pixel(x, y)));
    return seen;
  };
  // Columns at a quarter and three quarters of the width fall in the cover's black and white
  // halves.
  const QSet<int> dark = greys(shown.width() / 4);
  const QSet<int> light = greys(shown.width() * 3 / 4);
  QCOMPARE(dark.size(), 1);
  QCOMPARE(light.size(), 1);
  // Each column shows a single grey, so the secret's rectangle, which crosses both, leaves
  // nothing, and the black half is darker by more than 40.
  QVERIFY(*light.begin() - *dark.begin() > 40);
  dialog.findChild<QListWidget*>("coversList")->item(0)->setSelected(true);
  dialog.findChild<QPushButton*>("removeCoverButton")->click();
  QTRY_VERIFY(sharePreview->isHidden());
  // With the cover gone the dialog has the size it had before the cover was added.
  QCOMPARE(dialog.size(), before);
  // A cover that would show nothing is said where its share would be.
  QImage white(picture.size(), QImage::Format_RGB32);
  white.fill(Qt::white);
  QVERIFY(white.save(dir->filePath("white.png")));
  // An all-white cover has no black pixel, so no share preview is shown; the caption says why.
  dialog.findChild<QLineEdit*>("coverFile")->setText(dir->filePath("white.png"));
  dialog.findChild<QPushButton*>("addCoverButton")->click();
  auto* caption = dialog.findChild<QLabel*>("shareCaption");
  QTRY_VERIFY(!caption->isHidden());
  QVERIFY2(caption->text().contains("\"white.png\" has no black pixel"),
           qPrintable(caption->text()));
  QVERIFY(sharePreview->isHidden());
}

namespace {

// The widgets Tab visits from `start`, once round, by what a person reads
// on them: a button's or a check box's text, else the widget's name, else
// its class.
QStringList tabChain(QWidget* start) {
  // The loop follows nextInFocusChain round from start back to it, so each widget is named once.
  QStringList names;
  QWidget* widget = start;
  do {
    // A spin box's own line edit is where its focus goes, not a stop of its own.
    if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled() &&
        widget->objectName() != QLatin1String("qt_spinbox_lineedit")) {
      QString name = widget->objectName();
      // A button or check box with text is named by its text, such as Open; otherwise by object
      // name, then class.
      if (auto* button = qobject_cast<QAbstractButton*>(widget);
          button && !button->text().isEmpty())
        name = button->text();
      if (name.isEmpty()) name = QString::fromLatin1(widget->metaObject()->className());
      names << name;
    }
    widget = widget->nextInFocusChain();
  } while (widget != start);
  return names;
}

}  // namespace

// Tab goes row by row as the window shows them, left to right in a row:
// the widgets each dialog adds sit between the common ones, not after them.
void SharingDialogsTest::tabFollowsTheLayout() {
  // common comes after each dialog's own widgets, lower after common; the k out of n dialog also
  // has Best contrast between them.
  const QStringList common{"fileTypeBox", "Shares the size of the secret"};
  const QStringList lower{"folderEdit",       "Folder…",   "coversList", "Remove cover",
                          "coverParticipant", "coverFile", "Open",       "Add cover",
                          "conversionBox",    "Invert",    "Colour",     "Fit into"};
  GasGUI gas;
  gas.show();
  // In the GAS dialog the set field, Add, the list and Remove come between Open and Share.
  QCOMPARE(tabChain(fileEdit(&gas)), QStringList({"fileEdit", "Open", "setEdit", "Add", "setList",
                                                  "Remove", "Share", "squareCheck", "Cancel"}) +
                                         common + lower);
  NausNGUI kofk;
  kofk.show();
  QCOMPARE(tabChain(fileEdit(&kofk)),
           QStringList({"fileEdit", "Open", "squareCheck", "userSpin", "Share", "Cancel"}) +
               common + lower);
  KausNGUI kofn;
  kofn.show();
  QCOMPARE(tabChain(fileEdit(&kofn)),
           QStringList({"fileEdit", "Open", "kSpin", "nSpin", "squareCheck", "Share", "Cancel"}) +
               common + QStringList{"Best contrast"} + lower);
}

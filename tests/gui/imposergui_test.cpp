// SPDX-License-Identifier: GPL-3.0-or-later
#include "imposergui_test.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <iostream>
#include <sstream>

#include "core/print/printlayout.h"
#include "core/scheme/kausn.h"
#include "gui/filechooser.h"
#include "gui/imposergui.h"
#include "gui/pdfoptionsdialog.h"
#include "gui/sharerunner.h"
#include "guitestsupport.h"

namespace {

// Waits until every superimpose dialog has shown what it was making.
void settle() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<ImposerGUI*>(w);
    if (dialog && !QTest::qWaitFor([dialog] { return !dialog->busy(); }, 10000))
      qWarning("the superimpose dialog is still busy");
  }
}

// The picture window: the top-level scroll area that shows the stack, once
// the stack in the making is shown.
QScrollArea* pictureWindow() {
  settle();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "stackWindow") return qobject_cast<QScrollArea*>(w);
  return nullptr;
}

QByteArray contentsOf(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the stack window shows, all of it, as it paints it.
QImage shown() {
  QScrollArea* window = pictureWindow();
  QWidget* view = window ? window->widget() : nullptr;
  return view ? view->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// Presses Add and waits until the chosen files are read and listed.
void pressAdd(ImposerGUI& dialog) {
  button(&dialog, "Add")->click();
  QTRY_VERIFY_WITH_TIMEOUT(!dialog.busy(), 10000);
}

// Shows the dialog and adds `files` with its Add button.
void showAndAdd(ImposerGUI& dialog, const QStringList& files) {
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  ChooserScript chooser({files});
  pressAdd(dialog);
}

void clickItem(QListWidget* list, int row) {
  const QRect rect = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

QStringList selectedTexts(QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) texts << list->item(i)->text();
  return texts;
}

// Captures what is written to std::cerr while it lives.
class CerrCapture {
 public:
  CerrCapture() : previous(std::cerr.rdbuf(buffer.rdbuf())) {}
  ~CerrCapture() { std::cerr.rdbuf(previous); }
  std::string text() const { return buffer.str(); }

 private:
  std::ostringstream buffer;
  std::streambuf* previous;
};

}  // namespace

void ImposerGUITest::init() {
  QSettings().clear();
  dir = std::make_unique<QTemporaryDir>();
}

void ImposerGUITest::cleanup() { dir.reset(); }

QString ImposerGUITest::picture(const QString& name, const QStringList& rows) {
  const QString path = dir->filePath(name);
  std::vector<std::string> text;
  for (const QString& row : rows) text.push_back(row.toStdString());
  if (!pictureOf(text).save(path)) qFatal("cannot write a picture");
  return path;
}

void ImposerGUITest::layoutAndSlider() {
  ImposerGUI dialog;
  auto* slider = dialog.findChild<QSlider*>("Zoom");
  QVERIFY(slider);
  QCOMPARE(slider->orientation(), Qt::Vertical);
  QCOMPARE(slider->minimum(), 1);
  QCOMPARE(slider->maximum(), 20);
  QCOMPARE(slider->value(), 1);
  QCOMPARE(slider->tickInterval(), 5);
  QCOMPARE(slider->tickPosition(), QSlider::TicksBelow);
  QCOMPARE(dialog.findChild<QListWidget*>()->selectionMode(), QAbstractItemView::MultiSelection);
  for (const char* text : {"Add", "Del", "Save", "Quit"}) QVERIFY(button(&dialog, text));
  QVERIFY(!pictureWindow()->isVisible());
}

void ImposerGUITest::addRefusesAFileOfAnotherSize() {
  const QString a = picture("a.png", {"#...", "...."});
  const QString b = picture("b.png", {"#..", "...", "..."});
  const QString c = picture("c.png", {"....", "...#"});
  ImposerGUI dialog;
  dialog.show();
  ChooserScript chooser({{a, b, c}});
  BoxCatcher catcher;
  CerrCapture err;
  pressAdd(dialog);
  auto* list = dialog.findChild<QListWidget*>();
  QCOMPARE(list->count(), 2);
  QCOMPARE(selectedTexts(list), QStringList({a, c}));
  QCOMPARE(QString::fromStdString(err.text()), "Fehlerhafter Dateiname: " + b + "\n");
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Wrong size"));
  QCOMPARE(
      catcher.boxes[0].text,
      QStringLiteral("Some images have not been added, because their size does not match the size "
                     "of the images already in the list!"));
  QCOMPARE(chooser.requests[0].caption, QStringLiteral("Choose files to superimpose"));
  QCOMPARE(chooser.requests[0].filter, QStringLiteral("Pictures (*.bmp *.png *.jpg);;All (*.*)"));
  QVERIFY(pictureWindow()->isVisible());
  const QImage stack = shown();
  QCOMPARE(stack.size(), QSize(4, 2));
  QCOMPARE(stack.pixel(0, 0), 0xFF000000u);
  QCOMPARE(stack.pixel(3, 1), 0xFF000000u);
  QCOMPARE(stack.pixel(1, 0), 0xFFFFFFFFu);
}

void ImposerGUITest::addReportsUnreadableFilesApart() {
  QFile junk(dir->filePath("junk.png"));
  QVERIFY(junk.open(QIODevice::WriteOnly));
  junk.write("no picture");
  junk.close();
  const QString a = picture("a.png", {"#."});
  ImposerGUI dialog;
  ChooserScript chooser({{junk.fileName(), a}});
  BoxCatcher catcher;
  CerrCapture err;
  pressAdd(dialog);
  QCOMPARE(dialog.findChild<QListWidget*>()->count(), 1);
  QCOMPARE(QString::fromStdString(err.text()), "Fehlerhafter Dateiname: " + junk.fileName() + "\n");
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Unreadable files"));
  QVERIFY(catcher.boxes[0].text.contains(junk.fileName()));
  QCOMPARE(shown().size(), QSize(2, 1));  // the readable file is the size reference
}

void ImposerGUITest::cancelledChooserStillRefreshes() {
  ImposerGUI dialog;
  ChooserScript chooser({{picture("a.png", {"#."})}, {}});
  pressAdd(dialog);
  pictureWindow()->close();
  pressAdd(dialog);
  QVERIFY(pictureWindow()->isVisible());
}

void ImposerGUITest::addingAListedFileSelectsBothItems() {
  const QString a = picture("a.png", {"#."});
  const QString b = picture("b.png", {".#"});
  ImposerGUI dialog;
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  ChooserScript chooser({{a, b}, {a}});
  pressAdd(dialog);
  auto* list = dialog.findChild<QListWidget*>();
  clickItem(list, 0);  // deselect a
  QCOMPARE(selectedTexts(list), QStringList({b}));
  pressAdd(dialog);
  QCOMPARE(list->count(), 3);
  QCOMPARE(selectedTexts(list), QStringList({a, b, a}));
  // The stack holds a (at least once) and b: the same picture as once each.
  QCOMPARE(shown().pixel(0, 0), 0xFF000000u);
  QCOMPARE(shown().pixel(1, 0), 0xFF000000u);
}

void ImposerGUITest::deselectingRemovesFromTheStack() {
  const QString a = picture("a.png", {"#."});
  const QString b = picture("b.png", {".#"});
  ImposerGUI dialog;
  showAndAdd(dialog, {a, b});
  QCOMPARE(shown().pixel(1, 0), 0xFF000000u);
  auto* list = dialog.findChild<QListWidget*>();
  clickItem(list, 1);
  QCOMPARE(selectedTexts(list), QStringList({a}));
  QCOMPARE(shown().pixel(0, 0), 0xFF000000u);
  QCOMPARE(shown().pixel(1, 0), 0xFFFFFFFFu);
  clickItem(list, 1);
  QCOMPARE(shown().pixel(1, 0), 0xFF000000u);
}

void ImposerGUITest::delWithNothingSelectedOnlyRefreshes() {
  const QString a = picture("a.png", {"#."});
  ImposerGUI dialog;
  showAndAdd(dialog, {a});
  auto* list = dialog.findChild<QListWidget*>();
  clickItem(list, 0);  // deselects: the stack is empty, the window closes
  QVERIFY(!pictureWindow()->isVisible());
  button(&dialog, "Del")->click();
  QCOMPARE(list->count(), 1);
  QVERIFY(!pictureWindow()->isVisible());
}

void ImposerGUITest::deletingTheLastClosesThePictureWindow() {
  ImposerGUI dialog;
  ChooserScript chooser({{picture("a.png", {"#."}), picture("b.png", {".."})}});
  pressAdd(dialog);
  QVERIFY(pictureWindow()->isVisible());
  button(&dialog, "Del")->click();
  QCOMPARE(dialog.findChild<QListWidget*>()->count(), 0);
  QVERIFY(!pictureWindow()->isVisible());
}

void ImposerGUITest::sliderZoomsThePicture() {
  ImposerGUI dialog;
  ChooserScript chooser({{picture("a.png", {"#..", "..."})}});
  pressAdd(dialog);
  dialog.findChild<QSlider*>("Zoom")->setValue(20);
  const QImage stack = shown();
  QCOMPARE(stack.size(), QSize(60, 40));
  QCOMPARE(stack.pixel(19, 19), 0xFF000000u);
  QCOMPARE(stack.pixel(20, 0), 0xFFFFFFFFu);
  QCOMPARE(dialog.findChild<QLabel*>("zoomValue")->text(), QStringLiteral("Zoom 20"));
  QCOMPARE(pictureWindow()->windowTitle(), QStringLiteral("Stack – Zoom 20 – Tessellon"));
}

void ImposerGUITest::largeStackScrollsWithinTheScreen() {
  QImage share(120, 90, QImage::Format_RGB32);
  share.fill(Qt::white);
  share.setPixel(119, 89, qRgb(0, 0, 0));
  const QString file = dir->filePath("large.png");
  QVERIFY(share.save(file));
  ImposerGUI dialog;
  showAndAdd(dialog, {file});
  dialog.findChild<QSlider*>("Zoom")->setValue(20);
  QScrollArea* window = pictureWindow();
  QVERIFY(window->isVisible());
  const QRect screen = dialog.screen()->availableGeometry();
  QVERIFY(screen.contains(window->frameGeometry()));
  QCOMPARE(window->widget()->size(), QSize(2400, 1800));
  // The far corner is reached by scrolling.
  QVERIFY(window->horizontalScrollBar()->maximum() > 0);
  QVERIFY(window->verticalScrollBar()->maximum() > 0);
  window->horizontalScrollBar()->setValue(window->horizontalScrollBar()->maximum());
  window->verticalScrollBar()->setValue(window->verticalScrollBar()->maximum());
  const QPoint corner = window->widget()->mapTo(window->viewport(), QPoint(2399, 1799));
  QVERIFY(window->viewport()->rect().contains(corner));
  // Beside the dialog, not on top of it.
  QVERIFY(!window->frameGeometry().intersects(dialog.frameGeometry()) ||
          dialog.frameGeometry().width() + window->frameGeometry().width() > screen.width());
}

// A stack and a recovered secret each too large for the room beside the
// dialog: both lie wholly on the screen and leave the dialog in sight, and
// a stack window opened again comes beside the dialog where it now is.
void ImposerGUITest::largeWindowsOpenBesideTheDialogWithinTheScreen() {
  QImage secret(900, 700, QImage::Format_RGB32);
  secret.fill(Qt::white);
  for (int y = 200; y < 500; ++y)
    for (int x = 100; x < 800; ++x) secret.setPixel(x, y, 0xFF000000u);
  QVERIFY(secret.save(dir->filePath("secret.png")));
  KausN scheme(2, 3);
  scheme.setShareFormat(ShareFormat::Png);
  scheme.setOutputDirectory(dir->path());
  scheme.setSecretFile(dir->filePath("secret.png").toUtf8());
  const ShareResult result = scheme.writeShares(false);
  QVERIFY2(result.ok(), qPrintable(result.reason));
  ImposerGUI dialog;
  dialog.move(300, 100);
  showAndAdd(dialog, result.files.mid(0, 2));
  const QRect screen = dialog.screen()->availableGeometry();
  QScrollArea* stack = pictureWindow();
  QVERIFY(stack->isVisible());
  QVERIFY(screen.contains(stack->frameGeometry()));
  QVERIFY(!stack->frameGeometry().intersects(dialog.frameGeometry()));
  button(&dialog, "Recover")->click();
  QTRY_VERIFY(!dialog.busy());
  QWidget* recovered = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "recoveredWindow") recovered = w;
  QVERIFY(recovered && recovered->isVisible());
  QVERIFY(screen.contains(recovered->frameGeometry()));
  QVERIFY(!recovered->frameGeometry().intersects(dialog.frameGeometry()));
  // Closed, the dialog moved to the right, and stacked again.
  stack->close();
  dialog.move(screen.right() - dialog.frameGeometry().width() - 20, 100);
  auto* list = dialog.findChild<QListWidget*>();
  clickItem(list, 0);
  clickItem(list, 0);
  QCOMPARE(pictureWindow(), stack);
  QVERIFY(stack->isVisible());
  QVERIFY(screen.contains(stack->frameGeometry()));
  QVERIFY(!stack->frameGeometry().intersects(dialog.frameGeometry()));
}

void ImposerGUITest::selectAllStacksEveryShare() {
  const QString a = picture("a.png", {"#.."});
  const QString b = picture("b.png", {".#."});
  const QString c = picture("c.png", {"..#"});
  ImposerGUI dialog;
  showAndAdd(dialog, {a, b, c});
  auto* list = dialog.findChild<QListWidget*>();
  clickItem(list, 0);
  clickItem(list, 2);
  QCOMPARE(selectedTexts(list), QStringList({b}));
  button(&dialog, "Select All")->click();
  QCOMPARE(selectedTexts(list), QStringList({a, b, c}));
  for (int x = 0; x < 3; ++x) QCOMPARE(shown().pixel(x, 0), 0xFF000000u);
}

void ImposerGUITest::filesChosenWhileOthersAreReadWaitTheirTurn() {
  // The files are read on a worker; a second Add meanwhile must neither
  // cut the first short nor be lost.
  const QString a = picture("a.png", {"#.."});
  const QString b = picture("b.png", {".#."});
  const QString c = picture("c.png", {"..#"});
  ImposerGUI dialog;
  dialog.show();
  ChooserScript chooser({{a, b}, {c}});
  button(&dialog, "Add")->click();
  QVERIFY(dialog.busy());
  button(&dialog, "Add")->click();
  QTRY_VERIFY(!dialog.busy());
  QCOMPARE(selectedTexts(dialog.findChild<QListWidget*>()), QStringList({a, b, c}));
  for (int x = 0; x < 3; ++x) QCOMPARE(shown().pixel(x, 0), 0xFF000000u);
}

void ImposerGUITest::droppedSharesAreAdded() {
  const QString a = picture("a.png", {"#."});
  const QString b = picture("b.png", {".#"});
  ImposerGUI dialog;
  QVERIFY(dropFiles(&dialog, {a, b}));
  QTRY_VERIFY(!dialog.busy());
  QCOMPARE(selectedTexts(dialog.findChild<QListWidget*>()), QStringList({a, b}));
  QCOMPARE(shown().pixel(1, 0), 0xFF000000u);
  QVERIFY(!dropFiles(&dialog, {dir->path()}));  // a folder is no share
}

void ImposerGUITest::saveWritesBmpAndReportsFailures() {
  ImposerGUI dialog;
  {
    // Nothing stacked: said so, before any chooser.
    ChooserScript chooser({{dir->filePath("empty")}});
    BoxCatcher catcher;
    button(&dialog, "Save")->click();
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Nothing to save"));
    QVERIFY(chooser.requests.isEmpty());
    QVERIFY(!QFile::exists(dir->filePath("empty.bmp")));
  }
  ChooserScript chooser({{picture("a.png", {"#."})},
                         {dir->filePath("result.png")},
                         {dir->filePath("no/such/folder/x")},
                         {}});
  BoxCatcher catcher;
  pressAdd(dialog);
  button(&dialog, "Save")->click();
  // Saved on a worker: the box says when it is done.
  QTRY_COMPARE(catcher.boxes.size(), 1);
  QCOMPARE(QImage(dir->filePath("result.png.bmp"), "BMP").size(), QSize(2, 1));
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Saved"));
  QVERIFY2(catcher.boxes[0].text.contains(dir->filePath("result.png.bmp")),
           qPrintable(catcher.boxes[0].text));
  QCOMPARE(chooser.requests[1].caption, QStringLiteral("Save file ..."));
  // The chooser starts in the folder the shares came from.
  QCOMPARE(chooser.requests[1].directory, dir->path());
  button(&dialog, "Save")->click();
  QTRY_COMPARE(catcher.boxes.size(), 2);
  QCOMPARE(catcher.boxes[1].title, QStringLiteral("Error"));
  QCOMPARE(catcher.boxes[1].icon, static_cast<int>(QMessageBox::Critical));
  QVERIFY(catcher.boxes[1].text.contains("no/such/folder/x.bmp"));
  button(&dialog, "Save")->click();  // cancelled: nothing happens
  QCOMPARE(catcher.boxes.size(), 2);
}

void ImposerGUITest::quitKeepsListAndSelection() {
  const QString a = picture("a.png", {"#."});
  const QString b = picture("b.png", {".#"});
  ImposerGUI dialog;
  showAndAdd(dialog, {a, b});
  auto* list = dialog.findChild<QListWidget*>();
  clickItem(list, 0);
  button(&dialog, "Quit")->click();
  QVERIFY(!dialog.isVisible());
  QVERIFY(!pictureWindow()->isVisible());
  dialog.show();
  QCOMPARE(list->count(), 2);
  QCOMPARE(selectedTexts(list), QStringList({b}));
  QVERIFY(!pictureWindow()->isVisible());
}

void ImposerGUITest::describedSharesAreCheckedAndRecovered() {
  const QString secret = picture("secret.png", {"#..#.", ".##.#"});
  QStringList sets[2];
  for (int request = 0; request < 2; ++request) {
    const QString folder = dir->filePath(QString::number(request));
    QDir().mkpath(folder);
    KausN scheme(2, 3);
    scheme.setShareFormat(ShareFormat::Png);
    scheme.setOutputDirectory(folder);
    scheme.setSecretFile(secret.toUtf8());
    const ShareResult result = scheme.writeShares(false);
    QVERIFY2(result.ok(), qPrintable(result.reason));
    sets[request] = result.files;
  }
  ImposerGUI dialog;
  dialog.show();
  {
    // Participant 1 and 3 of the first set; the second set's share 2 and
    // the first set's share 1 again are turned away.
    ChooserScript chooser({{sets[0][2], sets[0][0], sets[1][1], sets[0][0]}});
    BoxCatcher catcher;
    pressAdd(dialog);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Not added"));
    QVERIFY(catcher.boxes[0].text.contains("different sets"));
    QVERIFY(catcher.boxes[0].text.contains("both participant 1's share"));
  }
  QCOMPARE(dialog.findChild<QListWidget*>("fileList")->count(), 2);
  // Added 3 first, named in ascending order, as a sentence.
  QCOMPARE(dialog.findChild<QLabel*>("stackStatus")->text(),
           QStringLiteral("Participants 1 and 3 of a 2-out-of-3 set: qualified"));
  button(&dialog, "Recover")->click();
  QTRY_VERIFY(!dialog.busy());
  auto* window = qobject_cast<QWidget*>([] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "recoveredWindow") return w;
    return static_cast<QWidget*>(nullptr);
  }());
  QVERIFY(window && window->isVisible());
  // Beside the stack (there is room on its right), covering neither it
  // nor the dialog.
  QVERIFY(window->frameGeometry().left() > pictureWindow()->frameGeometry().right());
  QVERIFY(!window->frameGeometry().intersects(dialog.frameGeometry()));
  const QLabel* shownSecret = qobject_cast<QLabel*>(window->findChild<QScrollArea*>()->widget());
  QVERIFY(shownSecret && shownSecret->pixmap().width() % 5 == 0);
  const QString saved = dir->filePath("recovered.png");
  {
    // Even confirmed, the secret never replaces a share it came from.
    const QByteArray share = contentsOf(sets[0][0]);
    ChooserScript chooser({{sets[0][0]}});
    BoxCatcher saying({"Yes"});
    button(window, "Save …")->click();
    QCOMPARE(saying.boxes.size(), 2);
    QCOMPARE(saying.boxes[0].title, QStringLiteral("Replace the file?"));
    QCOMPARE(saying.boxes[1].title, QStringLiteral("Error"));
    QVERIFY2(saying.boxes[1].text.contains("one of the pictures this job reads"),
             qPrintable(saying.boxes[1].text));
    QVERIFY(!share.isEmpty());
    QCOMPARE(contentsOf(sets[0][0]), share);
  }
  {
    // A bare name gets ".png", and the saving is confirmed with the path.
    ChooserScript chooser({{dir->filePath("recovered")}});
    BoxCatcher saying;
    button(window, "Save …")->click();
    QCOMPARE(saying.boxes.size(), 1);
    QCOMPARE(saying.boxes[0].title, QStringLiteral("Saved"));
    QVERIFY2(saying.boxes[0].text.contains(saved), qPrintable(saying.boxes[0].text));
  }
  const QImage written = QImage(saved).convertToFormat(QImage::Format_RGB32);
  QCOMPARE(written, QImage(secret).convertToFormat(QImage::Format_RGB32));
  // One share alone: not qualified. The secret of the pair does not stay
  // on show as if it were this stack's, and Recover says why.
  clickItem(dialog.findChild<QListWidget*>("fileList"), 1);
  QCOMPARE(dialog.findChild<QLabel*>("stackStatus")->text(),
           QStringLiteral("Participant 3 of a 2-out-of-3 set: not qualified"));
  QTRY_VERIFY(!window->isVisible());
  BoxCatcher catcher;
  button(&dialog, "Recover")->click();
  QTRY_COMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Cannot recover"));
  window->close();
}

void ImposerGUITest::importedScansAreReadBackAndAdded() {
  const QString secret = picture("secret.png", {"#..#.##", ".##.#.."});
  KausN scheme(2, 3);
  scheme.setShareFormat(ShareFormat::Png);
  scheme.setOutputDirectory(dir->path());
  scheme.setSecretFile(secret.toUtf8());
  const ShareResult shares = scheme.writeShares(false);
  QVERIFY2(shares.ok(), qPrintable(shares.reason));
  // Participant 2's page, as a 600 dpi printer prints it, scanned straight.
  const QString pdf = dir->filePath("share2.pdf");
  QVERIFY(writeSharePdf(QStringList{shares.files[1]}, PrintOptions(), pdf).ok());
  QProcess pdftoppm;
  pdftoppm.start("pdftoppm", {"-r", "600", "-aa", "no", "-aaVector", "no", "-gray", "-singlefile",
                              pdf, dir->filePath("scan")});
  QVERIFY(pdftoppm.waitForFinished(60000) && pdftoppm.exitCode() == 0);
  const QString scan = dir->filePath("scan.pgm");
  QImage blank(600, 800, QImage::Format_Grayscale8);
  blank.fill(255);
  const QString blankScan = dir->filePath("blank.png");
  QVERIFY(blank.save(blankScan));
  const QString folder = dir->filePath("back");
  QVERIFY(QDir().mkpath(folder));

  ImposerGUI dialog;
  dialog.show();
  {
    // A page with nothing on it: said why, nothing written or listed.
    ChooserScript chooser({{blankScan}, {folder}});
    BoxCatcher catcher;
    button(&dialog, "Import scan…")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.busy(), 60000);
    QTRY_COMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Error"));
    QVERIFY2(catcher.boxes[0].text.contains("could not be read back"),
             qPrintable(catcher.boxes[0].text));
  }
  QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
  QCOMPARE(dialog.findChild<QListWidget*>("fileList")->count(), 0);
  {
    ChooserScript chooser({{scan}, {folder}});
    BoxCatcher catcher;
    button(&dialog, "Import scan…")->click();
    // A whole page at 600 dpi: seconds in the sanitizers' builds.
    QTRY_COMPARE_WITH_TIMEOUT(catcher.boxes.size(), 1, 60000);
    QTRY_VERIFY(!dialog.busy());
    QVERIFY2(catcher.boxes[0].title == "Read back", qPrintable(catcher.boxes[0].text));
    QVERIFY2(
        catcher.boxes[0].text.contains("Participant 2's share, verified: every cell as printed"),
        qPrintable(catcher.boxes[0].text));
    QCOMPARE(chooser.requests.size(), 2);
    QCOMPARE(chooser.requests[1].kind, FileChooser::Kind::Folder);
  }
  // The very share that was printed, listed and stacked.
  const QString back = QDir(folder).filePath("Share2.png");
  QCOMPARE(contentsOf(back), contentsOf(shares.files[1]));
  QCOMPARE(dialog.findChild<QListWidget*>("fileList")->count(), 1);
  QCOMPARE(dialog.findChild<QLabel*>("stackStatus")->text(),
           QStringLiteral("Participant 2 of a 2-out-of-3 set: not qualified"));
}

void ImposerGUITest::squareBlocksShowInTheSecretsProportions() {
  // 2 of 3 in square blocks: 3 x 1 pixels a block, each pixel three times
  // as high as wide when printed, and so when shown.
  const QString secret = picture("secret.png", {"#..#.", ".##.#"});
  KausN scheme(2, 3);
  scheme.setShareFormat(ShareFormat::Png);
  scheme.setLayout(ShareLayout::Square);
  scheme.setSecretFile(secret.toUtf8());
  const ShareResult result = scheme.writeShares(false);
  QVERIFY2(result.ok(), qPrintable(result.reason));
  QCOMPARE(QImage(result.files[0]).size(), QSize(15, 2));
  ImposerGUI dialog;
  ChooserScript chooser({{result.files[0], result.files[1]}});
  pressAdd(dialog);
  // Saved, the stack keeps the shares' pixels, which the window stretched:
  // the Saved box says so.
  for (const bool stretched : {true, false}) {
    dialog.findChild<QCheckBox*>("proportionCheck")->setChecked(stretched);
    QCOMPARE(shown().size(), stretched ? QSize(15, 6) : QSize(15, 2));
    const QString name = dir->filePath(stretched ? "stretched.bmp" : "plain.bmp");
    ChooserScript saveAs({{name}});
    BoxCatcher catcher;
    button(&dialog, "Save")->click();
    QTRY_COMPARE(catcher.boxes.size(), 1);
    QCOMPARE(QImage(name).size(), QSize(15, 2));
    QCOMPARE(catcher.boxes[0].text.contains("not stretched as shown"), stretched);
  }
}

void ImposerGUITest::aSavedNameGetsItsExtensionBeforeTheOneQuestion_data() {
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<QString>("existing");  // a file already there, or none
  QTest::addColumn<QString>("answer");
  QTest::addColumn<QString>("written");  // empty: nothing is to be written
  QTest::addColumn<QStringList>("extensions");
  const QStringList pdf{"pdf"};
  // A share's name chosen for a PDF: the PDF beside it, no question about
  // the share.
  QTest::newRow("share name, no PDF yet") << "Share1.png"
                                          << "Share1.png"
                                          << ""
                                          << "Share1.png.pdf" << pdf;
  QTest::newRow("share name, PDF there, Yes") << "Share1.png"
                                              << "Share1.png.pdf"
                                              << "Yes"
                                              << "Share1.png.pdf" << pdf;
  QTest::newRow("share name, PDF there, No") << "Share1.png"
                                             << "Share1.png.pdf"
                                             << "No"
                                             << "" << pdf;
  QTest::newRow("kept extension") << "r.bmp"
                                  << ""
                                  << ""
                                  << "r.bmp" << QStringList{"png", "bmp"};
}

void ImposerGUITest::aSavedNameGetsItsExtensionBeforeTheOneQuestion() {
  QFETCH(QString, chosen);
  QFETCH(QString, existing);
  QFETCH(QString, answer);
  QFETCH(QString, written);
  QFETCH(QStringList, extensions);
  QTemporaryDir folder;
  if (!existing.isEmpty()) {
    QFile file(folder.filePath(existing));
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  ChooserScript chooser({{folder.filePath(chosen)}});
  BoxCatcher catcher(answer.isEmpty() ? QStringList() : QStringList{answer});
  const QString name = FileChooser::saveFileName(nullptr, "Save", folder.path(), "All (*)",
                                                 extensions.first(), extensions);
  QCOMPARE(name, written.isEmpty() ? QString() : folder.filePath(written));
  // One question at most, about the very file that is to be written.
  QCOMPARE(catcher.boxes.size(), answer.isEmpty() ? 0 : 1);
  if (!answer.isEmpty())
    QVERIFY2(catcher.boxes[0].text.contains(QDir::toNativeSeparators(folder.filePath(existing))),
             qPrintable(catcher.boxes[0].text));
}

void ImposerGUITest::listedSharesExportAsPdf() {
  ImposerGUI dialog;
  {
    BoxCatcher catcher;
    button(&dialog, "Export PDF…")->click();
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Nothing to export"));
  }
  const QString a = picture("a.png", {"#.", ".#"});
  const QString b = picture("b.png", {".#", "#."});
  {
    ChooserScript chooser({{a, b}});
    pressAdd(dialog);
  }
  // Typed without ".pdf"; Letter chosen in the options, 1 mm a pixel.
  const QString pdf = dir->filePath("shares.pdf");
  std::optional<PrintOptions> offered;
  PdfOptionsDialog::setHook([&](const PrintOptions& initial) {
    offered = initial;
    PrintOptions chosen = initial;
    chosen.page = PrintOptions::Page::Letter;
    chosen.dotMm = 1.0;
    return std::optional<PrintOptions>(chosen);
  });
  {
    ChooserScript chooser({{dir->filePath("shares")}});
    BoxCatcher catcher;
    button(&dialog, "Export PDF…")->click();
    QTRY_COMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Exported"));
    QVERIFY2(catcher.boxes[0].text.contains(pdf), qPrintable(catcher.boxes[0].text));
    QCOMPARE(chooser.requests[0].filter, QStringLiteral("PDF (*.pdf)"));
  }
  {
    // While the user reads "Exported" (the box runs its own event loop),
    // the progress dialog must not show itself once its delay is over.
    ShareRunner::setShowAfter(50);
    ChooserScript chooser({{dir->filePath("again.pdf")}});
    QString box;
    bool progressShown = false;
    MessageBox::setHook([&](const MessageBox::Shown& shown) {
      box = shown.title;
      QTest::qWait(300);
      for (QWidget* w : QApplication::topLevelWidgets())
        progressShown = progressShown || (qobject_cast<QProgressDialog*>(w) && w->isVisible());
      return QStringLiteral("OK");
    });
    button(&dialog, "Export PDF…")->click();
    QTRY_COMPARE(box, QStringLiteral("Exported"));
    failOnUnexpectedBoxes();
    ShareRunner::setShowAfter(1000);
    QVERIFY(!progressShown);
  }
  PdfOptionsDialog::setHook({});
  QVERIFY(offered && !offered->fit);
  QFile written(pdf);
  QVERIFY(written.open(QIODevice::ReadOnly));
  const QByteArray content = written.readAll();
  QVERIFY(content.startsWith("%PDF"));
  QCOMPARE(content.count("/Type /Page\n") + content.count("/Type /Page\r"), 2);
  // Letter is 612 x 792 points.
  QVERIFY(content.contains("/MediaBox [0 0 612.000000 792.000000]") ||
          content.contains("/MediaBox [0 0 792.000000 612.000000]"));
}

void ImposerGUITest::pdfOptionsSayWhatPrintsAndRefuseWhatDoesNot() {
  PrintOptions initial;
  PdfOptionsDialog dialog(initial, QSize(400, 300));
  auto* summary = dialog.findChild<QLabel*>("pdfSummary");
  // 0.25 mm is 5.9 printer dots at 600 dpi: it prints as 6 (0.254 mm).
  QVERIFY2(summary->text().contains("101.6 x 76.2 mm"), qPrintable(summary->text()));
  QVERIFY2(summary->text().contains("6 printer dots"), qPrintable(summary->text()));
  auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
  QVERIFY(ok->isEnabled());
  dialog.findChild<QDoubleSpinBox*>("dotSpin")->setValue(2.0);  // 800 mm: no page holds it
  QVERIFY(!ok->isEnabled());
  QVERIFY2(!summary->text().isEmpty(), "the refusal is shown");
  dialog.findChild<QCheckBox*>("fitCheck")->setChecked(true);
  QVERIFY(ok->isEnabled());
  QVERIFY(!dialog.findChild<QDoubleSpinBox*>("dotSpin")->isEnabled());
  QVERIFY(dialog.options().fit);
  QVERIFY2(!summary->text().contains("no room"), qPrintable(summary->text()));
  // A share that fills the page at the default dot leaves no paper for
  // the code a scan is read back by: said, and still allowed.
  PdfOptionsDialog full(initial, QSize(700, 1050));
  auto* fullSummary = full.findChild<QLabel*>("pdfSummary");
  QVERIFY2(fullSummary->text().contains("no room for the code"), qPrintable(fullSummary->text()));
  QVERIFY(full.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
}

void ImposerGUITest::saveAsksBeforeReplacingTheNameWithBmp() {
  // The chooser confirmed "stack" (no such file); the stack goes to
  // "stack.bmp", which exists: that is asked about, and No keeps it.
  ImposerGUI dialog;
  {
    ChooserScript chooser({{picture("a.png", {"#."})}});
    pressAdd(dialog);
  }
  const QString existing = dir->filePath("stack.bmp");
  QFile file(existing);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("keep me");
  file.close();
  {
    ChooserScript chooser({{dir->filePath("stack")}});
    BoxCatcher catcher({"No"});
    button(&dialog, "Save")->click();
    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY2(catcher.boxes[0].text.contains(existing), qPrintable(catcher.boxes[0].text));
  }
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), QByteArray("keep me"));
  file.close();
  {
    ChooserScript chooser({{dir->filePath("stack")}});
    BoxCatcher catcher({"Yes"});
    button(&dialog, "Save")->click();
    QTRY_COMPARE(catcher.boxes.size(), 2);
    QCOMPARE(catcher.boxes[1].title, QStringLiteral("Saved"));
  }
  QCOMPARE(QImage(existing, "BMP").size(), QSize(2, 1));
}

void ImposerGUITest::savingALargeStackKeepsTheWindowAnswering() {
  // Two shares of 1600 x 1600 at zoom 4: stacking and writing 120 MB take
  // a good part of a second, on a worker; the loop keeps turning meanwhile.
  // One grey pixel keeps them 32-bit pictures (black-and-white ones are
  // saved from their planes, too fast to tell a stall from the save).
  QImage share(1600, 1600, QImage::Format_RGB32);
  share.fill(Qt::white);
  for (int y = 0; y < share.height(); y += 2) share.setPixel(y, y, qRgb(0, 0, 0));
  share.setPixel(1, 0, qRgb(128, 128, 128));
  QVERIFY(share.save(dir->filePath("large1.bmp")));
  QVERIFY(share.mirrored().save(dir->filePath("large2.bmp")));
  ImposerGUI dialog;
  ChooserScript chooser({{dir->filePath("large1.bmp"), dir->filePath("large2.bmp")},
                         {dir->filePath("large-stack.bmp")}});
  pressAdd(dialog);
  // A line says what the wait is for, and goes with it.
  auto* busyLine = dialog.findChild<QLabel*>("busyLine");
  dialog.findChild<QSlider*>("Zoom")->setValue(4);
  QCOMPARE(busyLine->text(), QStringLiteral("Stacking…"));
  QTRY_COMPARE(shown().size(), QSize(6400, 6400));
  QTRY_COMPARE(busyLine->text(), QString());
  BoxCatcher catcher;
  StallMeter meter;
  QElapsedTimer waited;
  waited.start();
  button(&dialog, "Save")->click();
  QCOMPARE(busyLine->text(), QStringLiteral("Saving…"));
  QTRY_COMPARE_WITH_TIMEOUT(catcher.boxes.size(), 1, 60000);
  QCOMPARE(busyLine->text(), QString());
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Saved"));
  QCOMPARE(QImageReader(dir->filePath("large-stack.bmp")).size(), QSize(6400, 6400));
  QVERIFY2(
      meter.longest() * 4 < waited.elapsed(),
      qPrintable(QString("stalled %1 ms of %2 ms").arg(meter.longest()).arg(waited.elapsed())));
}

void ImposerGUITest::aCancelledExportOrPrintWritesNothing() {
  // Eight shares of 999 x 999 (about the most A4 prints): a fraction of a
  // second of writing, which Cancel on the progress dialog stops.
  QImage share(999, 999, QImage::Format_RGB32);
  share.fill(Qt::white);
  for (int y = 0; y < share.height(); ++y) share.setPixel(y, y, qRgb(0, 0, 0));
  QStringList shares;
  for (int i = 1; i <= 8; ++i) {
    shares << dir->filePath(QStringLiteral("big%1.bmp").arg(i));
    QVERIFY(share.save(shares.last()));
  }
  ImposerGUI dialog;
  {
    ChooserScript chooser({shares});
    pressAdd(dialog);
  }
  PdfOptionsDialog::setHook([](const PrintOptions& initial) {
    PrintOptions chosen = initial;
    chosen.fit = true;
    return std::optional<PrintOptions>(chosen);
  });
  ShareRunner::setShowAfter(0);
  {
    ChooserScript chooser({{dir->filePath("cancelled.pdf")}});
    BoxCatcher catcher;
    ProgressCanceller canceller;
    button(&dialog, "Export PDF…")->click();
    QTRY_COMPARE(canceller.cancelled, 1);
    QTRY_VERIFY(!dialog.findChild<QProgressDialog*>("pdfProgress"));
    QVERIFY2(catcher.boxes.isEmpty(),
             qPrintable(catcher.boxes.value(0).title + ": " + catcher.boxes.value(0).text));
  }
  {
    // Printed to a file, a cancelled print leaves none either.
    ImposerGUI::setPrintHook([&](QPrinter& printer) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(dir->filePath("cancelled-print.pdf"));
      return true;
    });
    BoxCatcher catcher;
    ProgressCanceller canceller;
    button(&dialog, "Print…")->click();
    QTRY_COMPARE(canceller.cancelled, 1);
    QTRY_VERIFY(!dialog.busy());
    QVERIFY2(catcher.boxes.isEmpty(),
             qPrintable(catcher.boxes.value(0).title + ": " + catcher.boxes.value(0).text));
    ImposerGUI::setPrintHook({});
  }
  ShareRunner::setShowAfter(1000);
  PdfOptionsDialog::setHook({});
  QCOMPARE(QDir(dir->path()).entryList({"cancelled*"}, QDir::Files | QDir::Hidden), QStringList());
}

void ImposerGUITest::printingToAFileNeverReplacesAShare() {
  const QString a = picture("a.png", {"#."});
  const QString b = picture("b.png", {".#"});
  ImposerGUI dialog;
  showAndAdd(dialog, {a, b});
  const QByteArray share = contentsOf(b);
  QString target = b;
  ImposerGUI::setPrintHook([&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(target);
    return true;
  });
  {
    BoxCatcher catcher;
    button(&dialog, "Print…")->click();
    QTRY_VERIFY(!dialog.busy());
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Error"));
    QVERIFY2(catcher.boxes[0].text.contains("one of the pictures this job reads"),
             qPrintable(catcher.boxes[0].text));
    QCOMPARE(contentsOf(b), share);
  }
  target = dir->filePath("printed.pdf");
  BoxCatcher catcher;
  button(&dialog, "Print…")->click();
  QTRY_VERIFY(!dialog.busy());
  // Printed to a file, it says where the file went.
  QTRY_COMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("Printed"));
  QVERIFY2(catcher.boxes[0].text.contains(target), qPrintable(catcher.boxes[0].text));
  QVERIFY(contentsOf(target).startsWith("%PDF"));
  ImposerGUI::setPrintHook({});
}

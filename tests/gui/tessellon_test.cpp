// SPDX-License-Identifier: GPL-3.0-or-later
#include "tessellon_test.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "gui/messagebox.h"
#include "gui/sharerunner.h"
#include "gui/tessellon.h"
#include "guitestsupport.h"

namespace {

// Counts visible top-level widgets whose most derived class name matches exactly, so a widget of a
// subclass with another name is not counted.
int visibleDialogs(const QString& className) {
  int count = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && className == w->metaObject()->className()) ++count;
  return count;
}

// Separators become "|", so a whole menu can be compared as one list, as in {"&Mode", "|",
// "&Help"}.
QStringList texts(const QList<QAction*>& actions) {
  QStringList result;
  for (QAction* a : actions) result << (a->isSeparator() ? QStringLiteral("|") : a->text());
  return result;
}

// Returns the first visible match, or nullptr when none is shown; the tests expect at most one
// tool of each kind.
QWidget* visibleTool(const QString& className) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && className == w->metaObject()->className()) return w;
  return nullptr;
}

// Indexes without checks into the first menu of the bar; entry 4 is Exit, after the four tool
// entries.
QAction* modeEntry(Tessellon& window, int entry) {
  return window.menuBar()->actions()[0]->menu()->actions()[entry];
}

}  // namespace

// Clearing the settings stops window places and options kept by an earlier test from changing this
// one.
void TessellonTest::init() {
  QSettings().clear();
  dir = std::make_unique<QTemporaryDir>();
}

void TessellonTest::cleanup() {
  // Hiding every window gives the next test's visibility counts a start from zero.
  for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
  // Destroying the directory removes the shares that the test wrote.
  dir.reset();
}

void TessellonTest::windowGeometryAndButtons() {
  Tessellon window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(window.size(), QSize(150, 300));
  QCOMPARE(window.pos(), QPoint(200, 200));
  auto* central = qobject_cast<QLabel*>(window.centralWidget());
  QVERIFY(central);
  QVERIFY(central->text().isEmpty());
  QStringList order;
  // Reads the buttons in layout order, so the order checked is the order they appear in the
  // window.
  for (int i = 0; i < central->layout()->count(); ++i)
    order << qobject_cast<QPushButton*>(central->layout()->itemAt(i)->widget())->text();
  QCOMPARE(order, QStringList({"K out of K", "K out of N", "GAS-VCS", "Superimpose"}));
  QCOMPARE(window.windowTitle(), QStringLiteral("Tessellon"));
}

void TessellonTest::menusAndTheirEntries() {
  Tessellon window;
  const QList<QAction*> bar = window.menuBar()->actions();
  QCOMPARE(texts(bar), QStringList({"&Mode", "|", "&Help"}));
  QCOMPARE(texts(bar[0]->menu()->actions()),
           QStringList({"&k out of k", "k out of &n", "&GAS", "&SuperImpose ...", "&Exit"}));
  QCOMPARE(texts(bar[2]->menu()->actions()), QStringList({"&About", "About &Qt"}));
  QCOMPARE(bar[0]->menu()->actions().last()->statusTip(), QStringLiteral("Exits the program"));
  QCOMPARE(bar[2]->menu()->actions().first()->statusTip(),
           QStringLiteral("Show the application's About box"));
  QCOMPARE(bar[2]->menu()->actions().last()->statusTip(),
           QStringLiteral("Show the Qt library's About box"));
}

// The menu entry of each row sits at the same place in the Mode menu as its button does in the
// window.
void TessellonTest::buttonsAndEntriesShowOneDialogEach_data() {
  QTest::addColumn<QString>("buttonText");
  QTest::addColumn<int>("menuEntry");
  QTest::addColumn<QString>("dialog");
  QTest::newRow("k of k") << "K out of K" << 0 << "NausNGUI";
  QTest::newRow("k of n") << "K out of N" << 1 << "KausNGUI";
  QTest::newRow("gas") << "GAS-VCS" << 2 << "GasGUI";
  QTest::newRow("superimpose") << "Superimpose" << 3 << "ImposerGUI";
}

void TessellonTest::buttonsAndEntriesShowOneDialogEach() {
  QFETCH(QString, buttonText);
  QFETCH(int, menuEntry);
  QFETCH(QString, dialog);
  Tessellon window;
  window.show();
  QCOMPARE(visibleDialogs(dialog), 0);
  // Enter on the focused button presses it.
  QTest::keyClick(button(&window, buttonText), Qt::Key_Return);
  QCOMPARE(visibleDialogs(dialog), 1);
  // A second click and the menu entry must both reuse the shown dialog, so the count stays at one
  // and no copy opens.
  button(&window, buttonText)->click();
  window.menuBar()->actions()[0]->menu()->actions()[menuEntry]->trigger();
  QCOMPARE(visibleDialogs(dialog), 1);
  // Every other tool stays closed.
  int visible = 0;
  // Any visible QDialog is counted, whatever its class, so this also fails if some other tool
  // opened.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && qobject_cast<QDialog*>(w)) ++visible;
  QCOMPARE(visible, 1);
}

void TessellonTest::aboutBox() {
  Tessellon window;
  BoxCatcher catcher;
  // Index 2 is Help, because index 1 of the bar is the separator.
  window.menuBar()->actions()[2]->menu()->actions()[0]->trigger();
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("About Tessellon"));
  QVERIFY(
      catcher.boxes[0].text.startsWith("Tessellon helps you to share images by using techniques "
                                       "called <b>Visual Cryptography</b>."));
  // The version macro is joined to the literal at compile time, so it has to expand to a string
  // literal.
  QVERIFY(catcher.boxes[0].text.contains("Version " TESSELLON_VERSION));
  QVERIFY(catcher.boxes[0].text.contains("GNU General Public License, version 3 or"));
}

void TessellonTest::exitClosesEveryWindow() {
  Tessellon window;
  window.show();
  button(&window, "K out of N")->click();
  button(&window, "Superimpose")->click();
  QVERIFY(visibleTool("KausNGUI") && visibleTool("ImposerGUI"));
  // Exit must close the main window and every open tool, checked through every top-level widget.
  modeEntry(window, 4)->trigger();
  for (QWidget* w : QApplication::topLevelWidgets())
    QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

void TessellonTest::exitWhileWritingAsksFirst() {
  // Wide enough that writing lasts a while with eight participants.
  QImage wide(800, 60, QImage::Format_RGB32);
  wide.fill(Qt::white);
  // With one black pixel the picture has two colours and is accepted as a secret.
  wide.setPixel(0, 0, qRgb(0, 0, 0));  // a secret of one colour is refused
  const QString secret = dir->filePath("wide.png");
  QVERIFY(wide.save(secret));
  Tessellon window;
  window.show();
  button(&window, "K out of K")->click();
  QWidget* dialog = visibleTool("NausNGUI");
  QVERIFY(dialog);
  dialog->findChild<QLineEdit*>("fileEdit")->setText(secret);
  dialog->findChild<QSpinBox*>("userSpin")->setValue(8);
  // With a delay of 0 the progress dialog shows at once, which lets the exit be chosen while
  // writing is under way; 1000 is set again near the end.
  ShareRunner::setShowAfter(0);
  // Exit is chosen while the progress dialog shows: first answered No (the
  // shares are written), then Yes (nothing is written and all windows go).
  int exits = 0;
  // The counter triggers Exit only on the first callback, so a progress dialog that updates many
  // times asks just once.
  const WhileProgressShows exitDuringWriting([&](QProgressDialog*) {
    if (exits == 0) {
      ++exits;
      modeEntry(window, 4)->trigger();
    }
  });
  {
    BoxCatcher catcher({"No"});
    QVERIFY(shareAndWait(dialog));
    QCOMPARE(exits, 1);
    // The two boxes are the exit question, answered No, and then the Success box from the writing
    // that went on.
    QCOMPARE(catcher.boxes.size(), 2);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Exit Tessellon"));
    QCOMPARE(catcher.boxes[0].buttons, QStringList({"Yes", "No"}));
    QCOMPARE(catcher.boxes[1].title, QStringLiteral("Success"));
    QVERIFY(window.isVisible());
  }
  // With eight participants the shares run from Share1 to Share8; removing the last one lets its
  // absence later show that the second run wrote nothing.
  QVERIFY(QFile::remove(dir->filePath("Share8.bmp")));
  window.show();
  button(&window, "K out of K")->click();
  exits = 0;
  {
    BoxCatcher catcher({"Yes"});
    // This time the exit question is answered Yes, so the only box is the question and no Success
    // box follows.
    QVERIFY(shareAndWait(dialog));
    QCOMPARE(exits, 1);
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("Exit Tessellon"));
  }
  ShareRunner::setShowAfter(1000);
  QVERIFY(!window.isVisible());
  QVERIFY(!dialog->isVisible());
  // The cancelled set left the earlier one as it was.
  QVERIFY(!QFile::exists(dir->filePath("Share8.bmp")));
  QVERIFY(QFile::exists(dir->filePath("Share7.bmp")));
}

void TessellonTest::dialogsOpenBesideTheWindowAndComeBackWhereLeft() {
  QPoint movedTo;
  QSize ownSize;
  {
    Tessellon window;
    window.move(0, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    button(&window, "K out of N")->click();
    QWidget* kOfN = visibleTool("KausNGUI");
    QVERIFY(kOfN);
    QCOMPARE(kOfN->windowTitle(), QStringLiteral("K out of N – Tessellon"));
    // Right of the main window, at its height, not at the screen's centre.
    QVERIFY(kOfN->frameGeometry().left() > window.frameGeometry().right());
    QCOMPARE(kOfN->frameGeometry().top(), window.frameGeometry().top());
    // The offset moves the dialog away from the place it would open by itself, so restoring it at
    // its default place would fail the check.
    movedTo = kOfN->pos() + QPoint(-30, 40);
    kOfN->move(movedTo);
    window.move(250, 220);
    // Left with a cover's preview widening it: the size kept is the
    // dialog's own, or the next run opens it stretched.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QVERIFY(picture.save(dir->filePath("secret.png")));
    // Darkens the diagonal (0,0) to (29,29), so the cover is no longer one colour.
    for (int y = 0; y < picture.height(); ++y) picture.setPixel(y, y, 0xFF000000u);
    QVERIFY(picture.save(dir->filePath("cover.png")));
    kOfN->findChild<QLineEdit*>("fileEdit")->setText(dir->filePath("secret.png"));
    QTRY_VERIFY(kOfN->findChild<QLabel*>("figuresLabel")->text().contains("Each share"));
    // Pending events are processed so the layout settles before the dialog's own size is recorded.
    QApplication::processEvents();
    ownSize = kOfN->size();
    kOfN->findChild<QLineEdit*>("coverFile")->setText(dir->filePath("cover.png"));
    kOfN->findChild<QPushButton*>("addCoverButton")->click();
    QTRY_VERIFY(!kOfN->findChild<QLabel*>("sharePreview")->isHidden());
    // The preview makes the dialog wider, which proves that the size compared at the end is the
    // one recorded before the cover was added.
    QTRY_VERIFY(kOfN->width() > ownSize.width());
  }
  Tessellon window;
  QCOMPARE(window.pos(), QPoint(250, 220));
  window.show();
  button(&window, "K out of N")->click();
  QCOMPARE(visibleTool("KausNGUI")->pos(), movedTo);
  QCOMPARE(visibleTool("KausNGUI")->size(), ownSize);
}

void TessellonTest::toolWindowsOpenCascaded() {
  Tessellon window;
  window.move(0, 20);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QList<QPoint> places;
  // All four tools are opened in turn, each one possibly over those already open.
  for (const char* name : {"K out of K", "K out of N", "GAS-VCS", "Superimpose"}) {
    QPushButton* opener = button(&window, name);
    QVERIFY2(opener, name);
    opener->click();
  }
  // Each opens a step down and right of the one it would cover: no two
  // share a place, and every title bar shows.
  for (const char* kind : {"NausNGUI", "KausNGUI", "GasGUI", "ImposerGUI"}) {
    QWidget* tool = visibleTool(kind);
    QVERIFY2(tool, kind);
    for (const QPoint& other : places) {
      const QPoint apart = tool->pos() - other;
      // Two tools count as apart when they differ by at least 32 px along either axis, enough to
      // leave each title bar visible.
      QVERIFY2(std::abs(apart.x()) >= 32 || std::abs(apart.y()) >= 32, kind);
    }
    places << tool->pos();
  }
}

void TessellonTest::aLongMessageIsWrappedNotCut() {
  // A reason with a long path, in a real box: all of it within the box,
  // never cut off at its right edge.
  const QString text = QStringLiteral(
      "The shares could not be printed: \"/tmp/a/rather/long/folder/name/Share2.png\" is one "
      "of the pictures this job reads; it is never written over");
  // If the timer finds no modal message box, this text stays and fails the test.
  QString cut = QStringLiteral("no box was shown");
  // A zero timeout runs the check once the blocking critical() call has started its own event loop
  // and the box is active.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    auto* label = box ? box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")) : nullptr;
    if (label) {
      const int width = label->contentsRect().width();
      const int wide = label->fontMetrics().horizontalAdvance(text);
      const int high = label->heightForWidth(label->width());
      cut.clear();
      // There are three ways to cut the text: one unwrapped line wider than the label, wrapped
      // lines taller than it, or a label reaching past the box's right edge.
      if (!label->wordWrap() && wide > width)
        cut = QStringLiteral("one line of %1 px in %2 px").arg(wide).arg(width);
      else if (label->wordWrap() && high > label->height())
        cut = QStringLiteral("%1 px of lines in %2 px").arg(high).arg(label->height());
      else if (label->geometry().right() >= box->width())
        cut = QStringLiteral("the text reaches past the box");
    }
    if (box) box->accept();
  });
  // An empty hook lets a real box be shown instead of being caught.
  MessageBox::setHook({});
  MessageBox::critical(nullptr, QStringLiteral("Error"), text);
  failOnUnexpectedBoxes();
  QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

void TessellonTest::aBoxKeepsAPathOnOneLine() {
  const QString path = QStringLiteral(
      "/home/someone/Pictures/holiday-2026/shares-for-the-class/participant-3/Share3.png");
  QMessageBox box(QMessageBox::Critical, "Error",
                  QStringLiteral("\"%1\" could not be written: permission denied").arg(path),
                  QMessageBox::Ok);
  QVERIFY(MessageBox::fitLongestWord(box) > 0);
  box.show();
  auto* label = box.findChild<QLabel*>("qt_msgbox_label");
  QVERIFY(label);
  QTRY_VERIFY(label->isVisible());
  // The width needed includes the quotes, because the message puts the path in quotes and the
  // whole quoted word must fit on one line.
  const int needed = label->fontMetrics().horizontalAdvance("\"" + path + "\"");
  QVERIFY2(label->width() >= needed,
           qPrintable(QString("%1 < %2").arg(label->width()).arg(needed)));
  // Keeping the path whole must not make the box wider than the space available on its screen.
  QVERIFY(box.frameGeometry().width() <= box.screen()->availableGeometry().width());
  // And the rest still wraps within the box, nothing cut.
  QVERIFY(label->wordWrap());
  // The wrapped text must fit within the label's height, so nothing else is cut once the label is
  // widened.
  QVERIFY(label->heightForWidth(label->width()) <= label->height());
  box.close();
}

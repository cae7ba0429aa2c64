#include "tessellon_test.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QTest>

#include "gui/tessellon.h"
#include "guitestsupport.h"

namespace {

int visibleDialogs(const QString& className) {
  int count = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && className == w->metaObject()->className()) ++count;
  return count;
}

QStringList texts(const QList<QAction*>& actions) {
  QStringList result;
  for (QAction* a : actions) result << (a->isSeparator() ? QStringLiteral("|") : a->text());
  return result;
}

}  // namespace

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
  for (int i = 0; i < central->layout()->count(); ++i)
    order << qobject_cast<QPushButton*>(central->layout()->itemAt(i)->widget())->text();
  QCOMPARE(order, QStringList({"K out of K", "K out of N", "GAS-VCS", "Superimpose"}));
  QVERIFY(window.windowTitle().isEmpty() ||
          window.windowTitle() == QApplication::applicationName());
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
  button(&window, buttonText)->click();
  QCOMPARE(visibleDialogs(dialog), 1);
  button(&window, buttonText)->click();
  window.menuBar()->actions()[0]->menu()->actions()[menuEntry]->trigger();
  QCOMPARE(visibleDialogs(dialog), 1);
  // Every other tool stays closed.
  int visible = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && qobject_cast<QDialog*>(w)) ++visible;
  QCOMPARE(visible, 1);
}

void TessellonTest::aboutBox() {
  Tessellon window;
  BoxCatcher catcher;
  window.menuBar()->actions()[2]->menu()->actions()[0]->trigger();
  QCOMPARE(catcher.boxes.size(), 1);
  QCOMPARE(catcher.boxes[0].title, QStringLiteral("About Tessellon"));
  QVERIFY(
      catcher.boxes[0].text.startsWith("Tessellon helps you to share images by using techniques "
                                       "called <b>Visual Cryptography</b>."));
}

void TessellonTest::exitHidesOnlyTheMainWindow() {
  Tessellon window;
  window.show();
  button(&window, "K out of N")->click();
  window.menuBar()->actions()[0]->menu()->actions()[4]->trigger();
  QVERIFY(!window.isVisible());
  QCOMPARE(visibleDialogs("KausNGUI"), 1);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "guitestsupport.h"
#include "imposergui_test.h"
#include "sharingdialogs_test.h"
#include "tessellon_test.h"

int main(int argc, char** argv) {
  // Windows must open wholly on a desktop-sized screen, with no display
  // needed: the offscreen platform with that screen, whoever runs this.
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + TESSELLON_TEST_SCREEN);
  QApplication app(argc, argv);
  // Settings go to a throw-away test location, never the user's.
  QStandardPaths::setTestModeEnabled(true);
  // One settings file a run, so that runs side by side (two checkouts'
  // tests) never read each other's remembered choices.
  QApplication::setOrganizationName(
      QStringLiteral("TessellonTests-%1").arg(QCoreApplication::applicationPid()));
  QApplication::setApplicationName(QStringLiteral("TessellonTests"));
  // Dialogs and picture windows are top-level windows; a closed one must
  // not end anything while the tests run.
  QApplication::setQuitOnLastWindowClosed(false);
  // No test waits on a box nobody answers.
  failOnUnexpectedBoxes();
  int failed = 0;
  {
    TessellonTest test;
    failed += QTest::qExec(&test, argc, argv);
  }
  {
    SharingDialogsTest test;
    failed += QTest::qExec(&test, argc, argv);
  }
  {
    ImposerGUITest test;
    failed += QTest::qExec(&test, argc, argv);
  }
  QSettings().clear();
  QDir(QFileInfo(QSettings().fileName()).absolutePath()).removeRecursively();
  return failed == 0 ? 0 : 1;
}

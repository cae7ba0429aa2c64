// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture of the command-line tests: the real executable run on
// pictures in a temporary folder.
#ifndef TESSELLON_TESTS_CLI_CLITEST_H
#define TESSELLON_TESTS_CLI_CLITEST_H

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <map>

#include "tests/support/matchers.h"

struct CliRun {
  int code = -1;
  QStringList out;  // standard output, line by line
  QString err;
};

class CliTest : public testing::Test {
 protected:
  // Runs tessellon-cli in the test's folder; a run that outlasts
  // `timeoutMs` is killed and fails the test instead of hanging it.
  CliRun run(const QStringList& arguments, int timeoutMs = 60000) {
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // As from cron or a container: no runtime folder, about which the
    // toolkit would otherwise note things on standard error.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("XDG_RUNTIME_DIR");
    process.setProcessEnvironment(environment);
    process.start(TESSELLON_CLI, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    EXPECT_TRUE(finished) << arguments.join(' ').toStdString() << " did not finish";
    if (!finished) {
      process.kill();
      process.waitForFinished();
    }
    CliRun result;
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  // Name and a digest of the content of every entry in the folder, hidden
  // ones included: what a refused or stopped job must leave unchanged.
  QStringList snapshot() const {
    QStringList entries;
    for (const QFileInfo& info :
         QDir(dir.path())
             .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDir::Name)) {
      QFile file(info.filePath());
      QByteArray content;
      if (info.isFile() && file.open(QIODevice::ReadOnly)) content = file.readAll();
      entries << info.fileName() + ":" + QString::number(qHash(content));
    }
    return entries;
  }
  // A 12 x 8 secret, black on the left half of every row pair.
  QString secret(const QString& name = "secret.png") {
    QImage image(12, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x)
        image.setPixel(x, y, (x + y / 2) % 3 == 0 ? 0xFF000000u : 0xFFFFFFFFu);
    EXPECT_TRUE(image.save(path(name)));
    return path(name);
  }
  static bool secretBlack(int x, int y) { return (x + y / 2) % 3 == 0; }

  // Black sub-pixels per block of a stacked picture, split by the secret's
  // colour: counts[black][n] = blocks with n black sub-pixels.
  static std::map<int, int> counts(const QImage& stack, int w, int h, bool black) {
    std::map<int, int> result;
    for (int by = 0; by < 8; ++by) {
      for (int bx = 0; bx < 12; ++bx) {
        if (secretBlack(bx, by) != black) continue;
        int n = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) n += qRed(stack.pixel(bx * w + x, by * h + y)) == 0;
        ++result[n];
      }
    }
    return result;
  }

  QTemporaryDir dir;
};

// Waits until process `pid` catches `signal` (its bit in SigCgt), so that
// sending it cannot end the program before it can stop cleanly.
inline bool waitUntilCatching(qint64 pid, int signal) {
  const QString status = QStringLiteral("/proc/%1/status").arg(pid);
  for (int tries = 0; tries < 1000; ++tries) {
    QFile file(status);
    if (file.open(QIODevice::ReadOnly)) {
      for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("SigCgt:") &&
            ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1u))
          return true;
      }
    }
    QThread::msleep(10);
  }
  return false;
}

#endif  // TESSELLON_TESTS_CLI_CLITEST_H

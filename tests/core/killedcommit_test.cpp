// SPDX-License-Identifier: GPL-3.0-or-later
// A request killed at each rename of its commit (the process dies there,
// as with SIGKILL): the next request's recovery puts the earlier set back
// whole, never a mix of old and new shares.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>

#include "core/sharefileset.h"
#include "core/sharefolder.h"

namespace {

class KilledCommitTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }
  QByteArray content(const QString& name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir dir;
};

TEST_F(KilledCommitTest, TheNextRequestRestoresTheEarlierSetWhole) {
  // "fast": the child is a fork of this process and writes into this
  // test's folder, which the parent then looks at.
  GTEST_FLAG_SET(death_test_style, "fast");
  const QStringList names = {"Share1.bmp", "Share2.bmp", "Share3.bmp"};
  QStringList targets;
  for (const QString& name : names) targets << path(name);
  // Three backups, then three placements: six renames.
  for (int killAt = 1; killAt <= 6; ++killAt) {
    for (const QString& name : names) {
      QFile old(path(name));
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write(("old " + name).toUtf8());
    }
    EXPECT_EXIT(
        {
          ShareFileSet::setRenameHook([killAt](int rename) {
            if (rename == killAt) std::raise(SIGKILL);
          });
          ShareFolder folder(path("secret.png"), {});
          ShareFileSet set(targets, folder.journal());
          QString why;
          for (int i = 0; i < 3; ++i) {
            set.stage(i, &why)->write("new");
            set.finish(i, &why);
          }
          QString failed;
          set.commit(&failed, &why);
          std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "")
        << "killed at rename " << killAt;
    ShareFolder next(path("secret.png"), {});
    ASSERT_TRUE(next.lock(targets.first()).ok());
    for (const QString& name : names)
      EXPECT_EQ(content(name), "old " + name.toUtf8())
          << name.toStdString() << ", killed at rename " << killAt;
    // The three shares and the lock: no temporary, backup or journal left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4)
        << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
  }
}

TEST_F(KilledCommitTest, AFinishedCommitIsKeptAndOnlyTidied) {
  // Killed after the commit's last rename: the new set is whole and stays.
  // "fast": the child is a fork of this process and writes into this
  // test's folder, which the parent then looks at.
  GTEST_FLAG_SET(death_test_style, "fast");
  QStringList targets = {path("Share1.bmp"), path("Share2.bmp")};
  for (const QString& target : targets) {
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  EXPECT_EXIT(
      {
        ShareFolder folder(path("secret.png"), {});
        ShareFileSet set(targets, folder.journal());
        QString why;
        for (int i = 0; i < 2; ++i) {
          set.stage(i, &why)->write("new");
          set.finish(i, &why);
        }
        // After the renames, before the backups go: as if killed there.
        ShareFileSet::setRenameHook({});
        QString failed;
        set.commit(&failed, &why);
        std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ShareFolder next(path("secret.png"), {});
  ASSERT_TRUE(next.lock(targets.first()).ok());
  EXPECT_EQ(content("Share1.bmp"), "new");
  EXPECT_EQ(content("Share2.bmp"), "new");
}

}  // namespace

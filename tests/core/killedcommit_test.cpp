// SPDX-License-Identifier: GPL-3.0-or-later
// A request killed at each rename of its commit (the process dies there,
// as with SIGKILL): the next request's recovery puts the earlier set back
// whole, never a mix of old and new shares.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <tuple>

#include "core/files/journal.h"
#include "core/files/sharefileset.h"
#include "core/files/sharefolder.h"
#include "testsupport.h"

namespace {

class KilledCommitTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }
  QByteArray content(const QString& name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void write(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  static QString inode(const QString& name) {
    struct stat status {};
    ::lstat(QFile::encodeName(name).constData(), &status);
    return QString::number(status.st_ino);
  }
  // A journal in `folder` as a job would write it, with `lines` after the
  // folder's own first line.
  static void forge(const QString& folder, const QString& lines) {
    struct stat status {};
    ::stat(QFile::encodeName(folder).constData(), &status);
    QFile file(QDir(folder).filePath(".tessellon-Forged.journal"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("tessellon journal 2\t%1\t%2\n%3")
                   .arg(status.st_dev)
                   .arg(status.st_ino)
                   .arg(lines)
                   .toUtf8());
  }
  QStringList files(const QString& folder) const {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  // A one-file commit of `target` killed (SIGKILL) once the earlier file
  // was moved aside, before the new one took its place. The child is a
  // fork of this process ("fast") writing into this test's folder.
  void killedOnceMovedAside(const QString& target) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
          FailingFileSystem dying;
          dying.beforeRename = [](int rename) {
            if (rename == 2) std::raise(SIGKILL);
          };
          ShareFileSet set({target}, dying);
          std::ignore = set.stage(0);
          set.device(0)->write("new");
          std::ignore = set.finish(0);
          std::ignore = set.commit();
          std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
  }
  QTemporaryDir dir;
};

TEST_F(KilledCommitTest, TheNextRequestRestoresTheEarlierSetWhole) {
  // "fast": the child is a fork of this process and writes into this
  // test's folder, which the parent then looks at.
  GTEST_FLAG_SET(death_test_style, "fast");
  // Names too long for a temporary beside them (250 characters, valid)
  // take a short hidden one, which the journal ties to its target.
  for (const QString& stem : {QStringLiteral("Share"), QString(245, QLatin1Char('x'))}) {
    QStringList names;
    for (int i = 1; i <= 3; ++i) names << stem + QString::number(i) + ".bmp";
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
            FailingFileSystem dying;
            dying.beforeRename = [killAt](int rename) {
              if (rename == killAt) std::raise(SIGKILL);
            };
            // The child dies inside these steps: what they return is never
            // looked at.
            ShareFolder folder(path("secret.png"), {});
            ShareFileSet set(targets, dying);
            for (int i = 0; i < 3; ++i) {
              std::ignore = set.stage(i);
              set.device(i)->write("new");
              std::ignore = set.finish(i);
            }
            std::ignore = set.commit();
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
    // And a commit that is not killed places them.
    {
      ShareFileSet set(targets);
      for (int i = 0; i < 3; ++i) {
        ASSERT_DONE(set.stage(i));
        set.device(i)->write("new");
        ASSERT_DONE(set.finish(i));
      }
      ASSERT_DONE(set.commit());
    }
    for (const QString& name : names) EXPECT_EQ(content(name), "new") << name.toStdString();
    for (const QString& name : names) QFile::remove(path(name));
    QFile::remove(path(".tessellon.lock"));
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
        ShareFileSet set(targets);
        for (int i = 0; i < 2; ++i) {
          std::ignore = set.stage(i);
          set.device(i)->write("new");
          std::ignore = set.finish(i);
        }
        // After the renames, before the backups go: as if killed there.
        std::ignore = set.commit();
        std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ShareFolder next(path("secret.png"), {});
  ASSERT_TRUE(next.lock(targets.first()).ok());
  EXPECT_EQ(content("Share1.bmp"), "new");
  EXPECT_EQ(content("Share2.bmp"), "new");
}

// Any output keeps a journal, not only shares: what a killed stack left
// (its temporary, the file it was replacing moved aside) is put back by
// the next output written into that folder, whatever its name.
TEST_F(KilledCommitTest, AKilledOutputIsPutBackByTheNextOutputInItsFolder) {
  GTEST_FLAG_SET(death_test_style, "fast");
  write("stack.png", "old stack");
  for (const int killAt : {0, 1}) {  // 0: while writing; 1: after moving the old file aside
    EXPECT_EXIT(
        {
          FailingFileSystem dying;
          dying.beforeRename = [](int) { std::raise(SIGKILL); };
          ShareFileSet set({path("stack.png")}, dying);
          std::ignore = set.stage(0);
          set.device(0)->write("half a new stack");
          if (killAt == 0) std::raise(SIGKILL);
          std::ignore = set.finish(0);
          std::ignore = set.commit();
          std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_GT(files(dir.path()).size(), 1);
    ShareFileSet next({path("other.pdf")});
    const Outcome staged = next.stage(0);
    ASSERT_DONE(staged);
    ASSERT_TRUE(next.finish(0).ok());
    ASSERT_TRUE(next.commit().ok());
    EXPECT_TRUE(next.notes().isEmpty());
    EXPECT_EQ(files(dir.path()), QStringList({"other.pdf", "stack.png"})) << "killed at " << killAt;
    EXPECT_EQ(content("stack.png"), "old stack");
    QFile::remove(path("other.pdf"));
  }
}

TEST_F(KilledCommitTest, AForgedJournalTouchesNothingThatIsNotItsJobs) {
  QDir(dir.path()).mkdir("shares");
  QDir(dir.path()).mkdir("elsewhere");
  const QString shares = path("shares");
  write("elsewhere/precious.txt", "precious");
  write("shares/notes.txt", "notes");
  write("shares/report.doc", "report");
  write("shares/secret.png", "secret");
  write("shares/Share1.bmp", "share");
  // A temporary's name with the inode of a user's file: not the job's.
  write("shares/Share1.bmp.Abc123.part", "looks like ours");
  forge(shares,
        "T\t" + path("elsewhere/precious.txt") + "\t" + inode(path("elsewhere/precious.txt")) +
            "\nT\tnotes.txt\t" + inode(path("shares/notes.txt")) +
            "\nT\t../elsewhere/precious.txt.Abc123.part\t1" + "\nB\treport.doc\tsecret.png\t" +
            inode(path("shares/secret.png")) + "\nT\tShare1.bmp.Abc123.part\t" +
            inode(path("shares/notes.txt")) + "\nP\tShare1.bmp\nP\tnotes.txt" +
            // A hidden temporary for a target outside; a name of neither
            // pattern tied to a target.
            "\nT\t.tessellon-Abc123.part\t" + inode(path("shares/notes.txt")) +
            "\t../elsewhere/precious.txt" + "\nT\tnotes.txt\t" + inode(path("shares/notes.txt")) +
            "\treport.doc\n");
  const QStringList before = files(shares);
  ShareFolder folder(shares + "/secret.png", {});
  ASSERT_TRUE(folder.lock(shares + "/Share1.bmp").ok());
  EXPECT_EQ(content("elsewhere/precious.txt"), "precious");
  for (const char* name : {"notes.txt", "report.doc", "secret.png", "Share1.bmp"})
    EXPECT_TRUE(QFileInfo::exists(path("shares/") + name)) << name;
  EXPECT_EQ(content("shares/report.doc"), "report");
  EXPECT_EQ(content("shares/Share1.bmp.Abc123.part"), "looks like ours");
  // The journal is gone, said in a note naming the lines set aside.
  QStringList after = files(shares);
  after.removeAll(".tessellon.lock");
  QStringList expected = before;
  expected.removeAll(".tessellon-Forged.journal");
  EXPECT_EQ(after, expected);
  ASSERT_EQ(folder.notes().size(), 1);
  EXPECT_TRUE(folder.notes().first().contains("line 2, 3, 4, 5, 8, 9, 10"))
      << folder.notes().first().toStdString();
}

TEST_F(KilledCommitTest, ALinkGoesBackOnlyWhereNothingStands) {
  GTEST_FLAG_SET(death_test_style, "fast");
  write("outside.txt", "outside");
  // A target that was a link, killed once moved aside: it goes back as
  // the link it was.
  ASSERT_TRUE(QFile::link(path("outside.txt"), path("stack.png")));
  killedOnceMovedAside(path("stack.png"));
  EXPECT_TRUE(Journal::recoverFolder(dir.path()).isEmpty());
  EXPECT_EQ(QFileInfo(path("stack.png")).symLinkTarget(), path("outside.txt"));
  EXPECT_EQ(content("outside.txt"), "outside");

  // A forged journal's "backup" that is a link is never put over a file.
  write("Share1.bmp", "share");
  ASSERT_TRUE(QFile::link(path("outside.txt"), path("Share1.bmp.Abc123.part.old")));
  forge(dir.path(),
        "T\tShare1.bmp.Abc123.part\t1\tShare1.bmp\nB\tShare1.bmp\t"
        "Share1.bmp.Abc123.part.old\t" +
            inode(path("Share1.bmp.Abc123.part.old")) + "\n");
  EXPECT_TRUE(Journal::recoverFolder(dir.path()).isEmpty());
  EXPECT_FALSE(QFileInfo(path("Share1.bmp")).isSymLink());
  EXPECT_EQ(content("Share1.bmp"), "share");
}

TEST_F(KilledCommitTest, AJournalOfAnotherFolderOrFormatIsIgnored) {
  // A folder copied after a crash carries its journal along: bound to the
  // first folder, it undoes nothing in the copy (nor in the first).
  GTEST_FLAG_SET(death_test_style, "fast");
  QDir(dir.path()).mkdir("a");
  write("a/Share1.bmp", "old");
  killedOnceMovedAside(path("a/Share1.bmp"));
  ASSERT_EQ(QProcess::execute("cp", {"-a", path("a"), path("c")}), 0);
  const QStringList copied = files(path("c"));
  ShareFolder copy(path("c/secret.png"), {});
  ASSERT_TRUE(copy.lock(path("c/Share1.bmp")).ok());
  ASSERT_EQ(copy.notes().size(), 1);
  EXPECT_TRUE(copy.notes().first().contains("another folder"))
      << copy.notes().first().toStdString();
  QStringList left = files(path("c"));
  left.removeAll(".tessellon.lock");
  for (const QString& name : copied) {
    if (Journal::isJournalName(name)) continue;
    EXPECT_TRUE(left.contains(name)) << name.toStdString();
  }
  // The first folder still gets its own set back.
  ShareFolder first(path("a/secret.png"), {});
  ASSERT_TRUE(first.lock(path("a/Share1.bmp")).ok());
  EXPECT_TRUE(first.notes().isEmpty());
  EXPECT_EQ(content("a/Share1.bmp"), "old");
  EXPECT_EQ(files(path("a")), QStringList({".tessellon.lock", "Share1.bmp"}));

  // The single journal of the earlier format named absolute paths.
  write("elsewhere.txt", "keep");
  write("c/.tessellon.journal", ("T\t" + path("elsewhere.txt") + "\n").toUtf8());
  EXPECT_FALSE(Journal::recoverFolder(path("c")).isEmpty());
  EXPECT_EQ(content("elsewhere.txt"), "keep");
}

TEST_F(KilledCommitTest, AJournalLineThatCannotBeWrittenStopsTheCommit) {
  for (const char* failing : {"T", "B", "P", "C"}) {
    write("Share1.bmp", "old");
    Journal::setWriteHook([failing](const QString& line) { return !line.startsWith(failing); });
    {
      ShareFileSet set({path("Share1.bmp")});
      Outcome outcome = set.stage(0);
      if (outcome.ok()) {
        set.device(0)->write("new");
        ASSERT_TRUE(set.finish(0).ok());
        outcome = set.commit();
      }
      EXPECT_EQ(outcome.kind, Outcome::Kind::WriteFailed) << failing;
      EXPECT_FALSE(outcome.reason.isEmpty()) << failing;
    }
    Journal::setWriteHook({});
    EXPECT_EQ(content("Share1.bmp"), "old") << failing;
    EXPECT_EQ(files(dir.path()), QStringList({"Share1.bmp"})) << failing;
  }
}

}  // namespace

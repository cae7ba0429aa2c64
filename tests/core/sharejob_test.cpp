// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sharing/sharejob.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include "core/files/journal.h"
#include "core/scheme/kausn.h"
#include "core/scheme/schemefactory.h"
#include "testsupport.h"

namespace {

class ShareJobTest : public ::testing::Test {
 protected:
  // A secret picture in its own folder, as a request for it.
  ShareRequest requestIn(const QString& folder, SchemeParameters scheme = {}) {
    QDir().mkpath(dir.filePath(folder));
    const QString secret = dir.filePath(folder + "/secret.png");
    EXPECT_TRUE(pictureOf({"#..#", ".##."}).save(secret));
    ShareRequest request;
    request.scheme = scheme;
    request.secretFile = secret;
    request.format = ShareFormat::Png;
    return request;
  }
  QStringList sharesIn(const QString& folder) const {
    return QDir(dir.filePath(folder)).entryList({"Share*"}, QDir::Files);
  }
  QTemporaryDir dir;
};

TEST_F(ShareJobTest, AJobLeavesTheBasisAsItWas) {
  // 2 of 3 has 3 rows in 2 x 2 blocks: the job pads a copy, never the
  // basis other jobs and plans go on using.
  KausN scheme(2, 3);
  const BasisResult built = scheme.basis(ShareLayout::Expanded);
  ASSERT_TRUE(built.basis);
  const std::vector<std::uint64_t> white = built.basis->white;
  const ShareRequest request = requestIn("a");
  const ShareJobResult first = runShareJob(*built.basis, request);
  ASSERT_DONE(first.outcome);
  EXPECT_EQ(built.basis->white, white);
  const SharePlan plan = planSharing(*built.basis, request, QSize(4, 2));
  EXPECT_EQ(plan.expansion, 3u);
  EXPECT_EQ(plan.blockWidth * plan.blockHeight, 4u);
  EXPECT_EQ(QImage(first.files.first()).size(), QSize(8, 4));
  // The scheme hands out the same value again: no rebuild, no edit.
  EXPECT_EQ(scheme.basis(ShareLayout::Expanded).basis, built.basis);
}

TEST_F(ShareJobTest, OneBasisServesJobsOnTwoThreads) {
  KausN scheme(3, 5);
  const BasisPtr basis = scheme.basis(ShareLayout::Expanded).basis;
  ASSERT_TRUE(basis);
  const ShareRequest left = requestIn("left");
  const ShareRequest right = requestIn("right");
  ShareJobResult leftDone;
  ShareJobResult rightDone;
  std::thread other([&] { rightDone = runShareJob(*basis, right); });
  leftDone = runShareJob(*basis, left);
  other.join();
  EXPECT_DONE(leftDone.outcome);
  EXPECT_DONE(rightDone.outcome);
  EXPECT_EQ(sharesIn("left").size(), 5);
  EXPECT_EQ(sharesIn("right").size(), 5);
}

TEST_F(ShareJobTest, ARequestNamesItsSchemeAndIsHeldToItsLimits) {
  using Kind = SchemeParameters::Kind;
  struct Case {
    SchemeParameters scheme;
    Outcome::Kind expected;
    int shares;
  };
  const Case cases[] = {
      {{Kind::KofK, 3, 3, {}, false}, Outcome::Kind::Done, 3},
      {{Kind::KofN, 2, 4, {}, true}, Outcome::Kind::Done, 4},
      {{Kind::Gas, 0, 0, "1,2;2,3", false}, Outcome::Kind::Done, 3},
      {{Kind::KofN, 5, 3, {}, false}, Outcome::Kind::Refused, 0},
      {{Kind::KofK, 30, 30, {}, false}, Outcome::Kind::Refused, 0},
      {{Kind::Gas, 0, 0, "1", false}, Outcome::Kind::Refused, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    const QString folder = QString::number(index++);
    const ShareJobResult done = runShareRequest(requestIn(folder, c.scheme));
    EXPECT_EQ(done.outcome.kind, c.expected)
        << folder.toStdString() << ": " << done.outcome.reason.toStdString();
    EXPECT_EQ(sharesIn(folder).size(), c.shares) << folder.toStdString();
  }
}

TEST_F(ShareJobTest, ACancelledTokenStopsEveryPhaseWithNothingWritten) {
  // Stopped while building, while painting and while writing: each time
  // the folder keeps only the secret.
  for (const SharePhase stopAt :
       {SharePhase::Building, SharePhase::Painting, SharePhase::Writing}) {
    const QString folder = QString::number(static_cast<int>(stopAt));
    const ShareRequest request = requestIn(folder, {SchemeParameters::Kind::KofN, 3, 6, {}, false});
    CancelToken token;
    JobControl control;
    control.token = &token;
    control.phase = [&](SharePhase phase) {
      if (phase == stopAt) token.cancel();
    };
    const ShareJobResult done = runShareRequest(request, control);
    EXPECT_EQ(done.outcome.kind, Outcome::Kind::Cancelled) << folder.toStdString();
    EXPECT_TRUE(sharesIn(folder).isEmpty()) << folder.toStdString();
  }
}

TEST_F(ShareJobTest, AFailedWriteSyncOrRenameLeavesTheFolderAsItWas) {
  // An earlier set is in the folder; whatever fails on the way to the new
  // one, the folder keeps exactly what it held, every file byte for byte.
  const ShareRequest request = requestIn("f", {SchemeParameters::Kind::KofK, 3, 3, {}, false});
  ASSERT_TRUE(runShareRequest(request).outcome.ok());
  const QDir folder(dir.filePath("f"));
  const auto snapshot = [&] {
    std::map<QString, QByteArray> files;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
      QFile file(folder.filePath(name));
      EXPECT_TRUE(file.open(QIODevice::ReadOnly));
      files[name] = file.readAll();
    }
    return files;
  };
  const auto before = snapshot();
  const qint64 shareBytes = QFileInfo(folder.filePath("Share1.png")).size();
  struct Case {
    const char* name;
    std::function<void(FailingFileSystem&)> fail;
  };
  std::vector<Case> cases = {
      {"the first byte", [](FailingFileSystem& f) { f.failAtByte = 0; }},
      {"within the first share", [](FailingFileSystem& f) { f.failAtByte = 40; }},
      {"within the last share", [&](FailingFileSystem& f) { f.failAtByte = 2 * shareBytes + 40; }},
      {"a sync", [](FailingFileSystem& f) { f.failSync = true; }},
  };
  // Three old shares moved aside, then three new ones placed.
  for (int rename = 1; rename <= 6; ++rename)
    cases.push_back({"a rename", [rename](FailingFileSystem& f) { f.failAtRename = rename; }});
  for (const Case& c : cases) {
    FailingFileSystem files;
    c.fail(files);
    JobControl control;
    control.fileSystem = &files;
    const ShareJobResult done = runShareRequest(request, control);
    EXPECT_EQ(done.outcome.kind, Outcome::Kind::WriteFailed) << c.name << " " << files.failAtRename;
    EXPECT_FALSE(done.outcome.reason.isEmpty()) << c.name;
    EXPECT_TRUE(snapshot() == before)
        << c.name << " " << files.failAtRename << ": "
        << folder.entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
  }
}

TEST_F(ShareJobTest, AKillBetweenTheCommitAndTheRecordLeavesSharesTheRequestKnows) {
  // Three shares replace three: six renames commit them, the seventh puts
  // the folder's record in place. Killed there, the next identical request
  // still knows the shares as its own and replaces them.
  GTEST_FLAG_SET(death_test_style, "fast");
  const ShareRequest request = requestIn("k", {SchemeParameters::Kind::KofK, 3, 3, {}, false});
  ASSERT_DONE(runShareRequest(request).outcome);
  EXPECT_EXIT(
      {
        FailingFileSystem dying;
        dying.beforeRename = [](int rename) {
          if (rename == 7) std::raise(SIGKILL);
        };
        JobControl control;
        control.fileSystem = &dying;
        // The child dies inside the job: what it returns is never looked at.
        std::ignore = runShareRequest(request, control);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ASSERT_DONE(runShareRequest(request).outcome);
  const QDir folder(dir.filePath("k"));
  // No temporary of the record, nor a journal, is left.
  EXPECT_TRUE(folder.entryList({".tessellon-??????.*"}, QDir::Files | QDir::Hidden).isEmpty())
      << folder.entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

TEST_F(ShareJobTest, AnEarlierShareThatCannotBePutBackIsSaidAndLeftToTheJournal) {
  // The new Share2 cannot be placed (rename 5: three moved aside, then
  // Share1 placed), and the put-back of the earlier Share1 (rename 6) fails
  // too: the outcome says where Share1 is, and the journal left in the
  // folder puts it back for the next job there.
  const ShareRequest request = requestIn("p", {SchemeParameters::Kind::KofK, 3, 3, {}, false});
  ASSERT_DONE(runShareRequest(request).outcome);
  const QDir folder(dir.filePath("p"));
  const auto contents = [&] {
    std::map<QString, QByteArray> files;
    for (const QString& name : folder.entryList({"Share*"}, QDir::Files)) {
      QFile file(folder.filePath(name));
      EXPECT_TRUE(file.open(QIODevice::ReadOnly));
      files[name] = file.readAll();
    }
    return files;
  };
  const auto before = contents();
  FailingFileSystem files;
  files.failRenames = {5, 6};
  JobControl control;
  control.fileSystem = &files;
  const ShareJobResult done = runShareRequest(request, control);
  EXPECT_EQ(done.outcome.kind, Outcome::Kind::WriteFailed);
  EXPECT_TRUE(done.outcome.reason.contains(QStringLiteral("Share1.png\" could not be put back")))
      << done.outcome.reason.toStdString();
  EXPECT_FALSE(folder.exists("Share1.png"));
  EXPECT_EQ(folder.entryList({".tessellon-*.journal"}, QDir::Files | QDir::Hidden).size(), 1);
  std::ignore = Journal::recoverFolder(folder.absolutePath());
  EXPECT_TRUE(contents() == before)
      << folder.entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
  EXPECT_TRUE(folder.entryList({".tessellon-*.journal"}, QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace

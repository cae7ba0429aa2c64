// SPDX-License-Identifier: GPL-3.0-or-later
// Every command as one kind of job: its outputs pass one guard, a signal
// stops it with nothing written, and a share's description is outside
// input held against the schemes' limits before anything is built.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <csignal>
#include <cstring>
#include <functional>

#include "clitest.h"

namespace {

class JobsTest : public CliTest {
 protected:
  // A PNG share whose description says what `text` says (keys without the
  // "tessellon." prefix); the pixels are plain noise of 8 x 8.
  void describedShare(const QString& name, const std::map<QString, QString>& text) {
    QImage picture(8, 8, QImage::Format_Mono);
    picture.setColor(0, qRgb(255, 255, 255));
    picture.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) picture.setPixel(x, y, (x * 7 + y * 3) % 2);
    for (const auto& [key, value] : text) picture.setText("tessellon." + key, value);
    ASSERT_TRUE(picture.save(path(name), "PNG"));
  }
};

TEST_F(JobsTest, EveryOutputIsGuarded) {
  const QString file = secret();
  ASSERT_EQ(run({"share", "kofk", "--participants", "2", "--format", "png", file}).code, 0);
  QFile other(path("notes.txt"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("keep me");
  other.close();
  for (const char* folder : {"folder.pdf", "folder.bmp", "folder.png"})
    ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
  ASSERT_TRUE(QFile::link(path("folder.png"), path("link-to-folder.png")));
  ASSERT_EQ(::link(QFile::encodeName(path("Share1.png")).constData(),
                   QFile::encodeName(path("hard.png")).constData()),
            0);
  struct Case {
    QStringList arguments;
    int code;
    const char* says;
  };
  const QString share1 = path("Share1.png");
  const QString share2 = path("Share2.png");
  const Case cases[] = {
      // share --pdf: never the secret, a share of the set, a folder; an
      // existing file only with --force.
      {{"share", "kofk", "--participants", "2", "--format", "png", "--pdf", file, file},
       3,
       "one of the pictures this job reads"},
      {{"share", "kofk", "--participants", "2", "--format", "png", "--force", "--pdf", share1,
        file},
       3,
       "another file this job writes"},
      {{"share", "kofk", "--participants", "2", "--format", "png", "--pdf", path("notes.txt"),
        file},
       3,
       "exists; give --force"},
      {{"share", "kofk", "--participants", "2", "--format", "png", "--force", "--pdf",
        path("folder.pdf"), file},
       3,
       "is a folder"},
      {{"share", "kofk", "--participants", "2", "--pdf", path("nowhere/out.pdf"), file},
       4,
       "does not exist"},
      // info --preview
      {{"info", "kofk", "--participants", "2", "--force", "--preview", file, file},
       3,
       "one of the pictures this job reads"},
      {{"info", "kofk", "--participants", "2", "--preview", path("notes.txt"), file},
       3,
       "exists; give --force"},
      {{"info", "kofk", "--participants", "2", "--force", "--preview", path("folder.png"), file},
       3,
       "is a folder"},
      // stack, recover, print
      {{"stack", "--force", "-o", "folder.bmp", share1, share2}, 3, "is a folder"},
      {{"recover", "--force", "-o", "folder.png", share1, share2}, 3, "is a folder"},
      {{"recover", "--force", "-o", "link-to-folder.png", share1, share2}, 3, "is a folder"},
      {{"recover", "--force", "-o", "hard.png", share1, share2},
       3,
       "one of the pictures this job reads"},
      {{"recover", "-o", "notes.txt.png", share1, share2}, 0, ""},
      {{"print", "--force", "-o", share2, share1, share2}, 3, "one of the pictures this job reads"},
      {{"print", "--force", "-o", "folder.pdf", share1, share2}, 3, "is a folder"},
      {{"print", "-o", "notes.txt", share1, share2}, 3, "exists; give --force"},
  };
  for (const Case& c : cases) {
    const QStringList before = snapshot();
    const CliRun r = run(c.arguments, 30000);
    const std::string what = c.arguments.join(' ').toStdString() + ": " + r.err.toStdString();
    EXPECT_EQ(r.code, c.code) << what;
    EXPECT_TRUE(r.err.contains(c.says)) << what;
    if (c.code != 0) {
      EXPECT_EQ(snapshot().join(' ').toStdString(), before.join(' ').toStdString()) << what;
    }
  }
  QFile kept(path("notes.txt"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "keep me");
  EXPECT_TRUE(QFileInfo(path("folder.pdf")).isDir());
}

TEST_F(JobsTest, CraftedDescriptionsAreRefusedAtOnce) {
  const std::map<QString, QString> base{
      {"version", "0.2.0"}, {"block", "1x1"}, {"layout", "expanded"}, {"set", QString(32, 'a')}};
  auto with = [&](std::map<QString, QString> fields, int participant) {
    fields.insert(base.begin(), base.end());
    fields["participant"] = QString::number(participant);
    return fields;
  };
  QStringList disjointPairs;
  for (int p = 1; p <= 40; p += 2) disjointPairs << QStringLiteral("%1,%2").arg(p).arg(p + 1);
  struct Case {
    const char* name;
    std::map<QString, QString> fields;
    const char* says;
  };
  const Case cases[] = {
      {"kofn40", {{"scheme", "kofn"}, {"k", "2"}, {"n", "40"}}, "takes 2 to 20 participants"},
      {"kofk30", {{"scheme", "kofk"}, {"k", "30"}, {"n", "30"}}, "takes 2 to 20 participants"},
      {"gas20pairs",
       {{"scheme", "gas"}, {"n", "40"}, {"sets", disjointPairs.join(';')}},
       "forbidden sets"},
      {"n65", {{"scheme", "kofn"}, {"k", "2"}, {"n", "65"}}, "tessellon.n"},
  };
  for (const Case& c : cases) {
    const QString first = QStringLiteral("%1-a.png").arg(c.name);
    const QString second = QStringLiteral("%1-b.png").arg(c.name);
    describedShare(first, with(c.fields, 1));
    describedShare(second, with(c.fields, 2));
    for (const char* command : {"recover", "stack", "print"}) {
      const CliRun r = run({command, "-o", "out", first, second}, 10000);
      EXPECT_EQ(r.code, 3) << c.name << " " << command << ": " << r.err.toStdString();
      EXPECT_TRUE(r.err.contains(c.says))
          << c.name << " " << command << ": " << r.err.toStdString();
    }
  }
  EXPECT_TRUE(QDir(dir.path()).entryList({"out*"}).isEmpty());
}

TEST_F(JobsTest, DescriptionsThatDisagreeAreRefused) {
  const QString file = secret();
  ASSERT_EQ(run({"share", "kofn", "-k", "2", "-n", "3", "--format", "png", file}).code, 0);
  // The same share with its block changed, as a tampered file would be.
  QImage tampered(path("Share2.png"));
  tampered.setText("tessellon.block", "4x1");
  ASSERT_TRUE(tampered.save(path("tampered.png")));
  for (const char* command : {"recover", "stack", "print"}) {
    const CliRun r = run({command, "-o", "out", "Share1.png", "tampered.png"});
    EXPECT_EQ(r.code, 3) << command << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("tessellon.block")) << command << ": " << r.err.toStdString();
  }
}

TEST_F(JobsTest, SignalsStopEveryCommandWithNothingWritten) {
  // Shares large enough that reading them takes a while.
  QImage large(2400, 2400, QImage::Format_RGB32);
  large.fill(Qt::white);
  for (int y = 0; y < 2400; ++y)
    for (int x = 0; x < 1200; ++x) large.setPixel(x, y, 0xFF000000u);
  ASSERT_TRUE(large.save(path("large.png")));
  // Writing them is only the setting up; under the thread checker it takes
  // close to a minute on two cores, so it gets longer than a run's usual limit.
  ASSERT_EQ(
      run({"share", "kofk", "--participants", "3", "--format", "png", path("large.png")}, 300000)
          .code,
      0);
  const QStringList shares{"Share1.png", "Share2.png", "Share3.png"};
  // Printing takes shares that fit a page at the least printable dot
  // (0.169 mm): 1000 x 1000 pixels.
  QImage medium = large.scaled(500, 500);
  ASSERT_TRUE(medium.save(path("medium.png")));
  ASSERT_TRUE(QDir(dir.path()).mkdir("p"));
  ASSERT_EQ(run({"share", "kofk", "--participants", "3", "--format", "png", "--out-dir", "p",
                 path("medium.png")})
                .code,
            0);
  const QStringList printed{"p/Share1.png", "p/Share2.png", "p/Share3.png"};
  struct Case {
    QStringList arguments;
    const char* output;
  };
  const Case cases[] = {
      {QStringList{"recover", "-o", "out.png"} + shares, "out.png"},
      {QStringList{"stack", "-o", "out.bmp"} + shares, "out.bmp"},
      {QStringList{"print", "--fit", "-o", "out.pdf"} + printed, "out.pdf"},
      {QStringList{"share", "kofk", "--participants", "3", "--pdf", "out.pdf", "--fit", "--out-dir",
                   "sub", "medium.png"},
       "out.pdf"},
  };
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const Case& c : cases) {
      const QStringList before = snapshot();
      QProcess process;
      process.setWorkingDirectory(dir.path());
      process.start(TESSELLON_CLI, c.arguments);
      ASSERT_TRUE(process.waitForStarted());
      ASSERT_TRUE(waitUntilCatching(process.processId(), signal));
      ::kill(static_cast<pid_t>(process.processId()), signal);
      ASSERT_TRUE(process.waitForFinished(20000));
      const std::string what = c.arguments.join(' ').toStdString() + " signal " +
                               std::to_string(signal) + ": " +
                               process.readAllStandardError().toStdString();
      EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << what;
      EXPECT_EQ(process.exitCode(), 130) << what;
      EXPECT_EQ(snapshot().join(' ').toStdString(), before.join(' ').toStdString()) << what;
      EXPECT_TRUE(QDir(path("sub")).isEmpty()) << what;
    }
  }
}

// A disk that fills part-way through an output: the file size limit of the
// process stands in for it. The job fails with the system's reason and the
// folder keeps what it held, the earlier set of shares included.
TEST_F(JobsTest, AFullDiskPartWayFailsTheWholeJob) {
  const QString file = secret();
  ASSERT_EQ(run({"share", "kofk", "--participants", "2", "--format", "png", file}).code, 0);
  struct Case {
    QStringList arguments;
    rlim_t bytes;  // more than each share, less than the output
  };
  const Case cases[] = {
      {{"share", "kofk", "--participants", "2", "--format", "png", "--pdf", "out.pdf", file}, 6000},
      {{"print", "-o", "out.pdf", "Share1.png", "Share2.png"}, 6000},
      {{"stack", "-o", "out.bmp", "Share1.png", "Share2.png"}, 300},
  };
  for (const auto& [arguments, bytes] : cases) {
    const QStringList before = snapshot();
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.setChildProcessModifier([limit = bytes] {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit size{};
      getrlimit(RLIMIT_FSIZE, &size);
      size.rlim_cur = limit;
      setrlimit(RLIMIT_FSIZE, &size);
    });
    process.start(TESSELLON_CLI, arguments);
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    const std::string what = arguments.join(' ').toStdString() + ": " + err.toStdString();
    EXPECT_EQ(process.exitCode(), 4) << what;
    EXPECT_TRUE(err.contains("file too large")) << what;
    EXPECT_EQ(snapshot(), before) << what;
  }
}

// The plan keeps a request within the budget, but the machine may have less
// free: the shares' planes that cannot be had end the job with a refusal
// and nothing written, not an abort.
TEST_F(JobsTest, TooLittleFreeMemoryIsARefusalNotACrash) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  QImage half(500, 500, QImage::Format_RGB32);
  half.fill(Qt::white);
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 250; ++x) half.setPixel(x, y, 0xFF000000u);
  ASSERT_TRUE(half.save(path("half.png")));
  const QStringList before = snapshot();
  QProcess process;
  process.setWorkingDirectory(dir.path());
  // Twelve planes of 64 MB do not fit in 500 MB of address space.
  process.setChildProcessModifier([] {
    rlimit space{};
    getrlimit(RLIMIT_AS, &space);
    space.rlim_cur = 500000000;
    setrlimit(RLIMIT_AS, &space);
  });
  process.start(TESSELLON_CLI,
                {"share", "kofk", "--participants", "12", "--format", "png", "half.png"});
  ASSERT_TRUE(process.waitForFinished(60000));
  const QString err = QString::fromUtf8(process.readAllStandardError());
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
  EXPECT_EQ(process.exitCode(), 3) << err.toStdString();
  EXPECT_TRUE(err.contains("are not free now")) << err.toStdString();
  EXPECT_EQ(snapshot(), before);
}

}  // namespace

namespace {

// Outputs named by the user that are pipes or devices (or links to them)
// are refused with or without --force, and stay what they were: replacing
// one with a regular file destroys it (/dev/null, say).
TEST_F(JobsTest, OutputsThatAreNotRegularFilesAreNeverReplaced) {
  const QString file = secret();
  ASSERT_RAN(run({"share", "kofk", "--participants", "2", "--format", "png", file}));
  const QString share1 = path("Share1.png");
  const QString share2 = path("Share2.png");
  QStringList nodes;
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.png")).constData(), 0600), 0);
  nodes << "pipe.png";
  // A device node can be made only by root (as CI runs); the same device
  // numbers as /dev/null. Every name has the extension a command would
  // otherwise add.
  if (::geteuid() == 0) {
    ASSERT_EQ(
        ::mknod(QFile::encodeName(path("device.png")).constData(), S_IFCHR | 0666, makedev(1, 3)),
        0);
    nodes << "device.png";
  }
  ASSERT_TRUE(QFile::link(path("pipe.png"), path("link-to-pipe.png")));
  nodes << "link-to-pipe.png";
  const auto typeOf = [](const QString& name) {
    struct stat status {};
    return ::lstat(QFile::encodeName(name).constData(), &status) == 0 ? status.st_mode & S_IFMT
                                                                      : 0u;
  };
  for (const QString& node : nodes) {
    const mode_t type = typeOf(path(node));
    const std::vector<QStringList> commands = {
        {"print", "--force", "-o", node, share1, share2},
        {"stack", "--force", "-o", node, share1, share2},
        {"recover", "--force", "-o", node, share1, share2},
        {"share", "kofk", "--participants", "2", "--format", "png", "--force", "--pdf", node, file},
        {"info", "kofk", "--participants", "2", "--force", "--preview", node, file},
    };
    for (const QStringList& arguments : commands) {
      const CliRun r = run(arguments, 20000);
      const std::string what = arguments.join(' ').toStdString() + ": " + r.err.toStdString();
      EXPECT_EQ(r.code, 3) << what;
      EXPECT_TRUE(r.err.contains("not a regular file")) << what;
      EXPECT_EQ(typeOf(path(node)), type) << what;
    }
  }
  // A share's own name taken by a pipe.
  ASSERT_TRUE(QDir(dir.path()).mkdir("piped"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("piped/Share1.png")).constData(), 0600), 0);
  const CliRun shared = run({"share", "kofk", "--participants", "2", "--format", "png", "--force",
                             "--out-dir", path("piped"), file},
                            20000);
  EXPECT_NE(shared.code, 0) << shared.err.toStdString();
  EXPECT_TRUE(shared.err.contains("not a regular file")) << shared.err.toStdString();
  EXPECT_EQ(typeOf(path("piped/Share1.png")), static_cast<mode_t>(S_IFIFO));
}

// The folder's record and lock are never written through a link, nor read
// from a pipe or a device: a folder unpacked from an archive can carry
// such links (to ~/.bashrc, to /dev/zero).
TEST_F(JobsTest, TheFoldersOwnFilesAreNeitherFollowedNorReadWithoutEnd) {
  const QString file = secret();
  const auto folder = [&](const QString& name) {
    EXPECT_TRUE(QDir(dir.path()).mkdir(name));
    return path(name);
  };
  const auto share = [&](const QString& into) {
    return run({"share", "kofn", "-k", "2", "-n", "3", "--format", "png", "--out-dir", into, file},
               20000);
  };
  QFile outside(path("outside.txt"));
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.write("keep me");
  outside.close();

  // The record as a link to a file outside, and as a dangling link.
  const QString linked = folder("linked");
  ASSERT_TRUE(QFile::link(path("outside.txt"), linked + "/.tessellon-shares"));
  ASSERT_RAN(share(linked));
  ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
  EXPECT_EQ(outside.readAll(), "keep me");
  EXPECT_FALSE(QFileInfo(linked + "/.tessellon-shares").isSymLink());
  // The set just written is known as this program's.
  EXPECT_RAN(share(linked));
  const QString dangling = folder("dangling");
  ASSERT_TRUE(QFile::link(path("nowhere.txt"), dangling + "/.tessellon-shares"));
  ASSERT_RAN(share(dangling));
  EXPECT_FALSE(QFileInfo::exists(path("nowhere.txt")));

  // The record as endless input and as a pipe nobody writes to: ignored,
  // the request done at once.
  const QString endless = folder("endless");
  ASSERT_TRUE(QFile::link("/dev/zero", endless + "/.tessellon-shares"));
  const CliRun afterEndless = share(endless);
  EXPECT_RAN(afterEndless);
  const QString piped = folder("piped");
  ASSERT_EQ(::mkfifo(QFile::encodeName(piped + "/.tessellon-shares").constData(), 0600), 0);
  EXPECT_RAN(share(piped));

  // The lock likewise: refused with the reason, at once.
  for (const QString& name : {QStringLiteral("lock-endless"), QStringLiteral("lock-piped")}) {
    const QString into = folder(name);
    const QString lock = into + "/.tessellon.lock";
    if (name.endsWith("endless")) {
      ASSERT_TRUE(QFile::link("/dev/zero", lock));
    } else {
      ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
    }
    const CliRun r = share(into);
    EXPECT_NE(r.code, 0) << name.toStdString();
    EXPECT_TRUE(r.err.contains("not a regular file")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(into + "/Share1.png"));
  }
}

}  // namespace

namespace {

// A small secret among many participants writes gigabytes: said before
// the first byte, while Ctrl-C can still spare the disk.
TEST_F(JobsTest, AGigabyteOfSharesIsSaidBeforeItIsWritten) {
  QImage small(36, 36, QImage::Format_RGB32);
  small.fill(Qt::white);
  small.setPixel(0, 0, qRgb(0, 0, 0));
  ASSERT_TRUE(small.save(path("small.png")));
  QProcess process;
  process.setWorkingDirectory(dir.path());
  process.start(TESSELLON_CLI,
                {"share", "kofk", "--participants", "20", "--format", "png", "small.png"});
  ASSERT_TRUE(process.waitForStarted());
  QByteArray said;
  process.setReadChannel(QProcess::StandardError);
  while (!said.contains("of disk") && process.waitForReadyRead(20000))
    said += process.readAllStandardError();
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  ASSERT_TRUE(process.waitForFinished(120000));
  EXPECT_TRUE(said.contains("20 shares of ")) << said.toStdString();
  EXPECT_TRUE(said.contains("GB of disk")) << said.toStdString();
  EXPECT_EQ(process.exitCode(), 130) << said.toStdString();
  EXPECT_FALSE(QFileInfo::exists(path("Share1.png")));
}

}  // namespace

namespace {

// Shares whose cells were changed recover nothing "exactly": a cell of a
// colour no share has, or a block that no longer holds its scheme's black
// cells, makes the share damaged.
TEST_F(JobsTest, ChangedCellsAreDamageNotASecret) {
  QImage colours(12, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x)
      colours.setPixel(x, y, x < 4 ? qRgb(0, 255, 255) : x < 8 ? qRgb(255, 0, 255) : qRgb(0, 0, 0));
  ASSERT_TRUE(colours.save(path("colours.png")));
  const QString file = secret();
  struct Case {
    const char* name;
    QStringList share;
    std::function<void(QImage&)> change;
    const char* says;
  };
  const auto whiten = [](int count) {
    return [count](QImage& share) {
      share = share.convertToFormat(QImage::Format_RGB32);
      int changed = 0;
      for (int y = 0; y < share.height() && changed < count; ++y)
        for (int x = 0; x < share.width() && changed < count; ++x)
          if (qRed(share.pixel(x, y)) == 0) {
            share.setPixel(x, y, qRgb(255, 255, 255));
            ++changed;
          }
    };
  };
  const Case cases[] = {
      {"expanded, one cell white",
       {"kofn", "-k", "2", "-n", "3", "--layout", "expanded"},
       whiten(1),
       "1 block is damaged"},
      {"square, 37 cells white",
       {"kofn", "-k", "2", "-n", "3"},
       whiten(37),
       "37 blocks are damaged"},
      {"k of k, 5 cells white", {"kofk", "--participants", "3"}, whiten(5), "blocks are damaged"},
      {"colour, cells white", {"kofn", "-k", "2", "-n", "2", "--colour"}, whiten(3), "damaged"},
      {"colour, an ink colour nudged",
       {"kofn", "-k", "2", "-n", "2", "--colour"},
       [](QImage& share) {
         share = share.convertToFormat(QImage::Format_RGB32);
         for (int y = 0; y < share.height(); ++y)
           for (int x = 0; x < share.width(); ++x)
             if (share.pixel(x, y) == qRgb(0, 255, 255)) share.setPixel(x, y, qRgb(1, 255, 255));
       },
       "of no colour of a colour share"},
  };
  for (const Case& c : cases) {
    const QString folder = path(c.name);
    ASSERT_TRUE(QDir().mkpath(folder));
    const bool colour = c.share.contains("--colour");
    ASSERT_RAN(run(
        QStringList{"share"} + c.share +
        QStringList{"--format", "png", "--out-dir", folder, colour ? path("colours.png") : file}));
    QImage share(folder + "/Share1.png");
    const QMap<QString, QString> text = [&] {
      QMap<QString, QString> kept;
      for (const QString& key : share.textKeys()) kept[key] = share.text(key);
      return kept;
    }();
    c.change(share);
    for (auto it = text.begin(); it != text.end(); ++it) share.setText(it.key(), it.value());
    ASSERT_TRUE(share.save(folder + "/Share1.png"));
    QStringList shares{folder + "/Share1.png", folder + "/Share2.png"};
    if (c.share.contains("3")) shares << folder + "/Share3.png";
    const CliRun r = run(QStringList{"recover", "-o", folder + "/back.png"} + shares);
    EXPECT_NE(r.code, 0) << c.name << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.says)) << c.name << ": " << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/back.png")) << c.name;
    // A stack shows such shares as they are, and says which are damaged.
    if (QString(c.says).contains("block")) {
      const CliRun stacked = run(QStringList{"stack", "-o", folder + "/stack.png"} + shares);
      EXPECT_RAN(stacked);
      EXPECT_TRUE(stacked.err.contains("note: \"" + folder + "/Share1.png\": "))
          << c.name << ": " << stacked.err.toStdString();
      EXPECT_TRUE(stacked.err.contains(c.says)) << c.name << ": " << stacked.err.toStdString();
    }
  }
  // Colour shares whose description lost its inks: colour cells on a set
  // that says black and white.
  const QString stripped = path("stripped");
  ASSERT_TRUE(QDir().mkpath(stripped));
  ASSERT_RAN(run({"share", "kofn", "-k", "2", "-n", "2", "--colour", "--format", "png", "--out-dir",
                  stripped, path("colours.png")}));
  for (const QString& name : {QStringLiteral("Share1.png"), QStringLiteral("Share2.png")}) {
    const QImage share(stripped + "/" + name);
    // A new picture of the same cells: a converted one keeps the text.
    const QImage cells = share.convertToFormat(QImage::Format_RGB32);
    QImage copy(cells.size(), QImage::Format_RGB32);
    for (int y = 0; y < cells.height(); ++y)
      std::memcpy(copy.scanLine(y), cells.constScanLine(y),
                  static_cast<std::size_t>(cells.bytesPerLine()));
    for (const QString& key : share.textKeys())
      if (key != "tessellon.inks") copy.setText(key, share.text(key));
    ASSERT_TRUE(copy.save(stripped + "/" + name));
  }
  const CliRun r = run({"recover", "-o", stripped + "/back.png", stripped + "/Share1.png",
                        stripped + "/Share2.png"});
  EXPECT_NE(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("of no colour of a share (black or white)")) << r.err.toStdString();
}

}  // namespace

namespace {

// Every command that writes into a folder says what it found there and
// left alone, as share does: here a journal copied in from another folder.
TEST_F(JobsTest, EveryCommandSaysWhatItIgnoredInTheFolder) {
  const QString file = secret();
  ASSERT_RAN(run({"share", "kofn", "-k", "2", "-n", "2", "--format", "png", file}));
  const QStringList shares = {path("Share1.png"), path("Share2.png")};
  ASSERT_RAN(run({"print", "-o", path("page.pdf"), shares[0]}));
  ASSERT_EQ(QProcess::execute("pdftoppm", {"-r", "600", "-aa", "no", "-aaVector", "no", "-gray",
                                           "-singlefile", path("page.pdf"), path("page")}),
            0);
  const auto foreignJournal = [&](const QString& folder) {
    QFile journal(folder + "/.tessellon-AbCdEf.journal");
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("tessellon journal 2\t1\t2\n");
  };
  const std::vector<std::pair<QString, QStringList>> commands = {
      {"stack", {"stack", "-o", "OUT/stack.png", shares[0], shares[1]}},
      {"recover", {"recover", "-o", "OUT/secret.png", shares[0], shares[1]}},
      {"print", {"print", "-o", "OUT/shares.pdf", shares[0], shares[1]}},
      {"unscan", {"unscan", "-o", "OUT/Share1.png", path("page.pgm")}},
      {"share", {"share", "kofk", "--participants", "2", "--out-dir", "OUT", file}},
  };
  for (const auto& [name, arguments] : commands) {
    const QString folder = path("into-" + name);
    ASSERT_TRUE(QDir().mkpath(folder));
    foreignJournal(folder);
    QStringList into = arguments;
    into.replaceInStrings("OUT", folder);
    const CliRun r = run(into);
    EXPECT_RAN(r);
    EXPECT_TRUE(r.err.contains("note: the journal"))
        << name.toStdString() << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("another folder"))
        << name.toStdString() << ": " << r.err.toStdString();
  }
}

}  // namespace

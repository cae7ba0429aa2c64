// SPDX-License-Identifier: GPL-3.0-or-later
// The command line under attack: bad input, files that are not what they
// seem, concurrent and interrupted requests. Every refusal has its exit
// code and reason, and leaves the folder as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <functional>

#include "clitest.h"

namespace {

class RefusalsTest : public CliTest {
 protected:
  void writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
};

TEST_F(RefusalsTest, BadInputIsRefusedWithItsCodeAndReasonAndChangesNothing) {
  const QString file = secret();
  ASSERT_EQ(run({"share", "kofk", "--participants", "3", file}).code, 0);
  // A BMP cut short: the header promises rows the file does not hold.
  QFile whole(path("Share1.bmp"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  writeFile("cut.bmp", whole.read(400));
  whole.close();
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.png")).constData(), 0600), 0);
  QImage huge(20000, 20000, QImage::Format_Mono);  // a small file, a 1.6 GB picture
  huge.fill(0);
  ASSERT_TRUE(huge.save(path("huge.png")));
  // Secrets of one colour: shares that would hide nothing, or stacks that
  // would show nothing.
  QImage blank(8, 4, QImage::Format_RGB32);
  blank.fill(Qt::white);
  ASSERT_TRUE(blank.save(path("white.png")));
  blank.fill(Qt::black);
  ASSERT_TRUE(blank.save(path("black.png")));
  struct Case {
    QStringList arguments;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {{"share", "gas", "--sets", "1,2;3", file}, 3, "\"3\" is not a qualified set"},
      {{"share", "gas", "--sets", "1,2;0", file}, 3, "numbered from 1"},
      {{"share", "gas", "--sets", "0,1;1,2", file}, 3, "numbered from 1"},
      {{"share", "gas", "--sets", "-1,2", file}, 1, "\"-1,2\" is not a set"},
      {{"share", "gas", "--sets", "1.5,2", file}, 1, "\"1.5,2\" is not a set"},
      {{"share", "gas", "--sets", "1,2;", file}, 3, "a set needs two or more"},
      {{"share", "gas", "--sets", "99999999999999999999,1", file}, 1, "too large"},
      {{"share", "gas", "--sets", "99999999999,1", file}, 3, "beyond the limit"},
      {{"share", "gas", "--sets", "1,65", file}, 3, "at most 64 participants"},
      {{"share", "gas", "--sets", "1,3;3,4", file}, 3, "Not in any set: 2\n"},
      {{"share", "kofk", "--participants", "secret.png", file},
       1,
       "--participants takes a number, not \"secret.png\""},
      {{"share", "kofn", "-k", "2", "-k", "3", "-n", "4", file}, 1, "-k is given more than once"},
      {{"share", "kofk", "--participants", "2", path("cut.bmp")}, 2, "truncated"},
      {{"share", "kofk", "--participants", "2", path("fifo.png")}, 2, "not a regular file"},
      {{"share", "kofk", "--participants", "2", path(".")}, 2, "is a folder"},
      {{"info", "kofk", "--participants", "2", path("fifo.png")}, 2, "not a regular file"},
      {{"share", "kofk", "--participants", "2", path("missing.png")}, 2, "does not exist"},
      {{"share", "kofk", "--participants", "2", path("white.png")},
       3,
       "has no black pixel as converted, so the shares would hide nothing. Use --threshold T or "
       "--dither\n"},
      {{"share", "kofn", "-k", "2", "-n", "3", "--exact", path("black.png")},
       3,
       "has no white pixel"},
      {{"stack", "-o", "x", "Share1.bmp", "fifo.png"}, 2, "not a regular file"},
      {{"stack", "-o", "", "Share1.bmp"}, 1, "-o needs a file name"},
      {{"stack", "-o", "Share1.bmp", "Share1.bmp", "Share2.bmp"},
       3,
       "one of the pictures this job reads"},
      {{"stack", "-o", "Share3", "Share1.bmp", "Share2.bmp"}, 3, "exists; give --force"},
      {{"recover", "-o", "r.png", "Share1.bmp", "Share2.bmp"},
       3,
       "stack the others. Shares written with share --format png describe themselves and "
       "recover exactly\n"},
      // Options that contradict each other or do nothing alone.
      {{"share", "kofk", "--participants", "2", "--size-invariant", "--force-square", file},
       1,
       "--force-square pads expanded blocks; it does not go with size-invariant shares"},
      {{"share", "kofk", "--participants", "2", "--layout", "round", file},
       1,
       "--layout takes expanded, square or size-invariant"},
      {{"share", "kofk", "--participants", "2", "--layout", "expanded", "--block-cells", "1", file},
       1,
       "--block-cells needs square blocks"},
      {{"share", "kofk", "--participants", "3", "--block-cells", "5", file},
       3,
       "a block of 5 cells is more than the 4 sub-pixels this scheme has"},
      {{"share", "kofk", "--participants", "2", "--dot", "0.3mm", file},
       1,
       "--dot goes with --pdf"},
      {{"share", "kofk", "--participants", "2", "--fit", file}, 1, "--fit goes with --pdf"},
      {{"share", "kofk", "--participants", "2", "--pdf", "-", file},
       1,
       "--pdf needs a file name: standard output lists the shares"},
      {{"share", "kofk", "--participants", "2", "--page", "letter", file},
       1,
       "--page goes with --pdf"},
      {{"print", "--fit", "--dot", "0.3mm", "-o", "x.pdf", "Share1.bmp"},
       1,
       "--fit and --dot (or --dots) exclude each other"},
      {{"print", "--dot", "0.00000001mm", "-o", "x.pdf", "Share1.bmp"}, 1, "--dot takes"},
      {{"stack", "--force", "-o", "Share1.bmp", "Share1.bmp", "Share2.bmp"},
       3,
       "one of the pictures this job reads"},
  };
  const QStringList before = snapshot();
  for (const Case& c : cases) {
    const CliRun r = run(c.arguments, 20000);
    EXPECT_EQ(r.code, c.code) << c.arguments.join(' ').toStdString() << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.says))
        << c.arguments.join(' ').toStdString() << ": " << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(snapshot().join(' ').toStdString(), before.join(' ').toStdString())
        << c.arguments.join(' ').toStdString();
  }
}

TEST_F(RefusalsTest, StackReplacesALinkNeverItsTarget) {
  ASSERT_EQ(run({"share", "kofk", "--participants", "2", secret()}).code, 0);
  writeFile("target.bmp", "keep me");
  ASSERT_TRUE(QFile::link(path("target.bmp"), path("link.bmp")));
  ASSERT_TRUE(QFile::link(path("nowhere.bmp"), path("dangling.bmp")));
  EXPECT_EQ(run({"stack", "-o", "link.bmp", "Share1.bmp"}).code, 3) << "exists without --force";
  for (const char* link : {"link.bmp", "dangling.bmp"}) {
    const CliRun r = run({"stack", "--force", "-o", link, "Share1.bmp", "Share2.bmp"});
    ASSERT_RAN(r);
    EXPECT_FALSE(QFileInfo(path(link)).isSymLink()) << link;
    EXPECT_EQ(QImage(path(link)).size(), QSize(24, 8)) << link;
  }
  QFile target(path("target.bmp"));
  ASSERT_TRUE(target.open(QIODevice::ReadOnly));
  EXPECT_EQ(target.readAll(), "keep me");
  EXPECT_FALSE(QFileInfo::exists(path("nowhere.bmp")));
}

TEST_F(RefusalsTest, TheDemoStacksTwiceInARow) {
  ASSERT_EQ(run({"share", "kofn", "-k", "2", "-n", "3", secret()}).code, 0);
  for (int round = 0; round < 2; ++round) {
    const CliRun r =
        run({"stack", "--zoom", "4", "--force", "-o", "stacked.bmp", "Share1.bmp", "Share2.bmp"});
    EXPECT_RAN(r);
  }
}

TEST_F(RefusalsTest, ReplacedSharesKeepTheirPermissionsAndStaleTemporariesGo) {
  const QString file = secret();
  ASSERT_EQ(run({"share", "kofk", "--participants", "2", file}).code, 0);
  ASSERT_EQ(::chmod(QFile::encodeName(path("Share1.bmp")).constData(), 0600), 0);
  // What a killed request leaves: a whole share under a temporary name,
  // recorded in its journal. Files that only look like ours (a secret
  // saved as Share1.png.secret.part) are the user's and stay.
  writeFile("Share2.bmp.Ab12Cd.part", "a share of an earlier request");
  struct stat folder {};
  struct stat part {};
  ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &folder), 0);
  ASSERT_EQ(::stat(QFile::encodeName(path("Share2.bmp.Ab12Cd.part")).constData(), &part), 0);
  writeFile(".tessellon-Ab12Cd.journal",
            QStringLiteral("tessellon journal 2\t%1\t%2\nT\tShare2.bmp.Ab12Cd.part\t%3\n")
                .arg(folder.st_dev)
                .arg(folder.st_ino)
                .arg(part.st_ino)
                .toUtf8());
  writeFile("Share1.png.secret.part", "the user's");
  writeFile("notes.part", "not ours");
  ASSERT_EQ(run({"share", "kofk", "--participants", "2", file}).code, 0);
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(path("Share1.bmp")).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            QStringList({".tessellon-shares", "Share1.bmp", "Share1.png.secret.part", "Share2.bmp",
                         "notes.part", "secret.png"}));
}

TEST_F(RefusalsTest, ASecondRequestIntoTheSameFolderIsRefused) {
  QImage large(700, 700, QImage::Format_RGB32);
  large.fill(Qt::white);
  large.setPixel(0, 0, qRgb(0, 0, 0));  // a secret of one colour is refused
  ASSERT_TRUE(large.save(path("large.png")));
  QProcess first;
  first.setWorkingDirectory(dir.path());
  first.start(TESSELLON_CLI, {"share", "kofk", "--participants", "8", path("large.png")});
  ASSERT_TRUE(first.waitForStarted());
  // Once the first holds the folder, a second is turned away.
  const QString lock = path(".tessellon.lock");
  for (int tries = 0; tries < 2000 && !QFileInfo::exists(lock); ++tries) QThread::msleep(5);
  ASSERT_TRUE(QFileInfo::exists(lock));
  const CliRun second = run({"share", "kofk", "--participants", "3", path("large.png")});
  EXPECT_EQ(second.code, 3);
  EXPECT_TRUE(second.err.contains("another request is writing shares in this folder"))
      << second.err.toStdString();
  ASSERT_TRUE(first.waitForFinished(300000));
  EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  const QStringList shares = QDir(dir.path()).entryList({"Share*"}, QDir::Files, QDir::Name);
  EXPECT_EQ(shares.size(), 8);
  for (const QString& share : shares)
    EXPECT_EQ(QImageReader(path(share)).size(), QSize(700 * 12, 700 * 11)) << share.toStdString();
  EXPECT_FALSE(QFileInfo::exists(lock));
}

TEST_F(RefusalsTest, TerminationAndHangUpLeaveNoTemporaryFile) {
  QImage large(700, 700, QImage::Format_RGB32);
  large.fill(Qt::white);
  large.setPixel(0, 0, qRgb(0, 0, 0));  // a secret of one colour is refused
  ASSERT_TRUE(large.save(path("large.png")));
  for (int signal : {SIGTERM, SIGHUP}) {
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(TESSELLON_CLI, {"share", "kofk", "--participants", "8", path("large.png")});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(waitUntilCatching(process.processId(), signal));
    // Into the writing: wait for the first temporary file.
    bool writing = false;
    for (int tries = 0; tries < 4000 && !writing; ++tries) {
      writing = !QDir(dir.path()).entryList({"*.part"}, QDir::Files).isEmpty();
      if (!writing) QThread::msleep(2);
    }
    ::kill(static_cast<pid_t>(process.processId()), signal);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"large.png"}))
        << "signal " << signal << (writing ? " while writing" : " before writing");
  }
}

// A share killed outright leaves its lock and temporaries; any later
// output into the folder tidies them, not only the next share.
TEST_F(RefusalsTest, AnyOutputTidiesWhatAKilledShareLeft) {
  const QString file = secret();
  ASSERT_EQ(run({"share", "kofk", "--participants", "2", file}).code, 0);
  QImage large(700, 700, QImage::Format_RGB32);
  large.fill(Qt::white);
  large.setPixel(0, 0, qRgb(0, 0, 0));
  ASSERT_TRUE(large.save(path("large.png")));
  const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  QProcess process;
  process.setWorkingDirectory(dir.path());
  process.start(TESSELLON_CLI, {"share", "kofk", "--participants", "8", "--force", "--out-dir",
                                dir.path(), path("large.png")});
  ASSERT_TRUE(process.waitForStarted());
  // Killed once it holds the folder's lock (and perhaps writes already);
  // a sanitized build takes seconds to get there.
  QElapsedTimer waited;
  waited.start();
  // Its content written: a lock that names no process is no one's to take.
  const auto locked = [&] { return QFileInfo(path(".tessellon.lock")).size() > 0; };
  while (!locked() && waited.elapsed() < 120000) QThread::msleep(2);
  ASSERT_TRUE(locked());
  ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
  ASSERT_TRUE(process.waitForFinished(20000));
  ASSERT_TRUE(QFileInfo::exists(path(".tessellon.lock")));
  EXPECT_RAN(run({"stack", "-o", "stacked.png", "Share1.bmp", "Share2.bmp"}));
  QStringList expected = before + QStringList{"large.png", "stacked.png"};
  expected.removeDuplicates();
  expected.sort();
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

// Stacking and previewing are planned from the headers: a request over
// the memory budget is refused before any picture is decoded.
TEST_F(RefusalsTest, LargePicturesAreRefusedFromTheirHeaders) {
  QImage huge(20000, 20000, QImage::Format_Mono);
  huge.fill(1);
  huge.setPixel(0, 0, 0);
  ASSERT_TRUE(huge.save(path("huge.png")));
  // A stack keeps a bit a cell: 43 planes of 20000 x 20000 are over the
  // 2 GB a job may take.
  QStringList stacked = {"stack", "-o", "s.bmp"};
  for (int i = 0; i < 43; ++i) stacked << "huge.png";
  const CliRun stack = run(stacked);
  EXPECT_EQ(stack.code, 3) << stack.err.toStdString();
  EXPECT_TRUE(stack.err.contains("stacking these 43 pictures would need"))
      << stack.err.toStdString();
  const CliRun preview =
      run({"info", "kofk", "--participants", "2", "--preview", "p.png", "huge.png"});
  EXPECT_EQ(preview.code, 3) << preview.err.toStdString();
  EXPECT_TRUE(preview.err.contains("the preview of this 20000 x 20000 picture would need"))
      << preview.err.toStdString();
  const CliRun print = run({"print", "-o", "p.pdf", "huge.png", "huge.png"});
  EXPECT_EQ(print.code, 3) << print.err.toStdString();
  EXPECT_TRUE(print.err.contains("printing shares of 20000 x 20000 pixels would need"))
      << print.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(path("s.bmp")));
  EXPECT_FALSE(QFileInfo::exists(path("p.png")));
  EXPECT_FALSE(QFileInfo::exists(path("p.pdf")));
}

// On a terminal the progress line ends before a refusal, so the reason
// starts a line of its own (run under a pseudo-terminal by script(1)).
TEST_F(RefusalsTest, ARefusalOnATerminalStartsItsOwnLine) {
  QImage picture(600, 600, QImage::Format_RGB32);
  picture.fill(Qt::white);
  picture.setPixel(1, 1, 0xFF000000u);
  ASSERT_TRUE(picture.save(path("big.png")));
  QProcess process;
  process.setWorkingDirectory(dir.path());
  process.start("script",
                {"-qec", QStringLiteral("%1 share kofn -k 10 -n 20 big.png").arg(TESSELLON_CLI),
                 "/dev/null"});
  ASSERT_TRUE(process.waitForFinished(120000));
  const QString terminal = QString::fromUtf8(process.readAllStandardOutput());
  EXPECT_EQ(process.exitCode(), 3) << terminal.toStdString();
  EXPECT_TRUE(terminal.contains("Building the basis …")) << terminal.toStdString();
  EXPECT_TRUE(terminal.contains(QRegularExpression("(^|\\n)tessellon-cli: sharing this 600 x 600")))
      << terminal.toStdString();
}

TEST_F(RefusalsTest, InterruptStopsBuildingTheBasis) {
  QProcess process;
  process.setWorkingDirectory(dir.path());
  process.start(TESSELLON_CLI, {"info", "kofn", "-k", "16", "-n", "20"});
  ASSERT_TRUE(process.waitForStarted());
  ASSERT_TRUE(waitUntilCatching(process.processId(), SIGINT));
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitCode(), 130) << process.readAllStandardError().toStdString();
}

}  // namespace

TEST_F(RefusalsTest, ALockThatSaysNothingIsNamedAndAgesOut) {
  const QString file = secret();
  const QString lock = path(".tessellon.lock");
  struct Case {
    const char* what;
    std::function<void()> make;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {"empty, just now", [&] { writeFile(".tessellon.lock", ""); }, 3, "cannot be read"},
      {"garbage, just now", [&] { writeFile(".tessellon.lock", "\x01\x02 garbage"); }, 3,
       "Remove it now if no request is writing"},
      {"another computer",
       [&] { writeFile(".tessellon.lock", "4242\ntessellon-cli\nfaraway-host\n"); }, 3,
       "on the computer \"faraway-host\""},
      {"a folder", [&] { QDir().mkpath(lock); }, 3, "is a folder"},
      {"garbage, two hours old",
       [&] {
         writeFile(".tessellon.lock", "garbage");
         QFile aged(lock);
         ASSERT_TRUE(aged.open(QIODevice::ReadWrite));
         ASSERT_TRUE(aged.setFileTime(QDateTime::currentDateTime().addSecs(-7200),
                                      QFileDevice::FileModificationTime));
       },
       0, ""},
  };
  for (const Case& c : cases) {
    QFile::remove(lock);
    QDir().rmdir(lock);
    c.make();
    const CliRun r = run({"share", "kofk", "--participants", "2", file});
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.says)) << c.what << ": " << r.err.toStdString();
    if (c.code != 0) {
      EXPECT_TRUE(r.err.contains(lock)) << c.what << ": the lock is named";
    }
  }
}

// Standard streams that are not a terminal: a result that cannot be
// written is a failure, and a secret may come on standard input.
TEST_F(RefusalsTest, StandardStreamsAreCheckedAndAcceptedLikeFiles) {
  const QString file = secret();
  struct Case {
    QStringList arguments;
    QString input;   // standard input from this file, when given
    QString output;  // standard output to this file, when given
    int code;
    const char* says;
  };
  const Case cases[] = {
      {{"info", "kofk", "--participants", "2", file},
       {},
       "/dev/full",
       4,
       "standard output: no space left on device"},
      {{"info", "--json", "kofk", "--participants", "2", file},
       {},
       "/dev/full",
       4,
       "standard output: no space left on device"},
      {{"share", "kofk", "--participants", "2", file},
       {},
       "/dev/full",
       4,
       "standard output: no space left on device"},
      {{"info", "kofk", "--participants", "2", "-"}, file, {}, 0, ""},
  };
  for (const Case& c : cases) {
    QProcess process;
    process.setWorkingDirectory(dir.path());
    if (!c.input.isEmpty()) process.setStandardInputFile(c.input);
    if (!c.output.isEmpty()) process.setStandardOutputFile(c.output);
    process.start(TESSELLON_CLI, c.arguments);
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    const std::string what = c.arguments.join(' ').toStdString() + ": " + err.toStdString();
    EXPECT_EQ(process.exitCode(), c.code) << what;
    EXPECT_TRUE(err.contains(c.says)) << what;
    if (c.output.isEmpty()) {
      EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains("secret: 12 x 8"))
          << what;
    }
  }
  // Streams closed by the caller, a reader that goes away, and the window
  // program's own answers on a full stream: failures with the cause said.
  ASSERT_EQ(run({"share", "kofk", "--participants", "2", "--format", "png", file}).code, 0);
  struct Shell {
    QString line;  // run by bash in the test's folder
    int code;
    const char* says;
  };
  const QString cli = QStringLiteral(TESSELLON_CLI);
  const QString app = QStringLiteral(TESSELLON_APP);
  const Shell shells[] = {
      {cli + " stack -o - Share1.png Share2.png >&-", 4, "standard output: it is closed"},
      {cli + " info kofk --participants 2 - <&-", 2, "standard input is closed"},
      {cli + " stack --zoom 20 -o - Share1.png Share2.png | head -c 10 >/dev/null; exit "
             "${PIPESTATUS[0]}",
       4, "standard output: it is closed"},
      {app + " --help >/dev/full", 4, "tessellon: standard output: No space left on device"},
      {app + " --version >/dev/full", 4, "tessellon: standard output: No space left on device"},
  };
  for (const Shell& c : shells) {
    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    shell.start("bash", {"-c", c.line});
    ASSERT_TRUE(shell.waitForFinished(30000));
    const QString err = QString::fromUtf8(shell.readAllStandardError());
    EXPECT_EQ(shell.exitCode(), c.code) << c.line.toStdString() << ": " << err.toStdString();
    EXPECT_TRUE(err.contains(c.says)) << c.line.toStdString() << ": " << err.toStdString();
  }
  // Standard input leaves nothing behind in the temporary folder.
  const QStringList before = QDir::temp().entryList({"tessellon-*"});
  QProcess share;
  share.setWorkingDirectory(dir.path());
  share.setStandardInputFile(file);
  share.start(TESSELLON_CLI, {"share", "kofk", "--participants", "2", "--force", "-"});
  ASSERT_TRUE(share.waitForFinished(30000));
  EXPECT_EQ(share.exitCode(), 0) << share.readAllStandardError().toStdString();
  EXPECT_TRUE(QFileInfo::exists(path("Share2.bmp")));
  EXPECT_EQ(QDir::temp().entryList({"tessellon-*"}), before);
}

// A photo with a handful of black pixels, shared exactly, would stack as
// uniform grey: it is shared, with a warning that says how little is black.
TEST_F(RefusalsTest, ANearlyBlankSecretIsSharedWithAWarning) {
  QImage photo(400, 400, QImage::Format_RGB32);
  photo.fill(qRgb(120, 130, 140));
  for (int i = 0; i < 3; ++i) photo.setPixel(i, 0, qRgb(0, 0, 0));
  ASSERT_TRUE(photo.save(path("photo.png")));
  for (const char* command : {"info", "share"}) {
    const CliRun r = run({command, "kofk", "--participants", "2", "--exact", path("photo.png")});
    EXPECT_EQ(r.code, 0) << command << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("warning: only 0.0019 % of the secret is black as converted"))
        << command << ": " << r.err.toStdString();
  }
  const CliRun info = run({"info", "kofk", "--participants", "2", path("photo.png")});
  EXPECT_TRUE(info.out.contains("conversion: dither (automatic)"))
      << info.out.join('\n').toStdString();
  EXPECT_FALSE(info.err.contains("warning")) << info.err.toStdString();
}

// info says beforehand what share would refuse, in its figures and, with
// --json, as an object with the refusal.
TEST_F(RefusalsTest, InfoForeseesRefusalsAndSaysThemInJson) {
  QImage white(6, 4, QImage::Format_RGB32);
  white.fill(Qt::white);
  ASSERT_TRUE(white.save(path("white.png")));
  const CliRun blank = run({"info", "kofk", "--participants", "2", path("white.png")});
  EXPECT_RAN(blank);
  EXPECT_TRUE(
      blank.out.contains("refused: the secret has no black pixel as converted, so the "
                         "shares would hide nothing"))
      << blank.out.join('\n').toStdString();
  const CliRun json = run({"info", "--json", "kofn", "-k", "5", "-n", "3"});
  EXPECT_EQ(json.code, 1);
  EXPECT_EQ(json.out.join('\n'),
            "{\n    \"refusal\": \"-k takes a number from 2 to 3 (at most n = 3)\"\n}");
}

// A name with a line break would read as two: it is quoted as a shell
// reads it back.
TEST_F(RefusalsTest, NamesWithControlCharactersAreQuoted) {
  const QString file = secret();
  ASSERT_EQ(run({"share", "kofk", "--participants", "2", file}).code, 0);
  const CliRun r = run({"stack", "-o", "we\nird.bmp", "Share1.bmp", "Share2.bmp"});
  EXPECT_RAN(r);
  EXPECT_EQ(r.out, QStringList({"$'we\\nird.bmp'"}));
  EXPECT_TRUE(QFileInfo::exists(path("we\nird.bmp")));
  // In messages too: an escape sequence would recolour the terminal, a
  // line break forge a line of the program's own.
  const CliRun missing = run({"stack", "-o", "s.bmp", "Share1.bmp", "no\033[31mRED\ndone.bmp"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_TRUE(missing.err.contains("$'no\\033[31mRED\\ndone.bmp'")) << missing.err.toStdString();
  EXPECT_FALSE(missing.err.contains(QChar(0x1b)));
  EXPECT_EQ(missing.err.count('\n'), 1) << missing.err.toStdString();
}

// share replaces its own earlier shares, but never, unasked, those of
// another secret or files it did not write: it names them and leaves
// every file as it was.
TEST_F(RefusalsTest, ShareKeepsAnotherSetsSharesUnlessForced) {
  const QString astronaut = secret("astronaut.png");
  const QString camera = secret("camera.png");
  ASSERT_EQ(run({"share", "kofn", "-k", "2", "-n", "3", astronaut}).code, 0);
  const CliRun again = run({"share", "kofn", "-k", "2", "-n", "3", astronaut});
  EXPECT_EQ(again.code, 0) << "the same request again: " << again.err.toStdString();
  const QStringList before = snapshot();
  const CliRun refused = run({"share", "kofn", "-k", "2", "-n", "3", camera});
  EXPECT_EQ(refused.code, 3);
  EXPECT_TRUE(refused.err.contains("the files Share1.bmp, Share2.bmp, Share3.bmp in"))
      << refused.err.toStdString();
  EXPECT_TRUE(refused.err.contains("give --force to replace them")) << refused.err.toStdString();
  EXPECT_EQ(snapshot(), before);
  // Another scheme over the same secret is another set too; a file the
  // program did not write is never taken for one of its own.
  EXPECT_EQ(run({"share", "kofk", "--participants", "3", astronaut}).code, 3);
  writeFile("Share1.png", "a picture of the user's");
  const CliRun png = run({"share", "kofk", "--participants", "2", "--format", "png", astronaut});
  EXPECT_EQ(png.code, 3);
  EXPECT_TRUE(png.err.contains("the file Share1.png in")) << png.err.toStdString();
  EXPECT_TRUE(png.err.contains("give --force to replace it\n")) << png.err.toStdString();
  const CliRun forced = run({"share", "kofn", "-k", "2", "-n", "3", "--force", camera});
  EXPECT_RAN(forced);
  EXPECT_NE(snapshot(), before);
}

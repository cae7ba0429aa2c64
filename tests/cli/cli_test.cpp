// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end tests of tessellon-cli: the real executable on pictures in a
// temporary folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

#include "clitest.h"

namespace {

// Share sizes follow from the 12 x 8 secret times the block. 2 x 2 blocks give 24 x 16, including
// k-of-k for 2 with Force square. 3-of-4 has 3 x 2 blocks, giving 36 x 16.
TEST_F(CliTest, ShareCommandsWriteOneSharePerParticipant) {
  struct Case {
    QStringList arguments;
    int shares;
    QSize size;
  };
  const Case cases[] = {
      {{"share", "kofk", "--participants", "3"}, 3, {24, 16}},
      {{"share", "kofk", "--participants", "2", "--force-square"}, 2, {24, 16}},
      {{"share", "kofn", "-k", "2", "-n", "3"}, 3, {24, 16}},
      {{"share", "kofn", "-k", "3", "-n", "4"}, 4, {36, 16}},
      {{"share", "gas", "--sets", "1,2;1,3;1,4;2,3,4"}, 4, {24, 16}},
  };
  const QString file = secret();
  for (const Case& c : cases) {
    // Each request replaces the shares of the one before.
    const CliRun r = run(c.arguments + QStringList{"--force", file});
    ASSERT_RAN(r);
    // Standard output carries one line per share written, and nothing else.
    ASSERT_EQ(r.out.size(), c.shares);
    for (int i = 0; i < c.shares; ++i) {
      // Shares are named Share1 up to ShareN, numbered from 1, in the working folder when no
      // --out-dir is given.
      EXPECT_EQ(r.out[i], path(QStringLiteral("Share%1.bmp").arg(i + 1)));
      EXPECT_EQ(QImage(r.out[i]).size(), c.size) << c.arguments.join(' ').toStdString();
    }
  }
}

// The secret has 32 black and 64 white pixels (12 x 8, the 33.3 % reported elsewhere). Each map
// key is a count of black sub-pixels in a 2 x 2 block, and each value is how many blocks have that
// count.
TEST_F(CliTest, AuthorisedStacksShowTheSecretForbiddenOnesDoNot) {
  // 2 of 3: m = 3 in 2 x 2 blocks; any two shares stack one more black
  // sub-pixel for black than for white, one share alone the same for both.
  ASSERT_EQ(run({"share", "kofn", "-k", "2", "-n", "3", secret()}).code, 0);
  for (const QStringList& group :
       {QStringList{"Share1.bmp", "Share2.bmp"}, QStringList{"Share1.bmp", "Share3.bmp"},
        QStringList{"Share2.bmp", "Share3.bmp"}}) {
    const CliRun r = run(QStringList{"stack", "--force", "-o", "stack.bmp"} + group);
    ASSERT_RAN(r);
    const QImage stack(path("stack.bmp"));
    // Black secret pixels stack to 3 black sub-pixels in each of their 32 blocks.
    EXPECT_EQ(counts(stack, 2, 2, true), (std::map<int, int>{{3, 32}}));
    // White secret pixels stack to 2 in each of their 64 blocks, one fewer, which is the contrast
    // that shows.
    EXPECT_EQ(counts(stack, 2, 2, false), (std::map<int, int>{{2, 64}}));
  }
  for (const char* alone : {"Share1.bmp", "Share2.bmp", "Share3.bmp"}) {
    // "-o alone" has no extension, so the stack is written as alone.bmp, the name read on the next
    // line.
    ASSERT_EQ(run({"stack", "--force", "-o", "alone", alone}).code, 0);
    const QImage stack(path("alone.bmp"));
    // A single share has 2 black in every block whichever the colour, so it shows nothing of the
    // secret.
    EXPECT_EQ(counts(stack, 2, 2, true), (std::map<int, int>{{2, 32}}));
    EXPECT_EQ(counts(stack, 2, 2, false), (std::map<int, int>{{2, 64}}));
  }
}

TEST_F(CliTest, GasStacksFollowTheStructure) {
  // {1,2}, {1,3}, {1,4}, {2,3,4}: 4 sub-pixels; qualified groups stack all
  // four black for black and three for white.
  ASSERT_EQ(run({"share", "gas", "--sets", "1,2;1,3;1,4;2,3,4", secret()}).code, 0);
  struct Case {
    QStringList shares;
    bool qualified;
  };
  const Case cases[] = {{{"Share1.bmp", "Share2.bmp"}, true},
                        {{"Share2.bmp", "Share3.bmp", "Share4.bmp"}, true},
                        {{"Share2.bmp", "Share3.bmp"}, false},
                        {{"Share1.bmp"}, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(run(QStringList{"stack", "--force", "-o", "s.bmp"} + c.shares).code, 0);
    const QImage stack(path("s.bmp"));
    const auto black = counts(stack, 2, 2, true);
    const auto white = counts(stack, 2, 2, false);
    if (c.qualified) {
      // Four black sub-pixels against three is the one-sub-pixel difference a qualified group
      // sees.
      EXPECT_EQ(black, (std::map<int, int>{{4, 32}})) << c.shares.join(' ').toStdString();
      EXPECT_EQ(white, (std::map<int, int>{{3, 64}})) << c.shares.join(' ').toStdString();
    } else {
      // The same count in every block whatever the colour.
      ASSERT_EQ(black.size(), 1u);
      ASSERT_EQ(white.size(), 1u);
      EXPECT_EQ(black.begin()->first, white.begin()->first) << c.shares.join(' ').toStdString();
    }
  }
}

TEST_F(CliTest, ErrorsHaveReasonsAndExitCodes) {
  const QString file = secret();
  // A file with a picture's extension but text inside, for the "could not be read" cases.
  QFile junk(path("junk.png"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("no picture");
  junk.close();
  // These two shares are the inputs of the stack cases below, and the only Share files allowed to
  // exist at the end.
  ASSERT_EQ(run({"share", "kofk", "--participants", "2", file}).code, 0);
  // A 5 x 5 picture cannot match Share1.bmp's 24 x 8, so stacking the two is refused for size.
  QImage(5, 5, QImage::Format_RGB32).save(path("small.bmp"));
  // 100 x 100 with 20 participants exceeds the size budget ("would need"), while a 12 x 8 secret
  // does not.
  QImage large(100, 100, QImage::Format_RGB32);
  large.fill(Qt::white);
  large.save(path("large.png"));
  struct Case {
    QStringList arguments;
    int code;
    const char* says;
  };
  // In this table, 1 is a usage error, 2 is an input that cannot be read, 3 is a request refused
  // on its content, and 4 is an output place that does not exist or cannot be written.
  const Case cases[] = {
      {{}, 1, "Usage"},
      {{"share"}, 1, "needs a scheme"},
      {{"share", "kofq", file}, 1, "unknown scheme"},
      {{"share", "kofk", file}, 1, "--participants"},
      {{"share", "kofk", "--participants", "21", file}, 1, "from 2 to 20"},
      {{"share", "kofn", "-k", "4", "-n", "3", file}, 1, "-k takes"},
      {{"share", "kofk", "--participants", "3", path("missing.png")}, 2, "could not be read"},
      {{"share", "kofk", "--participants", "3", path("junk.png")}, 2, "could not be read"},
      {{"share", "gas", "--sets", "1,3;3,4", file}, 3, "non essential"},
      {{"share", "gas", "--sets", "1", file}, 3, "not a qualified set"},
      {{"share", "gas", "--sets", "1,2;1,2,3", file}, 3, "Participant 3 would get no share"},
      {{"share", "gas", "--sets", "0,1;0,3", file}, 3, "numbered from 1"},
      {{"share", "kofk", "--participants", "20", path("large.png")}, 3, "would need"},
      {{"share", "kofk", "--participants", "2", "--out-dir", path("nowhere"), file},
       4,
       "does not exist"},
      {{"share", "kofk", "--participants", "2", "--out-dir", file, file}, 4, "is not a folder"},
      {{"share", "kofn", "-k", "two", "-n", "3", file}, 1, "-k takes a number, not \"two\"\n"},
      {{"share", "kofn", "-k", "4", "-n", "3", file}, 1, "(at most n = 3)"},
      {{"stack", "-o", "x", "Share1.bmp", "small.bmp"}, 3, "differs in size"},
      {{"stack", "-o", "x", "Share1.bmp", "junk.png"}, 2, "could not be read"},
      {{"stack", "Share1.bmp"}, 1, "-o OUT"},
      {{"stack", "-o", path("nowhere/x"), "Share1.bmp"}, 4, "could not be written"},
      {{"frobnicate"}, 1, "unknown command \"frobnicate\"; see 'tessellon-cli --help'\n"},
  };
  for (const Case& c : cases) {
    const CliRun r = run(c.arguments);
    EXPECT_EQ(r.code, c.code) << c.arguments.join(' ').toStdString() << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.says))
        << c.arguments.join(' ').toStdString() << ": " << r.err.toStdString();
    // A failed run prints nothing on standard output, so scripts reading the share list get none.
    EXPECT_TRUE(r.out.isEmpty()) << c.arguments.join(' ').toStdString();
  }
  // Nothing was written by the refused requests beyond the first two shares.
  EXPECT_EQ(QDir(dir.path()).entryList({"Share*"}, QDir::Files, QDir::Name),
            QStringList({"Share1.bmp", "Share2.bmp"}));
}

TEST_F(CliTest, OutDirAndStackNaming) {
  const QString file = secret();
  ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
  CliRun r = run({"share", "kofk", "--participants", "2", "--out-dir", path("out"), file});
  ASSERT_RAN(r);
  // With --out-dir, standard output gives the full path of each share.
  EXPECT_EQ(r.out, QStringList({path("out/Share1.bmp"), path("out/Share2.bmp")}));
  // One status line: how the secret was converted, and how much is black.
  EXPECT_EQ(r.err, "tessellon-cli: secret converted exact, 33.3 % black\n");
  // A smaller set over a larger one: the shares left from the earlier set
  // are named on stderr; stdout still lists only the new set.
  CliRun five =
      run({"share", "kofk", "--participants", "4", "--force", "--out-dir", path("out"), file});
  ASSERT_RAN(five);
  CliRun two =
      run({"share", "kofk", "--participants", "2", "--force", "--out-dir", path("out"), file});
  ASSERT_RAN(two);
  // Standard output lists only the two new shares, not the two left behind.
  EXPECT_EQ(two.out.size(), 2);
  // The four-share run left Share3 and Share4. The two-share run overwrites only Share1 and
  // Share2, and names the rest on standard error.
  EXPECT_TRUE(two.err.contains("still holds Share3.bmp, Share4.bmp from an earlier set"))
      << two.err.toStdString();
  // The shares of k-of-k for 2 are 24 x 8 (2 x 1 blocks), so --zoom 3 makes a 72 x 24 stack.
  r = run({"stack", "--zoom", "3", "-o", "stacked.png", "out/Share1.bmp", "out/Share2.bmp"});
  ASSERT_RAN(r);
  // The output name is echoed as given, relative to the working folder.
  EXPECT_EQ(r.out, QStringList({"stacked.png"}));
  EXPECT_EQ(QImage(path("stacked.png"), "PNG").size(), QSize(72, 24));
}

// What a shell user expects: "-" for standard input and output, the name
// given to -o kept with its extension picking the format, -q for errors
// only.
TEST_F(CliTest, ShellConventions) {
  const QString file = secret();
  // PNG shares are the inputs to every case below.
  ASSERT_EQ(run({"share", "kofk", "--participants", "2", "--format", "png", file}).code, 0);
  struct Case {
    QStringList arguments;
    QStringList out;        // standard output as lines; empty: binary data
    QByteArray starts;      // the data's first bytes
    QString written;        // a file that must exist afterwards
    QByteArray fileStarts;  // its first bytes
  };
  const Case cases[] = {
      {{"stack", "-o", "s.png", "Share1.png", "Share2.png"}, {"s.png"}, {}, "s.png", "\x89PNG"},
      {{"stack", "-o", "s", "Share1.png", "Share2.png"}, {"s.bmp"}, {}, "s.bmp", "BM"},
      {{"stack", "-o", "-", "Share1.png", "Share2.png"}, {}, "BM", {}, {}},
      {{"recover", "-o", "r.bmp", "Share1.png", "Share2.png"}, {"r.bmp"}, {}, "r.bmp", "BM"},
      {{"recover", "-o", "-", "Share1.png", "Share2.png"}, {}, "\x89PNG", {}, {}},
      {{"print", "-o", "-", "Share1.png", "Share2.png"}, {}, "%PDF", {}, {}},
      {{"info", "kofk", "--participants", "2", "--preview", "-", "secret.png"},
       {},
       "\x89PNG",
       {},
       {}},
  };
  for (const Case& c : cases) {
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(TESSELLON_CLI, c.arguments);
    // Each run may take up to 60 s before the test counts it as hung.
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray out = process.readAllStandardOutput();
    EXPECT_EQ(process.exitCode(), 0) << c.arguments.join(' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    // For binary output only the first bytes are compared. No file named "-" may appear, which
    // would mean "-" was taken as a file name.
    if (c.out.isEmpty()) {
      EXPECT_TRUE(out.startsWith(c.starts)) << c.arguments.join(' ').toStdString();
      EXPECT_FALSE(QFileInfo::exists(path("-"))) << "no file called -";
    } else {
      // Text output is compared line by line, with empty lines dropped.
      EXPECT_EQ(QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts), c.out);
    }
    if (!c.written.isEmpty()) {
      QFile written(path(c.written));
      ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << c.written.toStdString();
      // Eight bytes cover the longest expected start, which is four bytes.
      EXPECT_TRUE(written.read(8).startsWith(c.fileStarts)) << c.written.toStdString();
    }
  }
  // Another extension is a usage error, not a file with .bmp after it.
  const CliRun jpeg = run({"stack", "-o", "s.jpg", "Share1.png", "Share2.png"});
  // An extension other than .bmp or .png is a usage error (code 1), not silently renamed.
  EXPECT_EQ(jpeg.code, 1);
  EXPECT_TRUE(jpeg.err.contains("-o takes a name ending in .bmp or .png"))
      << jpeg.err.toStdString();
  // The secret from standard input; the shares go to the current folder.
  ASSERT_TRUE(QDir(dir.path()).mkdir("in"));
  QProcess share;
  share.setWorkingDirectory(path("in"));
  // "-" reads the secret from standard input; with no secret path to sit beside, the shares go to
  // the working folder "in".
  share.start(TESSELLON_CLI, {"share", "kofk", "--participants", "3", "-"});
  QFile secretFile(file);
  ASSERT_TRUE(secretFile.open(QIODevice::ReadOnly));
  share.write(secretFile.readAll());
  // Closing the write channel gives the program end of input; without it, reading the secret would
  // wait until the 60 s timeout.
  share.closeWriteChannel();
  ASSERT_TRUE(share.waitForFinished(60000));
  EXPECT_EQ(share.exitCode(), 0) << share.readAllStandardError().toStdString();
  EXPECT_TRUE(QFileInfo::exists(path("in/Share3.bmp")));
  // Options before the command are the command's.
  ASSERT_TRUE(QDir(dir.path()).mkdir("before"));
  // -q, --format and --out-dir appear before "share" and still take effect, as Share2.png in
  // "before" shows.
  const CliRun before = run({"-q", "--format", "png", "--out-dir", path("before"), "share", "kofk",
                              "--participants", "2", file});
  EXPECT_RAN(before);
  EXPECT_TRUE(QFileInfo::exists(path("before/Share2.png")));
  // -q: the status lines go, errors stay.
  const CliRun loud = run({"stack", "--force", "-o", "s.png", "Share1.png", "Share2.png"});
  // Without -q the stack's status line says whether the group is qualified.
  EXPECT_TRUE(loud.err.contains("qualified")) << loud.err.toStdString();
  const CliRun quiet = run({"stack", "-q", "--force", "-o", "s.png", "Share1.png", "Share2.png"});
  EXPECT_EQ(quiet.code, 0);
  EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
  // Without --force, s.png from the runs just before already exists. The refusal gets code 3, and
  // its message still appears under -q.
  const CliRun quietError = run({"stack", "-q", "-o", "s.png", "Share1.png", "Share2.png"});
  EXPECT_EQ(quietError.code, 3);
  EXPECT_TRUE(quietError.err.contains("exists")) << quietError.err.toStdString();
}

TEST_F(CliTest, EveryShareFormatIsWrittenAndStacksWithTheOthers) {
  const QString file = secret();
  // 24-bit BMP keeps the padded 2 x 2 blocks of 2 of 3; the others get
  // square blocks of exactly the 3 sub-pixels, 3 x 1.
  struct Case {
    QString format;
    QString extension;
    int depth;
    QSize size;
  };
  // BMP at 24 bits pads the three sub-pixels to 2 x 2 blocks (24 x 16). BMP at 1 bit and PNG use 3
  // x 1 blocks (36 x 8).
  const Case cases[] = {{"bmp", "bmp", 24, QSize(24, 16)},
                        {"bmp1", "bmp", 1, QSize(36, 8)},
                        {"png", "png", 1, QSize(36, 8)}};
  QStringList mixed;
  for (const Case& c : cases) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(c.format));
    const CliRun r = run({"share", "kofn", "-k", "2", "-n", "3", "--format", c.format, "--out-dir",
                           path(c.format), file});
    ASSERT_RAN(r);
    ASSERT_EQ(r.out.size(), 3);
    EXPECT_EQ(r.out[0], path(c.format + "/Share1." + c.extension));
    QImageReader reader(r.out[0]);
    EXPECT_EQ(reader.size(), c.size) << c.format.toStdString();
    // Any depth other than 1 counts as 24 here.
    EXPECT_EQ(reader.read().depth() == 1 ? 1 : 24, c.depth) << c.format.toStdString();
    // The first 1-bit case adds out[1] (Share2.bmp) and the second adds out[2] (Share3.png). That
    // gives two different participants, from two requests and two formats.
    if (c.depth == 1) mixed << r.out[mixed.size() + 1];
  }
  // Shares of two formats, each from another request: they stack.
  const CliRun stacked = run(QStringList{"stack", "-o", "mixed.bmp"} + mixed);
  EXPECT_RAN(stacked);
  // Both 1-bit formats share the 36 x 8 layout, so the stack keeps that size.
  EXPECT_EQ(QImage(path("mixed.bmp")).size(), QSize(36, 8));
  const CliRun unknown = run({"share", "kofk", "--participants", "2", "--format", "gif", file});
  EXPECT_EQ(unknown.code, 1);
  // An unknown format is a usage error, code 1, and the message names the value as given.
  EXPECT_TRUE(unknown.err.contains("unknown --format \"gif\"")) << unknown.err.toStdString();
}

TEST_F(CliTest, SizeInvariantSharesHaveTheSecretsSize) {
  const QString file = secret();
  for (const QStringList& scheme :
       {QStringList{"kofk", "--participants", "3"}, QStringList{"kofn", "-k", "2", "-n", "4"},
        QStringList{"gas", "--sets", "1,2;2,3"}}) {
    const CliRun r = run(QStringList{"share"} + scheme +
                          QStringList{"--size-invariant", "--format", "png", "--force", file});
    ASSERT_RAN(r);
    for (const QString& share : r.out) {
      QImageReader reader(share);
      // Size-invariant shares have the secret's own 12 x 8, whatever the scheme.
      EXPECT_EQ(reader.size(), QSize(12, 8)) << share.toStdString();
      // The layout and 1 x 1 block are recorded as text chunks in the PNG, which the reader
      // exposes by key.
      EXPECT_EQ(reader.text("tessellon.layout"), "size-invariant");
      EXPECT_EQ(reader.text("tessellon.block"), "1x1");
    }
  }
  // info needs no picture for the scheme's figures.
  const CliRun info = run({"info", "kofn", "-k", "2", "-n", "3", "--size-invariant"});
  // 1/3 for white against 2/3 for black gives the contrast of 1/3 checked next.
  EXPECT_TRUE(info.out.contains(
      "least favoured qualified group stacks black: 0.333333 for white, 0.666667 for black"))
      << info.out.join('|').toStdString();
  EXPECT_TRUE(info.out.contains("contrast: 0.333333"));
  // With no blocks there is no block line at all.
  EXPECT_FALSE(info.out.join('|').contains("block:"));
}

TEST_F(CliTest, BestContrastKOfN) {
  const CliRun info = run({"info", "kofn", "-k", "5", "-n", "9", "--optimal"});
  ASSERT_RAN(info);
  // The figures are the optimal construction's, the standard one's beside.
  for (const char* line :
       {"relative contrast: 0.015", "block: 15 x 14",
        "contrast as written: 0.0142857 (10 padding sub-pixels in each block, black on every "
        "share)",
        "standard construction: relative contrast 0.0104167, pixel expansion 96",
        "optimal contrast: 3/200 (0.015)",
        "optimal pixel expansion: 200 (weight classes; no smaller basis reaches this contrast)"})
    EXPECT_TRUE(info.out.contains(line)) << line << " in " << info.out.join('|').toStdString();
  // Sizes of what share --optimal writes: 3 of 10 at 400 x 120.
  QImage wideSecret(400, 120, QImage::Format_RGB32);
  wideSecret.fill(Qt::white);
  // One black pixel keeps the secret from being a single colour, which would be refused.
  wideSecret.setPixel(0, 0, qRgb(0, 0, 0));
  ASSERT_TRUE(wideSecret.save(path("wide.png")));
  const CliRun sized = run({"info", "kofn", "-k", "3", "-n", "10", "--optimal", path("wide.png")});
  EXPECT_TRUE(sized.out.contains("block: 21 x 20")) << sized.out.join('|').toStdString();
  // A 21 x 20 block on a 400 x 120 secret gives 400 x 21 = 8400 by 120 x 20 = 2400.
  EXPECT_TRUE(sized.out.join('|').contains("share: 8400 x 2400"))
      << sized.out.join('|').toStdString();
  // 2 of 20 from a design; 3 of 20 only from every column of its classes.
  const CliRun design = run({"info", "kofn", "-k", "2", "-n", "20", "--optimal", "--json"});
  const QJsonObject optimal =
      QJsonDocument::fromJson(design.out.join('\n').toUtf8()).object().value("optimal").toObject();
  EXPECT_EQ(optimal.value("expansion").toInt(), 38) << design.out.join('|').toStdString();
  EXPECT_EQ(optimal.value("construction").toString(), "Hadamard design");
  // Defaulting to true makes a missing key fail the check as well as a true one.
  EXPECT_FALSE(optimal.value("expansionProvenSmallest").toBool(true));
  EXPECT_EQ(optimal.value("weightClassExpansion").toInt(), 184756);
  // An expansion of 23256 exceeds the 1024 limit for expanded shares, so only size-invariant
  // shares are possible.
  const CliRun wide = run({"info", "kofn", "-k", "3", "-n", "20", "--optimal"});
  EXPECT_TRUE(wide.out.contains(
      "optimal pixel expansion: 23256 (weight classes; not proven the smallest at this "
      "contrast), over the limit of 1024 for expanded shares (use --size-invariant)"))
      << wide.out.join('|').toStdString();
  const QString file = secret();
  const CliRun shared = run({"share", "kofn", "-k", "2", "-n", "4", "--optimal", file});
  ASSERT_RAN(shared);
  // Optimal 2 of 4 has m = 6 in 3 x 2 blocks: 12 x 3 = 36 by 8 x 2 = 16.
  EXPECT_EQ(QImage(shared.out.value(0)).size(), QSize(36, 16));  // m = 6 in 3 x 2 blocks
  // The same request refused at 3 of 20 points to --size-invariant. With it, the request succeeds;
  // --force is needed because the 2-of-4 shares already exist.
  const CliRun refused = run({"share", "kofn", "-k", "3", "-n", "20", "--optimal", file});
  EXPECT_EQ(refused.code, 3);
  EXPECT_TRUE(refused.err.contains("--size-invariant")) << refused.err.toStdString();
  EXPECT_EQ(run({"share", "kofn", "-k", "3", "-n", "20", "--optimal", "--size-invariant", "--force",
                 file})
                .code,
            0);
}

TEST_F(CliTest, RecoverAndStackKnowTheirShares) {
  const QString file = secret();
  ASSERT_TRUE(QDir(dir.path()).mkdir("a"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("b"));
  // Two independent 2-of-3 sets of the same secret, in "a" and "b", for the mixed-set refusals
  // below.
  for (const char* folder : {"a", "b"})
    ASSERT_EQ(run({"share", "kofn", "-k", "2", "-n", "3", "--format", "png", "--out-dir",
                   path(folder), file})
                  .code,
              0);
  // recover names its output .png when -o has no extension.
  CliRun r = run({"recover", "-o", "secret-again", "a/Share1.png", "a/Share3.png"});
  ASSERT_RAN(r);
  EXPECT_EQ(r.out, QStringList({"secret-again.png"}));
  EXPECT_TRUE(r.err.contains("participants 1 and 3 of a 2-out-of-3 set: qualified"));
  // Both pictures are converted to RGB32 so that only the pixels are compared, not the storage
  // format.
  EXPECT_EQ(QImage(path("secret-again.png")).convertToFormat(QImage::Format_RGB32),
            QImage(file).convertToFormat(QImage::Format_RGB32));
  r = run({"stack", "-o", "s", "a/Share1.png", "a/Share2.png"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.err.contains("participants 1 and 2 of a 2-out-of-3 set: qualified"));
  // A picture that does not describe itself among described shares turns
  // the set checks off: said, not silent.
  ASSERT_TRUE(
      QImage(path("a/Share3.png")).convertToFormat(QImage::Format_RGB32).save(path("plain.bmp")));
  // --force is needed because s.bmp exists from the stack above.
  r = run({"stack", "--force", "-o", "s", "a/Share1.png", "plain.bmp"});
  EXPECT_RAN(r);
  EXPECT_TRUE(
      r.err.contains("\"plain.bmp\" does not say which set it belongs to, so this stack "
                     "is not checked for shares of other sets"))
      << r.err.toStdString();
  struct Case {
    QStringList arguments;
    const char* says;
  };
  // Each refusal is code 3 and writes no output under either extension.
  const Case refusals[] = {
      {{"recover", "-o", "x", "a/Share1.png"}, "not qualified"},
      {{"recover", "-o", "x", "a/Share1.png", "b/Share2.png"}, "different sets"},
      {{"stack", "-o", "x", "a/Share1.png", "b/Share2.png"}, "different sets"},
      {{"stack", "-o", "x", "a/Share2.png", "a/Share2.png"}, "both participant 2's share"},
      {{"recover", "-o", "x", "a/Share1.png", "a/Share2.png", "a/Share1.png"},
       "both participant 1"},
  };
  for (const Case& c : refusals) {
    const CliRun refused = run(c.arguments);
    EXPECT_EQ(refused.code, 3) << c.arguments.join(' ').toStdString();
    EXPECT_TRUE(refused.err.contains(c.says))
        << c.arguments.join(' ').toStdString() << ": " << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("x.png")) || QFileInfo::exists(path("x.bmp")));
  }
}

TEST_F(CliTest, GreyAndColourSecretsAreConverted) {
  // A grey ramp: exact sees no black; a threshold and dithering do.
  QImage ramp(64, 16, QImage::Format_RGB32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) ramp.setPixel(x, y, qRgb(x * 4, x * 4, x * 4));
  ASSERT_TRUE(ramp.save(path("ramp.png")));
  auto blackCount = [](const QImage& picture) {
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) count += qRed(picture.pixel(x, y)) == 0;
    return count;
  };
  struct Case {
    QStringList options;
    QSize size;
    int black;  // -1: between a quarter and three quarters
  };
  const Case cases[] = {
      {{}, {64, 16}, -1},           // not black and white already: dithered
      {{"--exact"}, {64, 16}, 16},  // only the first column is pure black
      {{"--threshold", "128"}, {64, 16}, 32 * 16},
      {{"--threshold", "128", "--invert"}, {64, 16}, 32 * 16},
      {{"--dither"}, {64, 16}, -1},
      {{"--threshold", "128", "--max-size", "32x32"}, {32, 8}, 16 * 8},
  };
  for (const Case& c : cases) {
    // Removing the old preview keeps a failed run from being judged on the last case's file.
    QFile::remove(path("preview.png"));
    const CliRun r = run(QStringList{"info", "kofk", "--participants", "2"} + c.options +
                          QStringList{"--preview", "preview.png", "ramp.png"});
    ASSERT_EQ(r.code, 0) << c.options.join(' ').toStdString() << ": " << r.err.toStdString();
    const QImage preview(path("preview.png"));
    EXPECT_EQ(preview.size(), c.size) << c.options.join(' ').toStdString();
    const int count = blackCount(preview);
    if (c.black >= 0) {
      EXPECT_EQ(count, c.black) << c.options.join(' ').toStdString();
    } else {
      // Dithering must give between 256 and 768 black pixels of the 1024.
      EXPECT_GT(count, 64 * 16 / 4);
      EXPECT_LT(count, 64 * 16 * 3 / 4);
    }
  }
  const CliRun shared =
      run({"share", "kofk", "--participants", "2", "--dither", "--max-size", "16x16", "ramp.png"});
  ASSERT_RAN(shared);
  // A 16 x 16 limit scales the ramp to 16 x 4, and 2 x 1 blocks make 32 x 4.
  EXPECT_EQ(QImage(path(shared.out.value(0))).size(), QSize(32, 4));  // 16 x 4 secret, 2 x 1 blocks
  struct Usage {
    QStringList options;
    const char* says;
  };
  // Each bad conversion option is a usage error, code 1.
  const Usage usages[] = {
      {{"--threshold", "128", "--dither"}, "exclude each other"},
      {{"--threshold", "0"}, "--threshold takes a number from 1 to 255"},
      {{"--threshold", "256"}, "--threshold takes a number from 1 to 255"},
      {{"--max-size", "800"}, "--max-size takes a size such as 800x600"},
      {{"--max-size", "0x5"}, "--max-size takes a size such as 800x600"},
  };
  for (const Usage& u : usages) {
    const CliRun r = run(QStringList{"share", "kofk", "--participants", "2"} + u.options +
                          QStringList{"ramp.png"});
    EXPECT_EQ(r.code, 1) << u.options.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(u.says)) << r.err.toStdString();
  }
  // Over the budget: the refusal names a size that fits, and it does.
  QImage large(3000, 2000, QImage::Format_RGB32);
  large.fill(Qt::white);
  ASSERT_TRUE(large.save(path("large.png")));
  // 3000 x 2000 with 12 participants is over the budget (code 3), and the message suggests a
  // --max-size.
  const CliRun over = run({"share", "kofk", "--participants", "12", "large.png"});
  EXPECT_EQ(over.code, 3);
  const QRegularExpressionMatch suggestion =
      QRegularExpression("use --max-size ([0-9]+x[0-9]+)",
                         QRegularExpression::CaseInsensitiveOption)
          .match(over.err);
  ASSERT_TRUE(suggestion.hasMatch()) << over.err.toStdString();
  const CliRun fits = run(
      {"info", "kofk", "--participants", "12", "--max-size", suggestion.captured(1), "large.png"});
  EXPECT_TRUE(fits.out.contains("within budget: yes")) << fits.out.join('|').toStdString();
}

TEST_F(CliTest, InfoFigures) {
  struct Case {
    QStringList arguments;
    QStringList lines;
  };
  const Case cases[] = {
      {{"info", "kofk", "--participants", "4"},
       {"pixel expansion: 8 built, 8 after removing common rows", "block: 3 x 3",
        "relative contrast: 0.125"}},
      {{"info", "kofn", "-k", "5", "-n", "9"},
       {"pixel expansion: 97 built, 96 after removing common rows", "block: 10 x 10"}},
      {{"info", "kofn", "-k", "2", "-n", "3", "--force-square"},
       {"block: 2 x 2", "relative contrast: 0.333333",
        "contrast as written: 0.25 (1 padding sub-pixel in each block, black on every share)"}},
      {{"info", "kofk", "--participants", "2"}, {"block: 2 x 1", "contrast as written: 0.5"}},
      {{"info", "gas", "--sets", "1,2,3;1,2,4;1,2,5;1,3,4;1,3,5;1,4,5;2,3,4;2,3,5;2,4,5;3,4,5"},
       {"participants: 5", "pixel expansion: 512 built, 17 after removing common rows",
        "block: 5 x 4"}},
      // Square blocks: no padding, so the scheme's own contrast.
      {{"info", "kofn", "-k", "2", "-n", "3", "--format", "png"},
       {"block: 3 x 1", "contrast as written: 0.333333"}},
      // Some of the rows: dark only on average, and said whether legible.
      {{"info", "kofn", "-k", "3", "-n", "5", "--block-cells", "1"},
       {"layout: square blocks of 1 of the 8 sub-pixels, each block printed square",
        "legible: no, the contrast is under three standard deviations (patches of 8 x 8 secret "
        "pixels)"}},
      {{"info", "kofk", "--participants", "2", "--block-cells", "1"},
       {"legible: yes (patches of 8 x 8 secret pixels)"}},
      // Exact blocks whose difference paper cannot show (1/128).
      {{"info", "kofk", "--participants", "8"},
       {"legible: no, the contrast is under 2 %, the stack will look almost uniform"}},
      // Covers: a sub-pixel each, the cover's contrast and each share's
      // black cells per cover colour.
      {{"info", "kofn", "-k", "2", "-n", "3", "--format", "png", "--cover", "1=a.png", "--cover",
        "3=b.png"},
       {"pixel expansion: 3 built, 3 after removing common rows, 5 with the covers", "block: 5 x 1",
        "relative contrast: 0.2", "covers: 2 (1 sub-pixel each in every block)",
        "cover contrast: 0.2", "participant 1: 2 black of 5 over white cover, 3 over black"}},
  };
  for (const Case& c : cases) {
    const CliRun r = run(c.arguments);
    ASSERT_RAN(r);
    for (const QString& line : c.lines)
      EXPECT_TRUE(r.out.contains(line))
          << line.toStdString() << " in " << r.out.join('|').toStdString();
  }
  // 12 x 8 with 2 x 2 blocks gives 24 x 16 shares.
  const CliRun sized = run({"info", "kofk", "--participants", "3", secret()});
  EXPECT_TRUE(sized.out.contains("share: 24 x 16, 1.2 kB each as bmp"))
      << sized.out.join('|').toStdString();
  const CliRun mono = run({"info", "kofk", "--participants", "3", "--format", "bmp1", secret()});
  EXPECT_TRUE(mono.out.contains("share: 24 x 16, 126 bytes each as bmp1"))
      << mono.out.join('|').toStdString();
  EXPECT_TRUE(sized.out.contains("within budget: yes"));
  QImage large(100, 100, QImage::Format_RGB32);
  large.fill(Qt::white);
  ASSERT_TRUE(large.save(path("large.png")));
  const CliRun huge = run({"info", "kofk", "--participants", "20", path("large.png")});
  // info reports an over-budget request with code 0, unlike share, which refuses it with 3.
  EXPECT_EQ(huge.code, 0);
  EXPECT_TRUE(huge.out.contains("within budget: no"));
  // How it prints, in whole printer dots.
  const CliRun printed =
      run({"info", "kofk", "--participants", "2", "--dot", "transparency", secret()});
  EXPECT_TRUE(
      printed.out.contains("printed: 0.423 mm a pixel (10 printer dots at 600 dpi), share "
                           "10.2 x 3.4 mm, aligns within 0.17 mm"))
      << printed.out.join('|').toStdString();
}

TEST_F(CliTest, InfoAsJson) {
  const CliRun r = run({"info", "kofn", "-k", "2", "-n", "3", "--format", "png", "--optimal",
                         "--cover", "1=a.png", "--json", secret()});
  ASSERT_RAN(r);
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(r.out.join('\n').toUtf8(), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonObject o = document.object();
  EXPECT_EQ(o["participants"].toInt(), 3);
  EXPECT_EQ(o["layout"].toString(), "square");
  // Three sub-pixels plus one for the cover gives 4, printed square as 2 x 2, so the share is 12 x
  // 2 = 24 wide and both contrasts are 1/4.
  EXPECT_EQ(o["expansion"].toInt(), 4);  // 3 sub-pixels and the cover's
  EXPECT_EQ(o["blockWidth"].toInt(), 2);
  EXPECT_EQ(o["blockHeight"].toInt(), 2);
  EXPECT_DOUBLE_EQ(o["relativeContrast"].toDouble(), 0.25);
  EXPECT_DOUBLE_EQ(o["coverContrast"].toDouble(), 0.25);
  EXPECT_EQ(o["coverBlack"].toArray().at(0).toObject()["participant"].toInt(), 1);
  EXPECT_EQ(o["share"].toObject()["width"].toInt(), 24);
  EXPECT_TRUE(o["withinBudget"].toBool());
  EXPECT_EQ(o["print"].toObject()["dots"].toInt(), 6);
  // The optimal contrast is a fraction written as a string, not a double.
  EXPECT_EQ(o["optimal"].toObject()["contrast"].toString(), "1/3");
}

TEST_F(CliTest, CoversShowInTheirSharesAndStacksStillShowTheSecret) {
  const QString file = secret();
  QImage cover(6, 4, QImage::Format_RGB32);  // fitted to the secret's 12 x 8
  cover.fill(Qt::white);
  // Four black pixels on the diagonal give the cover something to show.
  for (int y = 0; y < 4; ++y) cover.setPixel(y, y, 0xFF000000u);
  ASSERT_TRUE(cover.save(path("cover.png")));
  const CliRun shared = run(
      {"share", "kofn", "-k", "2", "-n", "3", "--format", "png", "--cover", "2=cover.png", file});
  ASSERT_RAN(shared);
  // Each share says which participants have covers, never which pictures.
  QImageReader reader(path("Share1.png"));
  EXPECT_EQ(reader.text("tessellon.covered"), "2");
  EXPECT_FALSE(reader.text("tessellon.covered").contains("cover.png"));
  // 2 of 3 with one cover: blocks of 4, square 2 x 2.
  EXPECT_EQ(reader.size(), QSize(24, 16));
  // A cover contrast asked for: 1/2 with one cover takes the basis once
  // and 3 cover rows (3 of 6 cells), recorded for recovery.
  ASSERT_TRUE(QDir(dir.path()).mkdir("half"));
  const CliRun half = run({"share", "kofn", "-k", "2", "-n", "3", "--format", "png", "--cover",
                            "2=cover.png", "--cover-contrast", "1/2", "--out-dir", "half", file});
  ASSERT_RAN(half);
  // Asking for 1/2 records the basis count and cover rows in the shares, which recover reads back.
  EXPECT_EQ(QImageReader(path("half/Share1.png")).text("tessellon.coverrows"), "1,3");
  const CliRun halfBack = run({"recover", "-o", "half.png", "half/Share1.png", "half/Share2.png"});
  ASSERT_RAN(halfBack);
  const QImage halfSecret(path("half.png"));
  // Every secret pixel must come back with its own colour, checked against the reference pattern.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x)
      ASSERT_EQ(qRed(halfSecret.pixel(x, y)) == 0, secretBlack(x, y)) << x << "," << y;
  // Share2 and Share3 come from the first cover run in the main folder.
  const CliRun recovered = run({"recover", "-o", "out.png", "Share2.png", "Share3.png"});
  ASSERT_RAN(recovered);
  const QImage secretBack(path("out.png"));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x)
      ASSERT_EQ(qRed(secretBack.pixel(x, y)) == 0, secretBlack(x, y)) << x << "," << y;
  struct Case {
    QStringList arguments;
    int code;
    const char* says;
  };
  const Case refusals[] = {
      {{"--cover", "cover.png"}, 1, "--cover takes P=FILE"},
      {{"--cover", "4=cover.png"}, 1, "there is no participant 4; participants are 1 to 3"},
      {{"--cover", "1=cover.png", "--cover", "1=cover.png"}, 1, "two covers"},
      {{"--cover", "1=missing.png"},
       2,
       "the cover picture \"missing.png\" could not be read: it does not exist\n"},
      {{"--cover", "1=cover.png", "--size-invariant"}, 3, "cover pictures need blocks"},
      {{"--cover-contrast", "1/4"}, 1, "--cover-contrast goes with --cover"},
      {{"--cover", "1=cover.png", "--cover-contrast", "2"}, 1, "--cover-contrast takes a fraction"},
      {{"--cover", "1=cover.png", "--cover", "2=cover.png", "--cover", "3=cover.png",
        "--cover-contrast", "1/3"},
       3,
       "cannot be had with 3 covers"},
  };
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  for (const Case& c : refusals) {
    // --out-dir "sub" keeps any share a refusal writes away from those used above.
    const CliRun r = run(QStringList{"share", "kofn", "-k", "2", "-n", "3", "--out-dir", "sub"} +
                          c.arguments + QStringList{file});
    EXPECT_EQ(r.code, c.code) << c.arguments.join(' ').toStdString() << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
  }
}

TEST_F(CliTest, InterruptWritesNothing) {
  QImage large(512, 512, QImage::Format_RGB32);
  // A large secret with 8 participants runs long enough to be interrupted mid-way.
  large.fill(Qt::white);
  large.setPixel(0, 0, qRgb(0, 0, 0));  // a secret of one colour is refused
  ASSERT_TRUE(large.save(path("large.png")));
  QProcess process;
  process.setWorkingDirectory(dir.path());
  process.start(TESSELLON_CLI, {"share", "kofk", "--participants", "8", path("large.png")});
  ASSERT_TRUE(process.waitForStarted());
  // Sending SIGINT before the program catches it would end the process by the signal's default
  // action and fail the NormalExit check.
  ASSERT_TRUE(waitUntilCatching(process.processId(), SIGINT));
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  // 130 is the shell's 128 + SIGINT (2) convention for an interrupted command.
  EXPECT_EQ(process.exitCode(), 130);
  EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains("interrupted"));
  // Nothing but the secret is left: no share of the unfinished set stays behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"large.png"}));
}

TEST_F(CliTest, HelpAndVersion) {
  CliRun r = run({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.value(0).startsWith("tessellon-cli "));
  r = run({"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.join('\n').contains("share kofn"));
  r = run({"share", "gas", "--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.join('\n').contains("--sets"));
  // The usage line names the program, not the path it was started from;
  // an unknown option says where the options are.
  r = run({"stack", "--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.value(0).startsWith("Usage: tessellon-cli stack"))
      << r.out.value(0).toStdString();
  // A misspelt option is a usage error, and the message points to the command's help.
  r = run({"stack", "--zoomm", "2", "-o", "x", "a.bmp"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains("unknown option 'zoomm'. Try 'tessellon-cli stack --help'\n"))
      << r.err.toStdString();
  // The help lists our options only; the toolkit's --help-all is unknown.
  r = run({"recover", "--help"});
  EXPECT_FALSE(r.out.join('\n').contains("Qt")) << r.out.join('\n').toStdString();
  EXPECT_FALSE(r.out.join('\n').contains("help-all"));
  EXPECT_FALSE(r.out.join('\n').contains("Arguments:\n  recover"));
  // The toolkit's --help-all is not accepted.
  EXPECT_EQ(run({"recover", "--help-all"}).code, 1);
}

TEST_F(CliTest, TheUsageListsEveryOptionOfEveryCommandAndOfTheReadme) {
  const QString usage = run({"--help"}).out.join('\n');
  // An option counts as listed when the usage has it after a space or comma and before a comma, a
  // line end or the end of the text; --help and --version always count.
  const auto listed = [&](const QString& option) {
    return option == "--help" || option == "--version" ||
           usage.contains(
               QRegularExpression("[ ,]" + QRegularExpression::escape(option) + "(,|\\n|$)"));
  };
  // At least two letters after the dashes, so a lone "--" or "--x" is not taken for an option.
  const QRegularExpression optionWord("--[a-z][a-z-]*[a-z]");
  const QStringList commands[] = {{"share", "kofk"}, {"share", "kofn"}, {"share", "gas"},
                                  {"info", "gas"},   {"stack"},         {"recover"},
                                  {"print"}};
  for (const QStringList& command : commands) {
    const QString help = run(command + QStringList{"--help"}).out.join('\n');
    ASSERT_FALSE(help.isEmpty()) << command.join(' ').toStdString();
    for (const auto& match : optionWord.globalMatch(help))
      EXPECT_TRUE(listed(match.captured()))
          << command.join(' ').toStdString() << ": " << match.captured().toStdString();
  }
  QFile readme(QStringLiteral(TESSELLON_SOURCE_DIR "/README.md"));
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(readme.readAll());
  const qsizetype from = text.indexOf("## The command line");
  ASSERT_GE(from, 0);
  // With no later "## " heading, indexOf gives -1; the negative length makes mid() return the rest
  // of the README.
  const QString section = text.mid(from, text.indexOf("\n## ", from + 1) - from);
  int options = 0;
  for (const auto& match : optionWord.globalMatch(section)) {
    ++options;
    EXPECT_TRUE(listed(match.captured())) << match.captured().toStdString();
  }
  // More than 20 options must be found, so a renamed heading or an emptied section cannot pass
  // with nothing checked.
  EXPECT_GT(options, 20);
}

// Every message reads "tessellon-cli: " and a clause, with no capital after
// the name and no full stop at the end, whichever layer worded the reason.
TEST_F(CliTest, MessagesReadInOneTone) {
  const QString file = secret();
  ASSERT_EQ(run({"share", "kofk", "--participants", "2", file}).code, 0);
  struct Case {
    QStringList arguments;
    int code;  // as documented
  };
  const Case cases[] = {
      {{"stack", "-o", "out.bmp", "missing.bmp"}, 2},
      {{"share", "kofk", "--participants", "2", "--out-dir", "nowhere", file}, 4},
      {{"stack", "-o", "nowhere/stack.bmp", "Share1.bmp"}, 4},
      {{"print", "--dot", "20mm", "-o", "x.pdf", "Share1.bmp"}, 3},  // with a suggestion
      {{"share", "gas", "--sets", "1,3;3,4", file}, 3},              // its own wording
      {{"stack", "--zoomm", "2"}, 1},                                // the toolkit's
  };
  for (const auto& [arguments, code] : cases) {
    const CliRun r = run(arguments);
    EXPECT_EQ(r.code, code) << arguments.join(' ').toStdString() << ": " << r.err.toStdString();
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << arguments.join(' ').toStdString();
    for (const QString& line : lines) {
      const QString what = arguments.join(' ') + ": " + line;
      EXPECT_TRUE(line.startsWith("tessellon-cli: ")) << what.toStdString();
      // Column 15 follows "tessellon-cli: ". A line fails when its first letter is a capital but
      // the first two characters are not both capitals. "Could" fails, while "PNG" and a leading
      // quote or digit pass.
      EXPECT_FALSE(line.mid(15, 1) != line.mid(15, 1).toLower() &&
                   line.mid(15, 2) != line.mid(15, 2).toUpper())
          << what.toStdString();
      EXPECT_FALSE(line.endsWith('.')) << what.toStdString();
    }
  }
}

// A name whose bytes are not UTF-8 is named as such, not as missing.
TEST_F(CliTest, NamesThatAreNotUtf8AreSaidToBe) {
  QProcess process;
  process.setWorkingDirectory(dir.path());
  // $0 is the program path passed after the script. The printf escape puts a byte into the name
  // that UTF-8 does not allow, and exec gives the program's own exit code.
  process.start("/bin/sh",
                {"-c", "exec \"$0\" stack -o out.bmp \"$(printf 'a\\377.bmp')\"", TESSELLON_CLI});
  ASSERT_TRUE(process.waitForFinished(20000));
  const QString err = QString::fromUtf8(process.readAllStandardError());
  // A name that is not UTF-8 is an input that cannot be read, code 2.
  EXPECT_EQ(process.exitCode(), 2) << err.toStdString();
  EXPECT_TRUE(err.contains("is not valid UTF-8")) << err.toStdString();
  EXPECT_FALSE(err.contains("does not exist")) << err.toStdString();
}

}  // namespace

// The window's program without a display says what is missing instead of
// aborting in the toolkit.
TEST_F(CliTest, TheWindowWithoutADisplaySaysSo) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Without these the toolkit finds no platform to show a window on.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(name);
  process.setProcessEnvironment(environment);
  process.start(TESSELLON_APP, {});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1);
  // The whole of standard error must be this one line, with exit code 1.
  EXPECT_EQ(process.readAllStandardError(),
            "tessellon: no display: set DISPLAY, or use tessellon-cli\n");
}

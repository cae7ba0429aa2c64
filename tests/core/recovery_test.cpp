// SPDX-License-Identifier: GPL-3.0-or-later
// Stacks that know their shares: group checks and exact recovery.
#include "core/wayback/recovery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <functional>
#include <random>
#include <tuple>

#include "core/scheme/gasvcs.h"
#include "core/scheme/kausn.h"
#include "core/scheme/nausn.h"
#include "core/scheme/optimalthreshold.h"
#include "core/wayback/filejobs.h"
#include "testsupport.h"

namespace {

// Each test gets a new fixture, so the temporary folder, the secret and the request counter all
// start fresh; QTemporaryDir deletes its folder when the fixture is destroyed.
class RecoveryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The path must be set before useSecret, because useSecret saves the noise picture to it.
    secretFile = dir.filePath("secret.png");
    // The default 13 x 9 secret is what later tests rely on: a recovered picture of 13 x 9, and 26
    // x 9 for a 2-of-2 stack.
    useSecret(13, 9, 4);
  }
  // A black-and-white noise secret of this size, as the secret to share.
  void useSecret(int width, int height, unsigned seed) {
    const QImage picture = noisePicture(QSize(width, height), seed);
    // The picture is kept in memory so that equalsSecret and the averaging test compare against
    // the pixels, not a re-read file.
    secretPicture = picture;
    // ASSERT_TRUE in a void helper returns only from this helper, and the calling test carries on
    // after the failure is recorded.
    ASSERT_TRUE(picture.save(secretFile));
  }
  // Shares of the scheme in a folder of their own.
  QStringList share(VCryptScheme& scheme, ShareLayout layout, bool square,
                    ShareFormat format = ShareFormat::Png) {
    // Each call gets a new numbered subfolder ("1", "2", ...). This keeps the sets written by
    // repeated calls on one scheme apart, which the mixed-set test needs, and keeps shares out of
    // the top folder that the file-job tests snapshot.
    const QString folder = dir.filePath(QString::number(++requests));
    QDir().mkpath(folder);
    scheme.setOutputDirectory(folder);
    scheme.setLayout(layout);
    scheme.setShareFormat(format);
    scheme.setSecretFile(secretFile.toUtf8());
    const ShareResult result = scheme.writeShares(square);
    // A failure is only recorded, and the returned list may be shorter, so callers that index it
    // can fail again after this.
    EXPECT_DONE(result);
    return result.files;
  }
  // Compares by palette index: a recovered index of 1 must line up with a secret pixel whose red
  // channel is 0. For example, secret rgb(0,0,0) needs index 1, and secret rgb(255,255,255) needs
  // index 0. Any secret pixel with nonzero red counts as white.
  bool equalsSecret(const QImage& recovered) const {
    // The size is checked first so the loops below never read outside the recovered picture.
    if (recovered.size() != secretPicture.size()) return false;
    for (int y = 0; y < secretPicture.height(); ++y)
      for (int x = 0; x < secretPicture.width(); ++x)
        if ((recovered.pixelIndex(x, y) == 1) != (qRed(secretPicture.pixel(x, y)) == 0))
          return false;
    return true;
  }

  QTemporaryDir dir;
  QImage secretPicture;
  QString secretFile;
  // Counts calls to share and names their subfolders.
  int requests = 0;
};

TEST_F(RecoveryTest, EveryQualifiedGroupRecoversTheSecretExactly) {
  // Four participants, where a stack qualifies only if it holds one of these pairs, so many groups
  // are unqualified.
  const AccessStructure structure = AccessStructure::fromSets({{1, 2}, {2, 3}, {3, 4}});
  struct Case {
    std::string name;
    std::unique_ptr<VCryptScheme> scheme;
    ShareLayout layout;
    bool square;
    // Defaults to 0 so that only the last case has to name a block size.
    std::uint32_t blockCells = 0;
  };
  // A vector of move-only cases, because each owns its scheme through a unique_ptr.
  std::vector<Case> cases;
  cases.push_back({"3 of 3", std::make_unique<NausN>(3), ShareLayout::Expanded, false});
  cases.push_back({"4 of 4, padded", std::make_unique<NausN>(4), ShareLayout::Expanded, false});
  cases.push_back({"2 of 2, square", std::make_unique<NausN>(2), ShareLayout::Expanded, true});
  cases.push_back(
      {"3 of 3, same size", std::make_unique<NausN>(3), ShareLayout::SizeInvariant, false});
  cases.push_back(
      {"4 of 4, same size", std::make_unique<NausN>(4), ShareLayout::SizeInvariant, false});
  cases.push_back({"2 of 3", std::make_unique<KausN>(2, 3), ShareLayout::Expanded, false});
  cases.push_back({"3 of 4", std::make_unique<KausN>(3, 4), ShareLayout::Expanded, true});
  cases.push_back(
      {"best 2 of 4", std::make_unique<OptimalThreshold>(2, 4), ShareLayout::Expanded, false});
  // Small best-contrast bases: a design, and a basis the search found.
  cases.push_back(
      {"best 2 of 7", std::make_unique<OptimalThreshold>(2, 7), ShareLayout::Expanded, false});
  cases.push_back(
      {"best 3 of 6", std::make_unique<OptimalThreshold>(3, 6), ShareLayout::Expanded, false});
  cases.push_back({"best 2 of 6, square blocks", std::make_unique<OptimalThreshold>(2, 6),
                   ShareLayout::Square, false});
  cases.push_back({"gas", std::make_unique<GasVCS>(structure), ShareLayout::Expanded, false});
  // Square blocks: no padding to allow for; k of k even with some rows.
  cases.push_back(
      {"2 of 3, square blocks", std::make_unique<KausN>(2, 3), ShareLayout::Square, false});
  cases.push_back(
      {"gas, square blocks", std::make_unique<GasVCS>(structure), ShareLayout::Square, false});
  cases.push_back({"4 of 4, square blocks of 3 of 8", std::make_unique<NausN>(4),
                   ShareLayout::Square, false, 3});
  for (Case& c : cases) {
    // Set on every case, 0 included, before the shares are written.
    c.scheme->setBlockCells(c.blockCells);
    const QStringList files = share(*c.scheme, c.layout, c.square);
    // The number of shares decides how many groups exist: 2^n - 1 non-empty subsets.
    const int n = static_cast<int>(files.size());
    int qualified = 0;
    // The bits of group pick the members. For example, with n = 3, group 5 is binary 101 and picks
    // files[0] and files[2]. Each non-empty subset is tried once.
    for (int group = 1; group < (1 << n); ++group) {
      QStringList members;
      for (int i = 0; i < n; ++i)
        if ((group >> i) & 1) members << files[i];
      // These PNG shares carry their description, so every stack must be described, whether or not
      // it is qualified.
      const StackCheckResult check = checkStack(members);
      ASSERT_TRUE(check.described) << c.name;
      const RecoveryResult recovered = recoverSecret(members);
      // An unqualified group must yield no picture and a reason naming it not qualified.
      if (!check.qualified) {
        EXPECT_TRUE(recovered.picture.isNull()) << c.name << " group " << group;
        EXPECT_TRUE(recovered.outcome.reason.contains("not qualified"))
            << recovered.outcome.reason.toStdString();
        continue;
      }
      ++qualified;
      ASSERT_FALSE(recovered.picture.isNull())
          << c.name << ": " << recovered.outcome.reason.toStdString();
      // Exact recovery is required in every case here, unlike the layouts in the smoothing test.
      EXPECT_TRUE(recovered.exact);
      EXPECT_TRUE(equalsSecret(recovered.picture)) << c.name << " group " << group;
    }
    // Guards against a case in which no group was qualified, so recovery was never exercised.
    EXPECT_GT(qualified, 0) << c.name;
  }
}

TEST_F(RecoveryTest, SummariesSayWhatTheStackIs) {
  KausN twoOfThree(2, 3);
  const QStringList a = share(twoOfThree, ShareLayout::Expanded, false);
  // Shares are written in participant order: a[0] is participant 1 and a[2] is participant 3.
  EXPECT_EQ(checkStack({a[0], a[2]}).summary,
            "participants 1 and 3 of a 2-out-of-3 set: qualified");
  // Named in ascending order whatever order the shares were given in.
  EXPECT_EQ(checkStack({a[2], a[1], a[0]}).summary,
            "participants 1, 2 and 3 of a 2-out-of-3 set: qualified");
  NausN three(3);
  const QStringList b = share(three, ShareLayout::Expanded, false);
  // For an n-of-n set the summary says all are needed, instead of giving a threshold.
  EXPECT_EQ(checkStack({b[0], b[1]}).summary,
            "participants 1 and 2 of a set of 3, all 3 needed: not qualified");
  AccessStructure structure;
  structure.addQualifiedSet({1, 2});
  structure.addQualifiedSet({2, 3});
  GasVCS gas(structure);
  const QStringList c = share(gas, ShareLayout::Expanded, false);
  // Qualified sets are listed with commas inside a set and semicolons between sets; {1,3} is not
  // among them.
  EXPECT_EQ(checkStack({c[0], c[2]}).summary,
            "participants 1 and 3 of a set of 3 with qualified sets 1,2;2,3: not qualified");
}

TEST_F(RecoveryTest, MixedSetsRepeatsAndUndescribedSharesAreRefused) {
  KausN scheme(2, 3);
  // Two calls on one scheme write two independent sets into separate folders.
  const QStringList first = share(scheme, ShareLayout::Expanded, false);
  const QStringList second = share(scheme, ShareLayout::Expanded, false);
  // One-bit BMP shares carry no description, unlike the PNG shares.
  const QStringList plain = share(scheme, ShareLayout::Expanded, false, ShareFormat::Bmp1);
  const RecoveryResult mixed = recoverSecret({first[0], second[1]});
  EXPECT_TRUE(mixed.outcome.reason.contains("different sets"))
      << mixed.outcome.reason.toStdString();
  // The same file given twice is named by its participant number, and file index 1 is participant
  // 2.
  const RecoveryResult repeated = recoverSecret({first[1], first[1]});
  EXPECT_TRUE(repeated.outcome.reason.contains("both participant 2's share"))
      << repeated.outcome.reason.toStdString();
  // Without a description there is nothing to check, so the stack is undescribed rather than
  // unqualified.
  EXPECT_FALSE(checkStack({plain[0], plain[1]}).described);
  const RecoveryResult undescribed = recoverSecret({plain[0], plain[1]});
  EXPECT_TRUE(undescribed.outcome.reason.contains("describe themselves"))
      << undescribed.outcome.reason.toStdString();
}

// Shares the size of the secret, and square blocks of some of the rows,
// are dark only on average: smoothed, never called exact.
TEST_F(RecoveryTest, SharesDarkOnlyOnAverageAreSmoothedNotRecovered) {
  // Dark only on average: on the fixture's 13 x 9 secret the smoothed
  // difference between black and white is within the shares' noise (one
  // run in five failed); on 60 x 40 it is several times the noise.
  useSecret(60, 40, 7);
  // Block size 0 uses the size-invariant layout; 2 uses square blocks. Both are kinds of share
  // that are dark only on average.
  for (const std::uint32_t blockCells : {0u, 2u}) {
    KausN scheme(2, 3);
    scheme.setBlockCells(blockCells);
    const QStringList files =
        share(scheme, blockCells == 0 ? ShareLayout::SizeInvariant : ShareLayout::Square, false);
    // Two of the three shares form a qualified pair, so the refusal comes from the layout and not
    // from the group.
    const RecoveryResult refused = recoverSecret({files[0], files[1]});
    EXPECT_TRUE(refused.picture.isNull());
    EXPECT_TRUE(refused.outcome.reason.contains("cannot be recovered exactly"))
        << refused.outcome.reason.toStdString();
    // Each says which shares it means: square blocks are not the size of
    // the secret.
    EXPECT_TRUE(refused.outcome.reason.startsWith(
        blockCells == 0 ? "shares the size of the secret" : "shares in square blocks of 2 cells"))
        << refused.outcome.reason.toStdString();
    // Smoothing is offered as data: the window has no such control, so the
    // sentence must not name the command line's.
    EXPECT_TRUE(refused.outcome.suggestion.smooth);
    EXPECT_FALSE(refused.outcome.reason.contains("--")) << refused.outcome.reason.toStdString();
    // The plan reaches the same refusal before any job runs and offers smoothing in the same way.
    RecoverRequest request;
    request.shares = {files[0], files[1]};
    request.output = dir.filePath("recovered.png");
    const FileJobResult planned = planRecoverJob(request);
    EXPECT_EQ(planned.outcome.kind, Outcome::Kind::Refused);
    EXPECT_TRUE(planned.outcome.suggestion.smooth);
    // Asking for smoothing turns the refused plan into one that goes ahead, and marks it as not
    // exact.
    request.smooth = 3;
    const FileJobResult smoothPlan = planRecoverJob(request);
    EXPECT_DONE(smoothPlan.outcome);
    EXPECT_FALSE(smoothPlan.exact);
    // The second argument is the smoothing that the plan was given above.
    const RecoveryResult smoothed = recoverSecret({files[0], files[1]}, 3);
    ASSERT_FALSE(smoothed.picture.isNull());
    EXPECT_FALSE(smoothed.exact);
    // A smoothed result is grey at the secret's size, not one bit at the shares' size.
    EXPECT_EQ(smoothed.picture.size(), secretPicture.size());
    EXPECT_EQ(smoothed.picture.format(), QImage::Format_Grayscale8);
    // Black secret pixels come out darker on average.
    double black = 0, white = 0, blacks = 0, whites = 0;
    for (int y = 0; y < secretPicture.height(); ++y)
      for (int x = 0; x < secretPicture.width(); ++x) {
        // Lightness runs from 0 (black) to 1 (white), so a darker average means a smaller number.
        const double grey = smoothed.picture.pixelColor(x, y).lightnessF();
        if (qRed(secretPicture.pixel(x, y)) == 0) {
          black += grey;
          ++blacks;
        } else {
          white += grey;
          ++whites;
        }
      }
    // Only the averages are compared. Single pixels may land either way because of the shares'
    // noise.
    EXPECT_LT(black / blacks, white / whites) << blockCells;
  }
}

// Rewrites a PNG share with one of its text chunks changed.
void rewrite(const QString& file, const QString& key, const QString& value) {
  QImageReader reader(file);
  QMap<QString, QString> text;
  // Every existing text chunk is copied first, because the writer keeps only the texts set on it;
  // only the chosen key then changes.
  for (const QString& k : reader.textKeys()) text.insert(k, reader.text(k));
  // The pixels are read before the file is reopened for writing below.
  const QImage picture = reader.read();
  text[key] = value;
  // The share is overwritten in place, always as PNG.
  QImageWriter writer(file, "png");
  for (auto it = text.begin(); it != text.end(); ++it) writer.setText(it.key(), it.value());
  ASSERT_TRUE(writer.write(picture));
}

TEST_F(RecoveryTest, DamagedDescriptionsAreRefusedWithAReason) {
  struct Case {
    const char* key;
    const char* value;
    const char* says;
  };
  // Each damaged key and value is paired with a fragment that the refusal's reason must contain.
  const Case cases[] = {
      {"tessellon.block", "3x3", "does not divide"},
      {"tessellon.block", "1x1", "smaller than the scheme"},
      {"tessellon.block", "two by two", "tessellon.block"},
      {"tessellon.k", "7", "tessellon.k"},
      {"tessellon.participant", "0", "tessellon.participant"},
      {"tessellon.scheme", "abc", "tessellon.scheme"},
      {"tessellon.set", "not hex", "tessellon.set"},
  };
  for (const Case& c : cases) {
    KausN scheme(2, 3);
    const QStringList files = share(scheme, ShareLayout::Expanded, false);
    // Every share of the set is damaged alike, so the shares still agree with one another.
    for (const QString& f : files) rewrite(f, c.key, c.value);
    const RecoveryResult recovered = recoverSecret({files[0], files[1]});
    EXPECT_TRUE(recovered.picture.isNull()) << c.key << "=" << c.value;
    EXPECT_TRUE(recovered.outcome.reason.contains(c.says))
        << c.key << "=" << c.value << ": " << recovered.outcome.reason.toStdString();
  }
}

// The same damage stops a stack and a print too, from the headers.
TEST_F(RecoveryTest, ABlockThatDoesNotDivideTheSharesStopsStackAndPrint) {
  KausN scheme(2, 3);
  const QStringList files = share(scheme, ShareLayout::Expanded, false);
  // A 3 x 3 block here is the same damage the previous test refuses as not dividing the shares.
  for (const QString& f : files) rewrite(f, "tessellon.block", "3x3");
  StackRequest stack;
  stack.shares = {files[0], files[1]};
  stack.output = dir.filePath("stack.bmp");
  PrintRequest print;
  print.shares = stack.shares;
  print.output = dir.filePath("shares.pdf");
  // Both plans are judged from the headers alone, before any pixels are read.
  for (const Outcome& planned : {planStackJob(stack).outcome, planPrintJob(print).outcome}) {
    EXPECT_EQ(planned.kind, Outcome::Kind::Refused);
    EXPECT_TRUE(planned.reason.contains("does not divide")) << planned.reason.toStdString();
  }
}

TEST_F(RecoveryTest, ARecoveryOverTheMemoryBudgetIsRefusedFromTheHeaders) {
  KausN scheme(2, 3);
  const QStringList files = share(scheme, ShareLayout::Expanded, false);
  // Same shares and group as usual, but with a limit of 1000 as the fourth argument, so the size
  // found in the headers exceeds it.
  const RecoveryResult refused = recoverSecret({files[0], files[1]}, 0, nullptr, 1000);
  EXPECT_TRUE(refused.picture.isNull());
  EXPECT_TRUE(refused.outcome.reason.contains("would need"))
      << refused.outcome.reason.toStdString();
  EXPECT_TRUE(refused.outcome.reason.contains("the limit is"))
      << refused.outcome.reason.toStdString();
  // With default arguments the same pair recovers, so the refusal above came from the limit alone.
  EXPECT_FALSE(recoverSecret({files[0], files[1]}).picture.isNull());
}

TEST_F(RecoveryTest, SavedRecoveryIsOneBit) {
  NausN scheme(2);
  const QStringList files = share(scheme, ShareLayout::Expanded, false);
  const RecoveryResult recovered = recoverSecret(files);
  ASSERT_TRUE(recovered.exact);
  // An upper-case extension must still pick the format and give a one-bit file.
  for (const char* name : {"out.png", "out.BMP"}) {
    const Outcome written = saveRecovered(recovered.picture, dir.filePath(name));
    ASSERT_DONE(written);
    const QImage saved(dir.filePath(name));
    EXPECT_EQ(saved.depth(), 1) << name;
    // Converting with white at index 0 and black at index 1 makes equalsSecret's test valid
    // whatever palette order the saved file used.
    EXPECT_TRUE(equalsSecret(
        saved.convertToFormat(QImage::Format_Mono, {qRgb(255, 255, 255), qRgb(0, 0, 0)})))
        << name;
  }
}

// The stack and recover jobs as a table: each refuses its own input and an
// existing file it was not allowed to replace, stops on its token, and in
// all those cases leaves every file as it was; allowed, it writes.
TEST_F(RecoveryTest, FileJobsGuardTheirOutputAndStopOnTheirToken) {
  NausN scheme(2);
  const QStringList shares = share(scheme, ShareLayout::Expanded, false);
  ASSERT_EQ(shares.size(), 2);
  // A file that is not a picture, whose contents show whether anything overwrote it.
  const QString existing = dir.filePath("existing.png");
  {
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
  }
  // Snapshots the names and content hashes of the files directly in the temporary folder. Shares
  // live in a subfolder and are not listed, so any change here comes from a job.
  const auto contents = [&] {
    QStringList all;
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files, QDir::Name)) {
      QFile file(dir.filePath(name));
      if (file.open(QIODevice::ReadOnly))
        all << name + ":" + QString::number(qHash(file.readAll()));
    }
    return all;
  };
  using Job = std::function<FileJobResult(const QString&, Replace, const CancelToken*)>;
  const Job stack = [&](const QString& output, Replace replace, const CancelToken* token) {
    StackRequest request;
    request.shares = shares;
    request.output = output;
    request.replace = replace;
    JobControl control;
    control.token = token;
    return runStackJob(request, control);
  };
  const Job recover = [&](const QString& output, Replace replace, const CancelToken* token) {
    RecoverRequest request;
    request.shares = shares;
    request.output = output;
    request.replace = replace;
    JobControl control;
    control.token = token;
    return runRecoverJob(request, control);
  };
  CancelToken stopped;
  // Cancelled before use, so a job given it must stop without writing.
  stopped.cancel();
  // The stack has the shares' size, the recovered secret the secret's.
  const std::tuple<const char*, Job, QSize> jobs[] = {{"stack", stack, QSize(26, 9)},
                                                      {"recover", recover, QSize(13, 9)}};
  for (const auto& [name, job, written] : jobs) {
    const QStringList before = contents();
    // Writing over an input is refused even when replacing is allowed.
    FileJobResult r = job(shares.first(), Replace::Allowed, nullptr);
    EXPECT_EQ(r.outcome.kind, Outcome::Kind::Refused) << name;
    EXPECT_TRUE(r.outcome.reason.contains("one of the pictures this job reads"))
        << name << ": " << r.outcome.reason.toStdString();
    // With replacing forbidden, an existing target is refused and flagged, so a caller can ask
    // whether to replace it.
    r = job(existing, Replace::Never, nullptr);
    EXPECT_EQ(r.outcome.kind, Outcome::Kind::Refused) << name;
    EXPECT_TRUE(r.outcome.outputExists) << name;
    r = job(dir.filePath("new.png"), Replace::Never, &stopped);
    EXPECT_EQ(r.outcome.kind, Outcome::Kind::Cancelled) << name;
    // None of the three refusals changed a byte of any file.
    EXPECT_EQ(contents(), before) << name;
    // Once allowed, the job replaces the non-picture with a picture of the expected size.
    r = job(existing, Replace::Allowed, nullptr);
    EXPECT_TRUE(r.outcome.ok()) << name << ": " << r.outcome.reason.toStdString();
    EXPECT_EQ(QImageReader(existing).size(), written) << name;
    // The placeholder is rewritten so that the next job in the table starts from the same files.
    QFile::remove(existing);
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
  }
  // The preview of a secret: never over the secret, stopped by its token,
  // else the secret as shared, one bit a pixel.
  PreviewRequest preview;
  preview.secret = secretFile;
  preview.output = secretFile;
  preview.replace = Replace::Allowed;
  // A preview that would write over its own secret is refused, even with replacing allowed.
  EXPECT_EQ(runPreviewJob(preview).kind, Outcome::Kind::Refused);
  preview.output = dir.filePath("preview.png");
  JobControl stopping;
  stopping.token = &stopped;
  EXPECT_EQ(runPreviewJob(preview, stopping).kind, Outcome::Kind::Cancelled);
  // The cancelled preview left no file behind.
  EXPECT_FALSE(QFile::exists(preview.output));
  const Outcome written = runPreviewJob(preview);
  ASSERT_DONE(written);
  QImage read(preview.output);
  EXPECT_EQ(read.depth(), 1);
  // The preview is the converted secret, one bit a pixel, compared through the same palette order
  // as the saved recovery.
  EXPECT_TRUE(equalsSecret(
      read.convertToFormat(QImage::Format_Mono, QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)})));
}

// Every job's plan judges from headers and descriptions alone: pictures
// whose headers claim more than memory allows (sparse files, nothing on
// disk) are refused at once, and a plan that passes has written nothing.
TEST_F(RecoveryTest, PlansJudgeFromHeadersAndWriteNothing) {
  // Writes a file whose header claims a large picture, while writing only the header itself.
  const auto claimingHuge = [&](const QString& name) {
    // A 24-bit BMP of 8000 x 8000 pixels, all of them holes.
    QByteArray header(54, '\0');
    // Writes value least significant byte first, as BMP header fields are stored.
    const auto put = [&](int at, std::uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<char>(value >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    const std::uint32_t side = 8000;
    // 54 + 3 x 8000 x 8000 = 192,000,054 bytes, which still fits in 32 bits.
    const std::uint32_t bytes = 54 + 3 * side * side;
    put(2, bytes, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, side, 4);
    put(22, side, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header);
    // Extending the file to the claimed length adds no pixel data, so decoding these pixels is
    // never needed to judge them.
    EXPECT_TRUE(file.resize(bytes));
    return file.fileName();
  };
  const QStringList huge = {claimingHuge("a.bmp"), claimingHuge("b.bmp")};
  StackRequest stack;
  stack.output = dir.filePath("stack.bmp");
  RecoverRequest recover;
  recover.output = dir.filePath("recovered.png");
  PrintRequest print;
  print.output = dir.filePath("shares.pdf");
  PreviewRequest preview;
  preview.output = dir.filePath("preview.png");
  stack.shares = recover.shares = print.shares = huge;
  preview.secret = huge.first();
  // Under the planes of two shares (a bit a cell) and the rows the stack
  // keeps besides.
  stack.memoryBudget = recover.memoryBudget = print.memoryBudget = preview.memoryBudget =
      std::int64_t{64} << 20;
  // The budget set above is 64 << 20 = 67,108,864 bytes, and every plan must refuse from the
  // claimed sizes alone.
  const std::pair<const char*, Outcome> tooLarge[] = {{"stack", planStackJob(stack).outcome},
                                                      {"recover", planRecoverJob(recover).outcome},
                                                      {"print", planPrintJob(print).outcome},
                                                      {"preview", planPreviewJob(preview)}};
  for (const auto& [job, outcome] : tooLarge) {
    EXPECT_EQ(outcome.kind, Outcome::Kind::Refused) << job;
    EXPECT_TRUE(outcome.reason.contains("memory")) << job << ": " << outcome.reason.toStdString();
  }
  // The large files are removed so that the second half starts from the shares and placeholder
  // files only.
  for (const QString& file : huge) QFile::remove(file);
  // Restored so that the real shares below are judged under the usual limit.
  stack.memoryBudget = recover.memoryBudget = print.memoryBudget = preview.memoryBudget =
      limits::kDefaultMemoryBudget;

  NausN scheme(2);
  const QStringList shares = share(scheme, ShareLayout::Expanded, false);
  // A snapshot taken before planning, to prove that the four plans write nothing.
  const QStringList before = QDir(dir.path()).entryList(QDir::Files);
  stack.shares = recover.shares = print.shares = shares;
  stack.zoom = 4;
  preview.secret = secretFile;
  const FileJobResult stackPlan = planStackJob(stack);
  EXPECT_DONE(stackPlan.outcome);
  // The plan reports back the zoom it was given.
  EXPECT_EQ(stackPlan.zoom, 4);
  EXPECT_TRUE(stackPlan.check.qualified);
  const FileJobResult recoverPlan = planRecoverJob(recover);
  EXPECT_DONE(recoverPlan.outcome);
  EXPECT_TRUE(recoverPlan.exact);
  const FileJobResult printPlan = planPrintJob(print);
  EXPECT_DONE(printPlan.outcome);
  EXPECT_TRUE(printPlan.print.fits());
  EXPECT_TRUE(planPreviewJob(preview).ok());
  // Passing plans left the folder exactly as it was.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);

  // The stack is written under the very name the guard ruled on, so a
  // name the format would have to change is refused, not completed.
  stack.output = dir.filePath("stack.jpg");
  // Running the job, unlike the plans above, would write, but the wrong extension is refused
  // first.
  const FileJobResult renamed = runStackJob(stack);
  EXPECT_EQ(renamed.outcome.kind, Outcome::Kind::Refused);
  EXPECT_TRUE(renamed.outcome.reason.contains(".png")) << renamed.outcome.reason.toStdString();
  // The refused run wrote nothing, not even under a changed name.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
}

}  // namespace

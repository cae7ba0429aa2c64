// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sharing/sharejob.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <new>

#include "core/files/picturefile.h"
#include "core/files/planereader.h"
#include "core/files/sharefileset.h"
#include "core/files/sharefolder.h"
#include "core/scheme/schemefactory.h"
#include "core/sharing/covers.h"
#include "core/sharing/sharecanvas.h"
#include "core/sharing/sharepainter.h"
#include "core/sharing/sharewriter.h"

namespace {

Outcome unreadableSecret(const QString& secret, const QString& why) {
  return Outcome::unreadable(
      QStringLiteral("The secret picture \"%1\" could not be read: %2.").arg(secret, why), secret);
}

Outcome shareNotWritten(const QString& file, const QString& why) {
  return Outcome::writeFailed(
      QStringLiteral("The share \"%1\" could not be written: %2.").arg(file, why), file);
}

Outcome pdfNotWritten(const QString& file, const QString& why) {
  return Outcome::writeFailed(
      QStringLiteral("The PDF \"%1\" could not be written: %2.").arg(file, why), file);
}

Outcome noShareWritten() {
  Outcome cancelled = Outcome::cancelled();
  cancelled.reason = QStringLiteral("Cancelled: no share was written.");
  return cancelled;
}

// Rows of `rows` with `padding` all-black rows in front: a block of w x h
// holds m sub-pixels, and the spare ones are black on every share.
std::vector<std::uint64_t> padded(const std::vector<std::uint64_t>& rows, std::uint32_t padding,
                                  std::uint32_t participants) {
  const std::uint64_t everyone =
      participants >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << participants) - 1;
  std::vector<std::uint64_t> result;
  result.reserve(rows.size() + padding);
  result.insert(result.end(), padding, everyone);
  result.insert(result.end(), rows.begin(), rows.end());
  return result;
}

}  // namespace

SharePlan planRequest(const ShareRequest& request, QSize readSize, const CancelToken* token,
                      const std::function<void()>& working) {
  const BasisResult built = buildBasis(request.scheme, request.layout, token, working);
  if (!built.basis) return planWithoutBasis(built.outcome, request, participantsOf(request.scheme));
  return planSharing(*built.basis, request, readSize);
}

Outcome checkShareInputs(const ShareRequest& request, QSize* secretSize) {
  // The size comes from the file's header, so that a request too large is
  // refused before the secret itself is decoded.
  const PictureHeader header = readPictureHeader(request.secretFile);
  if (!header.ok()) return unreadableSecret(request.secretFile, header.outcome.reason);
  if (!request.outputDirectory.isEmpty() && !QFileInfo(request.outputDirectory).isDir()) {
    return Outcome::refused(QStringLiteral("The folder \"%1\" for the shares does not exist.")
                                .arg(request.outputDirectory));
  }
  if (request.conversion.colour && request.format == ShareFormat::Bmp1)
    return Outcome::refused(QStringLiteral(
        "A 1-bit BMP cannot hold colour shares: write them as 24-bit BMP or as PNG."));
  if (request.conversion.colour && !request.covers.isEmpty())
    return Outcome::refused(QStringLiteral(
        "Cover pictures show on black-and-white shares only: share a colour secret without "
        "them."));
  for (const QString& cover : request.covers) {
    const PictureHeader coverHeader = readPictureHeader(cover);
    if (!coverHeader.ok())
      return Outcome::unreadable(QStringLiteral("The cover picture \"%1\" could not be read: %2.")
                                     .arg(cover, coverHeader.outcome.reason),
                                 cover);
  }
  *secretSize = header.size;
  return Outcome::done();
}

namespace {

// The steps of a job, in the order runShareJob() takes them. Each returns
// Done to go on, or the outcome the job ends with.

// The secret decoded whole, the size its header promised.
Outcome readSecret(const QString& secret, QSize readSize, QImage* picture) {
  PictureReadResult read = readPicture(secret);
  if (!read.outcome.ok()) return unreadableSecret(secret, read.outcome.reason);
  *picture = std::move(read.picture);
  if (picture->size() != readSize)
    return unreadableSecret(secret, QStringLiteral("it changed while read"));
  return Outcome::done();
}

// No share may land on a folder or on the secret itself (sharing a file
// called Share1.bmp would otherwise replace the secret with its own share).
Outcome guardShares(const QStringList& targets, const QString& secret,
                    const QMap<int, QString>& covers) {
  const QString secretPath = QFileInfo(secret).canonicalFilePath();
  for (const QString& target : targets) {
    const QFileInfo existing(target);
    if (existing.isDir())
      return shareNotWritten(target, QStringLiteral("a folder of that name is in the way"));
    if (Outcome special = refuseSpecialFile(target); !special.ok()) return special;
    if (!existing.exists()) continue;
    if (existing.canonicalFilePath() == secretPath) {
      return Outcome::refused(
          QStringLiteral("The share \"%1\" would replace the secret picture itself. "
                         "Rename the secret or move it to another folder.")
              .arg(target),
          target);
    }
    for (const QString& cover : covers) {
      if (existing.canonicalFilePath() == QFileInfo(cover).canonicalFilePath())
        return Outcome::refused(
            QStringLiteral("The share \"%1\" would replace the cover picture \"%2\". Rename "
                           "the cover or move it to another folder.")
                .arg(target, cover),
            target);
    }
  }
  return Outcome::done();
}

// A share pixel's printed width and height, the smaller 1.
QSizeF aspectOf(ShareLayout layout, const SharePlan& plan) {
  ShareDescription block;
  block.layout = layout == ShareLayout::Square ? QStringLiteral("square") : QString();
  block.blockWidth = static_cast<int>(plan.blockWidth);
  block.blockHeight = static_cast<int>(plan.blockHeight);
  return block.pixelAspect();
}

// The PDF's guard and its page plan, before any work; the dot size it
// will use goes into *options, the plan into *printed.
Outcome planPdf(const ShareRequest& request, const SharePlan& plan, const QStringList& targets,
                PrintOptions* options, PrintPlan* printed) {
  const GuardResult guard =
      guardOutput(request.pdfFile, QStringList{request.secretFile} + request.covers.values(),
                  request.pdfReplace, targets);
  if (!guard.outcome.ok()) {
    if (guard.outcome.kind == Outcome::Kind::WriteFailed) return guard.outcome;
    Outcome refused = Outcome::refused(guard.outcome.reason, request.pdfFile);
    refused.outputExists = guard.existing;
    return refused;
  }
  const PrintPlan print =
      planPrint(QSize(static_cast<int>(plan.shareWidth), static_cast<int>(plan.shareHeight)),
                *options, aspectOf(request.layout, plan));
  if (!print.fits()) {
    Outcome refused = print.outcome;
    refused.file = request.pdfFile;
    if (print.largestDotMm <= 0 && print.largestShare.isValid() && plan.blockWidth > 0 &&
        plan.blockHeight > 0) {
      // Too large for legible dots at any size: a smaller secret fits.
      const QSize secret =
          fittedSize(plan.secretSize, QSize(print.largestShare.width() / plan.blockWidth,
                                            print.largestShare.height() / plan.blockHeight));
      if (!secret.isEmpty()) {
        refused.suggestion.size = secret;
        refused.reason += QStringLiteral(" At most %1 x %2 secret pixels fit.")
                              .arg(secret.width())
                              .arg(secret.height());
      }
    }
    return refused;
  }
  options->dotMm = print.dotMm;
  *printed = print;
  return Outcome::done();
}

// Everything is written before the old shares go, so the whole set must
// fit beside whatever is there now. The PDF holds every share as 1-bit
// data, at most as large as the raw bits; it counts when it goes to the
// same disk.
Outcome checkSpace(const ShareFolder& folder, const SharePlan& plan, const ShareRequest& request) {
  double needed = static_cast<double>(plan.shareFileBytes) * plan.participants;
  if (!request.pdfFile.isEmpty() && folder.sameDisk(request.pdfFile))
    needed += static_cast<double>(plan.shareWidth) * static_cast<double>(plan.shareHeight) / 8.0 *
              plan.participants;
  return folder.checkFreeSpace(needed);
}

// A secret of one colour gives shares that hide nothing (no black) or
// stacks that show nothing (no white): refused, not written as success.
// A colour secret (one SecretBits an ink) is refused only when no ink is
// laid anywhere, or every ink everywhere: an ink that is uniform across
// the picture is shared like the others and simply shows nothing.
Outcome checkBothColours(const std::vector<SecretBits>& secrets, const QString& name) {
  std::ptrdiff_t blacks = 0;
  std::ptrdiff_t cells = 0;
  for (const SecretBits& secret : secrets) {
    blacks += std::count(secret.black.begin(), secret.black.end(), 1);
    cells += static_cast<std::ptrdiff_t>(secret.black.size());
  }
  if (blacks != 0 && blacks != cells) return Outcome::done();
  const bool colour = secrets.size() > 1;
  const QString why =
      blacks == 0
          ? (colour ? QStringLiteral("The secret picture \"%1\" has no ink as converted, so "
                                     "the shares would hide nothing.")
                    : QStringLiteral("The secret picture \"%1\" has no black pixel as "
                                     "converted, so the shares would hide nothing."))
          : (colour ? QStringLiteral("The secret picture \"%1\" is black all over as "
                                     "converted, so every stack would be black and show "
                                     "nothing.")
                    : QStringLiteral("The secret picture \"%1\" has no white pixel as "
                                     "converted, so every stack would be black and show "
                                     "nothing."));
  Outcome refused = Outcome::refused(why.arg(name), name);
  refused.suggestion.convert = true;
  return refused;
}

// Every share painted (an empty vector when stopped): size-invariant
// shares take one row of the reduced basis per pixel (padding rows would
// only darken every pixel); expanded ones the padded basis, padded here on
// a copy; square ones the reduced basis, all of it or some rows per block.
std::vector<ShareCanvas> paint(const Basis& basis, const ShareRequest& request,
                               const SharePlan& plan, const SecretBits& secret,
                               const std::vector<std::uint32_t>& covered,
                               const std::vector<std::uint64_t>& coverMasks,
                               const std::function<bool(std::int64_t)>& painted,
                               RandomSource* random) {
  const std::uint32_t participants = basis.participants;
  if (request.layout == ShareLayout::SizeInvariant) {
    InvariantJob job;
    job.participants = participants;
    job.secret = &secret;
    job.substituted = random;
    job.progress = painted;
    if (basis.direct()) {
      job.direct = basis.directRow;
    } else {
      job.white = &basis.white;
      job.black = &basis.black;
    }
    return paintSizeInvariant(job);
  }
  PaintJob job;
  std::vector<std::uint64_t> white;
  std::vector<std::uint64_t> black;
  std::vector<std::uint32_t> coverRowsOf;  // a participant per cover row
  if (request.layout == ShareLayout::Square && covered.empty()) {
    // No padding: the block takes the rows themselves, all or some.
    job.white = &basis.white;
    job.black = &basis.black;
  } else {
    // The basis as many times as the covers' shape says, then its rows
    // per cover (the painter fills them per pixel), padding in front.
    const CoverRows shape = coverShape(request, basis);
    for (std::uint32_t copy = 0; copy < (covered.empty() ? 1 : shape.copies); ++copy) {
      white.insert(white.end(), basis.white.begin(), basis.white.end());
      black.insert(black.end(), basis.black.begin(), basis.black.end());
    }
    for (std::uint32_t participant : covered)
      coverRowsOf.insert(coverRowsOf.end(), shape.rows, participant);
    white.resize(white.size() + coverRowsOf.size(), 0);
    black.resize(black.size() + coverRowsOf.size(), 0);
    const std::uint32_t rows = static_cast<std::uint32_t>(white.size());
    const std::uint32_t cells = plan.blockWidth * plan.blockHeight;
    const std::uint32_t padding =
        request.layout == ShareLayout::Square || cells < rows ? 0 : cells - rows;
    white = padded(white, padding, participants);
    black = padded(black, padding, participants);
    job.white = &white;
    job.black = &black;
  }
  job.covered = coverRowsOf;
  job.coverMask = &coverMasks;
  job.participants = participants;
  job.blockWidth = plan.blockWidth;
  job.blockHeight = plan.blockHeight;
  job.secret = &secret;
  job.substituted = random;
  job.progress = painted;
  return paintShares(job);
}

// What tells one request's shares from another's: the secret file (its
// name and identity on disk, never its content) and everything that
// shapes the shares.
QByteArray requestFingerprint(const ShareRequest& request) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  struct stat status {};
  ::stat(QFile::encodeName(request.secretFile).constData(), &status);
  QStringList covers;
  for (auto it = request.covers.begin(); it != request.covers.end(); ++it)
    covers << QStringLiteral("%1=%2").arg(it.key()).arg(QFileInfo(it.value()).absoluteFilePath());
  const QString fields = QStringList{QFileInfo(request.secretFile).absoluteFilePath(),
                                     QString::number(static_cast<qulonglong>(status.st_dev)),
                                     QString::number(static_cast<qulonglong>(status.st_ino)),
                                     QString::number(static_cast<int>(request.scheme.kind)),
                                     QString::number(request.scheme.k),
                                     QString::number(request.scheme.n),
                                     request.scheme.sets,
                                     QString::number(request.scheme.optimal),
                                     QString::number(static_cast<int>(request.format)),
                                     QString::number(static_cast<int>(request.layout)),
                                     QString::number(request.forceSquare),
                                     QString::number(request.blockCells),
                                     covers.join(QLatin1Char(','))}
                             .join(QLatin1Char('\n'));
  hash.addData(fields.toUtf8());
  return hash.result();
}

// Shares of another set under the names this request writes are kept
// unless the request says they may go.
Outcome checkOtherSets(const ShareRequest& request, const ShareFolder& folder,
                       const QStringList& targets, const QByteArray& fingerprint) {
  if (request.replaceOtherShares == Replace::Allowed) return Outcome::done();
  const QStringList others = folder.otherSetFiles(targets, fingerprint);
  if (others.isEmpty()) return Outcome::done();
  QStringList names;
  for (const QString& other : others) names << QFileInfo(other).fileName();
  const bool one = names.size() == 1;
  Outcome refused = Outcome::refused(
      QStringLiteral("%1 %2 in %3 %4 another set (another secret or request), or %5 not written "
                     "by this program; nothing was replaced")
          .arg(one ? QStringLiteral("The file") : QStringLiteral("The files"),
               names.join(QStringLiteral(", ")), folder.absolutePath(),
               one ? QStringLiteral("holds a share of") : QStringLiteral("hold the shares of"),
               one ? QStringLiteral("it was") : QStringLiteral("they were")),
      others.first());
  refused.suggestion.otherShares = static_cast<int>(names.size());
  return refused;
}

// What every share of the set says of itself; the participant is filled
// in per share.
ShareDescription describeShares(const Basis& basis, const ShareRequest& request, const SharePlan& p,
                                const std::vector<std::uint32_t>& covered,
                                const PrintOptions* pdf) {
  ShareDescription description = ShareDescription::of(basis.scheme);
  if (request.layout == ShareLayout::SizeInvariant)
    description.layout = QStringLiteral("size-invariant");
  if (request.layout == ShareLayout::Square) description.layout = QStringLiteral("square");
  description.blockWidth = static_cast<int>(p.blockWidth);
  description.blockHeight = static_cast<int>(p.blockHeight);
  description.setId = ShareDescription::newSetId();
  for (std::uint32_t participant : covered)
    description.covered << static_cast<int>(participant + 1);
  std::sort(description.covered.begin(), description.covered.end());
  description.coverCopies = static_cast<int>(p.coverCopies);
  description.coverRows = static_cast<int>(p.coverRows);
  if (pdf) description.dotMm = pdf->dotMm;
  if (request.conversion.colour) description.inks = QStringLiteral("cmy");
  return description;
}

// Writes each painted share to its staged file, freeing it once written.
// `done` counts the cells of the progress already made.
Outcome writeStagedShares(std::vector<std::vector<ShareCanvas>>& inks, const QStringList& targets,
                          const ShareRequest& request, const SharePlan& p,
                          ShareDescription description, ShareFileSet& files,
                          const JobControl& control, std::int64_t done, std::int64_t total) {
  const std::int64_t sharePixels = p.shareWidth * p.shareHeight;
  for (qsizetype i = 0; i < targets.size(); ++i) {
    const QString& target = targets[i];
    const int index = static_cast<int>(i);
    if (Outcome staged = files.stage(index); !staged.ok())
      return shareNotWritten(target, staged.reason);
    description.participant = index + 1;
    const auto rowsWritten = [&](std::int64_t rows) {
      if (control.progress) control.progress(done + rows * p.shareWidth, total);
      return !control.stopped();
    };
    const auto at = static_cast<std::size_t>(i);
    const Outcome written =
        inks.size() == 1
            ? writeShareFile(inks[0][at], request.format, description, *files.device(index),
                             rowsWritten)
            : writeInkShareFile({&inks[0][at], &inks[1][at], &inks[2][at]}, request.format,
                                description, *files.device(index), rowsWritten);
    if (!written.ok()) {
      if (written.kind == Outcome::Kind::Cancelled) return noShareWritten();
      return shareNotWritten(target, written.reason);
    }
    if (Outcome finished = files.finish(index); !finished.ok())
      return shareNotWritten(target, finished.reason);
    for (std::vector<ShareCanvas>& shares : inks) shares[at] = ShareCanvas(0, 0, 0, 0);
    done += sharePixels;
    if (control.progress) control.progress(done, total);
    if (control.stopped()) return noShareWritten();
  }
  return Outcome::done();
}

// The PDF is made from the staged shares, and placed with them: it is the
// set's last file.
Outcome writeStagedPdf(const QStringList& targets, const ShareRequest& request,
                       const PrintOptions& pdfOptions, ShareFileSet& files,
                       const JobControl& control) {
  QStringList staged;
  for (qsizetype i = 0; i < targets.size(); ++i) staged << files.stagedName(static_cast<int>(i));
  const int last = static_cast<int>(targets.size());
  if (Outcome made = files.stage(last); !made.ok())
    return pdfNotWritten(request.pdfFile, made.reason);
  const auto stillGoing = [&] { return !control.stopped(); };
  if (const Outcome rendered = renderSharePdf(openForReading(staged), targets, pdfOptions,
                                              *files.device(last), stillGoing);
      !rendered.ok()) {
    if (rendered.kind == Outcome::Kind::Cancelled) return noShareWritten();
    return pdfNotWritten(request.pdfFile, rendered.reason);
  }
  if (Outcome finished = files.finish(last); !finished.ok())
    return pdfNotWritten(request.pdfFile, finished.reason);
  return Outcome::done();
}

}  // namespace

namespace {

// What one sharing job carries from phase to phase.
struct ShareJobState {
  ShareJobState(const Basis& b, const ShareRequest& r, const JobControl& c)
      : basis(b),
        request(r),
        control(c),
        folder(r.secretFile, r.outputDirectory),
        // Copied, not made: a PrintOptions of its own would read the date,
        // and with it the time zone, on every job's thread.
        pdfOptions(r.pdfOptions) {}

  const Basis& basis;
  const ShareRequest& request;
  const JobControl& control;
  ShareFolder folder;
  SharePlan plan;
  QImage secretImage;
  QStringList targets;
  PrintOptions pdfOptions;
  QByteArray fingerprint;
  std::vector<SecretBits> secrets;  // one, or one an ink
  std::vector<std::uint64_t> coverMasks;
  std::vector<std::uint32_t> covered;
  std::vector<std::vector<ShareCanvas>> shares;  // an ink's shares each
  QStringList folderNotes;                       // what the file set found

  bool withPdf() const { return !request.pdfFile.isEmpty(); }
};

// The checks that need no folder: inputs, plan, the secret read.
Outcome checkAndRead(ShareJobState& job) {
  QSize readSize;
  if (Outcome inputs = checkShareInputs(job.request, &readSize); !inputs.ok()) return inputs;
  if (job.control.stopped()) return noShareWritten();
  job.plan = planSharing(job.basis, job.request, readSize);
  if (!job.plan.withinBudget()) return job.plan.outcome;
  if (job.control.planned) job.control.planned(job.plan);
  return readSecret(job.request.secretFile, readSize, &job.secretImage);
}

// The folder's checks, its lock (one request at a time per folder: two
// sets written together would mix), the PDF's plan and the disk space.
Outcome lockFolder(ShareJobState& job, ShareJobResult& result) {
  const ShareRequest& request = job.request;
  job.targets = job.folder.shareNames(job.basis.participants, request.format);
  if (Outcome guarded = guardShares(job.targets, request.secretFile, request.covers); !guarded.ok())
    return guarded;
  if (Outcome locked = job.folder.lock(job.targets.first()); !locked.ok()) return locked;
  if (job.withPdf()) {
    if (Outcome pdf = planPdf(request, job.plan, job.targets, &job.pdfOptions, &result.pdfPlan);
        !pdf.ok())
      return pdf;
  }
  return checkSpace(job.folder, job.plan, request);
}

// The secret converted (one an ink for colour), the last refusals that
// need no painting, and the covers read.
Outcome convertSecrets(ShareJobState& job, ShareJobResult& result) {
  const ShareRequest& request = job.request;
  result.conversion = resolvedMode(job.secretImage, request.conversion);
  if (request.conversion.colour) {
    for (const QImage& ink : convertInks(job.secretImage, request.conversion))
      job.secrets.emplace_back(ink, &isPureBlack);
  } else {
    job.secrets.emplace_back(convertSecret(job.secretImage, request.conversion), &isPureBlack);
  }
  job.secretImage = QImage();
  if (Outcome colours = checkBothColours(job.secrets, request.secretFile); !colours.ok())
    return colours;
  // Last of the refusals that need no painting: the others say more.
  job.fingerprint = requestFingerprint(request);
  if (Outcome others = checkOtherSets(request, job.folder, job.targets, job.fingerprint);
      !others.ok())
    return others;
  // Of a colour secret: the part of its cells with ink, a third for each
  // ink laid.
  const SecretBits& first = job.secrets.front();
  std::int64_t blacks = 0;
  for (const SecretBits& secret : job.secrets)
    blacks += std::count(secret.black.begin(), secret.black.end(), 1);
  result.blackFraction =
      static_cast<double>(blacks) / static_cast<double>(first.black.size() * job.secrets.size());
  return readCovers(request, QSize(first.width, first.height), &job.coverMasks, &job.covered);
}

// Work units of the whole job: painting each ink, then writing each share
// once.
std::int64_t totalWork(const ShareJobState& job) {
  const std::int64_t sharePixels = job.plan.shareWidth * job.plan.shareHeight;
  return sharePixels * job.basis.participants * (static_cast<std::int64_t>(job.secrets.size()) + 1);
}

// Every ink's shares painted, each with randomness of its own: the source
// is drawn on ink after ink, and the system's key-stream draws are
// independent of each other, so no ink's arrangement says anything of
// another's.
Outcome paintInks(ShareJobState& job) {
  const std::int64_t inkWork = job.plan.shareWidth * job.plan.shareHeight * job.basis.participants;
  const std::int64_t total = totalWork(job);
  std::int64_t paintedBefore = 0;
  const auto painted = [&](std::int64_t count) {
    if (job.control.progress) job.control.progress(paintedBefore + count, total);
    return !job.control.stopped();
  };
  try {
    for (const SecretBits& secret : job.secrets) {
      job.shares.push_back(paint(job.basis, job.request, job.plan, secret, job.covered,
                                 job.coverMasks, painted, job.control.random));
      if (job.shares.back().empty()) return noShareWritten();
      paintedBefore += inkWork;
    }
  } catch (const std::bad_alloc&) {
    // The plan keeps within the budget; the machine may have less free.
    return Outcome::refused(
        QStringLiteral("The shares could not be painted: the %1 they need are not free now.")
            .arg(limits::humanBytes(static_cast<double>(job.plan.memoryBytes))));
  }
  return Outcome::done();
}

// Every file to a temporary, then one commit; the folder's record after.
Outcome writeAndCommit(ShareJobState& job, QStringList* outputs) {
  const ShareRequest& request = job.request;
  const std::int64_t total = totalWork(job);
  const std::int64_t done =
      total - job.plan.shareWidth * job.plan.shareHeight * job.basis.participants;
  *outputs = job.targets;
  if (job.withPdf()) *outputs << request.pdfFile;
  const JobControl& control = job.control;
  ShareFileSet files(*outputs, control.fileSystem ? *control.fileSystem : FileSystem::system());
  const ShareDescription description = describeShares(job.basis, request, job.plan, job.covered,
                                                      job.withPdf() ? &job.pdfOptions : nullptr);
  if (Outcome written = writeStagedShares(job.shares, job.targets, request, job.plan, description,
                                          files, control, done, total);
      !written.ok())
    return written;
  if (job.withPdf()) {
    if (Outcome pdf = writeStagedPdf(job.targets, request, job.pdfOptions, files, control);
        !pdf.ok())
      return pdf;
  }
  // The record first knows both sets: a kill between the commit and the
  // record written after it leaves a set the next request knows as its own.
  QStringList staged;
  for (int i = 0; i < static_cast<int>(job.targets.size()); ++i) staged << files.stagedName(i);
  const std::optional<QByteArray> earlierRecord =
      job.folder.recordStaged(job.targets, staged, job.fingerprint);
  if (Outcome committed = files.commit(); !committed.ok()) {
    job.folder.restoreRecord(earlierRecord);
    return job.withPdf() && committed.file == request.pdfFile
               ? pdfNotWritten(committed.file, committed.reason)
               : shareNotWritten(committed.file, committed.reason);
  }
  job.folder.recordShares(job.targets, job.fingerprint,
                          control.fileSystem ? *control.fileSystem : FileSystem::system());
  job.folderNotes = files.notes();
  return Outcome::done();
}

}  // namespace

ShareJobResult runShareJob(const Basis& basis, const ShareRequest& request,
                           const JobControl& control) {
  ShareJobResult result;
  auto fail = [&](Outcome outcome) {
    result.outcome = std::move(outcome);
    return result;
  };
  auto phase = [&](SharePhase step) {
    if (control.phase) control.phase(step);
  };
  // Checks first, all before any heavy work.
  ShareJobState job(basis, request, control);
  if (Outcome checked = checkAndRead(job); !checked.ok()) return fail(checked);
  if (Outcome locked = lockFolder(job, result); !locked.ok()) return fail(locked);

  phase(SharePhase::Painting);
  if (Outcome converted = convertSecrets(job, result); !converted.ok()) return fail(converted);
  // Asked before the canvases are made: a stop said while the secret was
  // read spares their memory.
  if (control.stopped()) return fail(noShareWritten());
  if (Outcome painted = paintInks(job); !painted.ok()) return fail(painted);

  phase(SharePhase::Writing);
  QStringList outputs;
  if (Outcome written = writeAndCommit(job, &outputs); !written.ok()) return fail(written);
  result.outcome = Outcome::done();
  result.files = outputs;
  result.notes = job.folder.notes() + job.folderNotes;
  return result;
}

QImage previewShare(const Basis& basis, const ShareRequest& request, const QImage& secret,
                    const QMap<int, QImage>& covers, int participant, Outcome* refusal) {
  if (secret.isNull() || participant < 1 || participant > static_cast<int>(basis.participants))
    return {};
  Conversion conversion = request.conversion;
  conversion.maxSize = QSize();
  const SecretBits bits(convertSecret(secret, conversion), &isPureBlack);
  const QSize size(bits.width, bits.height);
  ShareRequest shown = request;
  shown.covers.clear();
  for (auto it = covers.begin(); it != covers.end(); ++it) shown.covers.insert(it.key(), {});
  const SharePlan plan = planSharing(basis, shown, size);
  if (!plan.withinBudget()) return {};
  std::vector<std::uint64_t> masks(static_cast<std::size_t>(size.width()) *
                                   static_cast<std::size_t>(size.height()));
  std::vector<std::uint32_t> covered;
  const Conversion forCovers = coverConversion(request);
  for (auto it = covers.begin(); it != covers.end(); ++it) {
    if (it.value().isNull()) return {};
    const QString name = QFileInfo(request.covers.value(it.key())).fileName();
    if (Outcome folded = foldCover(it.value(), it.key(), name, size, forCovers, &masks);
        !folded.ok()) {
      if (refusal) *refusal = folded;
      return {};
    }
    covered.push_back(static_cast<std::uint32_t>(it.key() - 1));
  }
  std::vector<ShareCanvas> shares;
  try {
    shares = paint(basis, shown, plan, bits, covered, masks, {}, nullptr);
  } catch (const std::bad_alloc&) {
    return {};
  }
  if (shares.empty()) return {};
  const QImage greys = shares[static_cast<std::size_t>(participant - 1)].blockGreys();
  // A block prints blockWidth x blockHeight cells, each stretched by the
  // layout's aspect: the smaller side of that shape is one pixel here.
  const QSizeF aspect = aspectOf(shown.layout, plan);
  const double wide = static_cast<double>(plan.blockWidth) * aspect.width();
  const double high = static_cast<double>(plan.blockHeight) * aspect.height();
  const double unit = std::min(wide, high);
  return greys.scaled(qRound(greys.width() * wide / unit), qRound(greys.height() * high / unit),
                      Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

ShareJobResult runShareRequest(const ShareRequest& request, const JobControl& control) {
  ShareJobResult result;
  QSize readSize;
  result.outcome = checkShareInputs(request, &readSize);
  if (!result.outcome.ok()) return result;
  if (result.outcome = checkScheme(request.scheme); !result.outcome.ok()) return result;
  if (control.phase) control.phase(SharePhase::Building);
  const BasisResult built = buildBasis(request.scheme, request.layout, control.token, [&] {
    if (control.progress) control.progress(0, 0);
  });
  if (!built.basis) {
    result.outcome = built.outcome;
    if (result.outcome.kind == Outcome::Kind::Cancelled) result.outcome = noShareWritten();
    return result;
  }
  return runShareJob(*built.basis, request, control);
}

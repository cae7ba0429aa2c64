// SPDX-License-Identifier: GPL-3.0-or-later
// The original interface's sharing layer: the setters, plan() and
// writeShares() of VCryptScheme fill a ShareRequest and hand it to the
// sharing job. They are defined here, beside the pipeline they forward to,
// so that the scheme classes themselves know nothing above their basis.
#include <QSize>

#include "core/base/canceltoken.h"
#include "core/files/sharedescription.h"
#include "core/scheme/schemefactory.h"
#include "core/scheme/vcryptscheme.h"
#include "core/sharing/sharecanvas.h"
#include "core/sharing/sharejob.h"
#include "core/sharing/shareplan.h"
#include "core/sharing/sharerequest.h"

// The settings start as a default ShareRequest; every setter below writes into it, and request()
// copies it out for each plan or write.
VCryptScheme::VCryptScheme(std::uint32_t n)
    : participants(n), settings(std::make_unique<ShareRequest>()) {}

VCryptScheme::~VCryptScheme() {
  blackBasis.reset();
  whiteBasis.reset();
}

void VCryptScheme::setOutputDirectory(const QString& directory) {
  settings->outputDirectory = directory;
}
void VCryptScheme::setShareFormat(ShareFormat format) { settings->format = format; }
ShareFormat VCryptScheme::format() const { return settings->format; }
void VCryptScheme::setConversion(const Conversion& conversion) {
  settings->conversion = conversion;
}
const Conversion& VCryptScheme::conversion() const { return settings->conversion; }
void VCryptScheme::setLayout(ShareLayout layout) { settings->layout = layout; }
ShareLayout VCryptScheme::layout() const { return settings->layout; }
void VCryptScheme::setBlockCells(std::uint32_t cells) { settings->blockCells = cells; }
void VCryptScheme::setCovers(const QMap<int, QString>& pictures, std::int64_t num,
                             std::int64_t den) {
  settings->covers = pictures;
  settings->coverContrastNum = num;
  settings->coverContrastDen = den;
}
void VCryptScheme::setMemoryBudget(std::int64_t bytes) { settings->memoryBudget = bytes; }
std::int64_t VCryptScheme::budget() const { return settings->memoryBudget; }

ShareDescription VCryptScheme::describe() const {
  return ShareDescription::of(construction().scheme);
}

VCryptScheme::Block VCryptScheme::blockSize(std::uint32_t m, bool forceSquare) {
  const BlockShape block = expandedBlock(m, forceSquare);
  return {block.width, block.height};
}

// Fills block (x, y), whose top-left pixel is (x * w, y * h), row by row and left to right from
// values, stopping after count values; a value of 1 sets a pixel black and any other value clears
// it. With w = 2, h = 2, count = 3 at (1, 0), pixels (2, 0), (3, 0) and (2, 1) are set and (3, 1)
// is left as it was. The return is always 1.
int VCryptScheme::drawBlock(ShareCanvas& share, int x, int y, const std::uint8_t* values,
                            std::uint32_t count, std::uint32_t w, std::uint32_t h) {
  const int left = x * static_cast<int>(w);
  const int top = y * static_cast<int>(h);
  std::uint32_t k = 0;
  for (std::uint32_t row = 0; row < h && k < count; ++row) {
    for (std::uint32_t column = 0; column < w && k < count; ++column, ++k) {
      share.setBlack(left + static_cast<int>(column), top + static_cast<int>(row), values[k] == 1);
    }
  }
  return 1;
}

// Each caller gets its own copy, so a setter called later cannot change a request already handed
// on. The copy also carries the secret's name, decoded from UTF-8, and this call's forceSquare.
ShareRequest VCryptScheme::request(bool forceSquare) const {
  ShareRequest r = *settings;
  r.secretFile = QString::fromUtf8(secretFile);
  r.forceSquare = forceSquare;
  return r;
}

// When no basis can be built, the plan carries that outcome and the participant count instead of
// sizes. Otherwise planSharing sizes the work from secretSize without doing any of it.
SharePlan VCryptScheme::plan(bool forceSquare, QSize secretSize,
                             const std::function<bool()>& stillGoing) {
  const BasisResult built = basis(settings->layout, stillGoing);
  if (!built.basis) return planWithoutBasis(built.outcome, request(forceSquare), participants);
  return planSharing(*built.basis, request(forceSquare), secretSize);
}

// Kept only for an Expanded layout built from a basis that is not direct. The masks become one
// matrix per participant, which are then padded to the block's width and height.
void VCryptScheme::keepPaddedMatrices(const Basis& built, const ShareRequest& r) {
  if (built.direct() || r.layout != ShareLayout::Expanded) return;
  whiteBasis = matrixOfMasks(built.white, participants);
  blackBasis = matrixOfMasks(built.black, participants);
  const BlockShape block = expandedBlock(built.expansion(), r.forceSquare);
  padBasis(block.width, block.height);
}

// Only Done returns early, with the written files and no reason. Refused also reports whether an
// output already exists, and WriteFailed names the file that failed.
ShareResult ShareResult::of(const ShareJobResult& done) {
  ShareResult result;
  const Outcome& o = done.outcome;
  switch (o.kind) {
    case Outcome::Kind::Done:
      result.status = Status::Written;
      result.files = done.files;
      return result;
    case Outcome::Kind::Unreadable:
      result.status = Status::SecretUnreadable;
      break;
    case Outcome::Kind::Refused:
      result.status = Status::Refused;
      result.replaceable = o.outputExists;
      break;
    case Outcome::Kind::WriteFailed:
      result.status = Status::WriteFailed;
      result.failedFile = o.file;
      break;
    case Outcome::Kind::Cancelled:
      result.status = Status::Cancelled;
      break;
  }
  result.reason = o.reason;
  return result;
}

ShareResult VCryptScheme::writeShares(bool forceSquare, const ProgressCallback& progress) {
  const ShareRequest r = request(forceSquare);
  // The original callback both reports and stops; the job takes the two
  // apart.
  CancelToken token;
  JobControl control;
  control.token = &token;
  control.random = random;
  control.progress = [&](std::int64_t done, std::int64_t total) {
    if (progress && !progress(done, total)) token.cancel();
  };
  ShareJobResult outcome;
  QSize readSize;
  // Inputs are checked before any basis is built, and readSize receives the size read from the
  // secret.
  outcome.outcome = checkShareInputs(r, &readSize);
  if (outcome.outcome.ok()) {
    const BasisResult built = basis(r.layout, [&] {
      // No totals are known while the basis is built, so (0, 0) only gives the caller a chance to
      // cancel.
      control.progress(0, 0);
      return !token.cancelled();
    });
    if (!built.basis) {
      outcome.outcome = built.outcome;
      if (outcome.outcome.kind == Outcome::Kind::Cancelled)
        outcome.outcome.reason = QStringLiteral("Cancelled: no share was written.");
    } else {
      outcome = runShareJob(*built.basis, r, control);
      // This runs after the job whatever its outcome, so the padded matrices reflect the latest
      // basis.
      keepPaddedMatrices(*built.basis, r);
    }
  }
  return ShareResult::of(outcome);
}

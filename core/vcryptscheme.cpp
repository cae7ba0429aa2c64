// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vcryptscheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLockFile>
#include <QRegularExpression>
#include <QStorageInfo>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "core/picturefile.h"
#include "core/rowreduction.h"
#include "core/sharecanvas.h"
#include "core/sharefileset.h"
#include "core/sharepainter.h"

namespace {

// Packs each row into a 64-bit mask, setting bit c when cell (r, c) holds exactly 1; any other
// cell value counts as 0. The cells are read through one running pointer, as rows of cols() cells
// one after another. For example, the row 1, 0, 1 becomes the mask 0b101 = 5.
std::vector<std::uint64_t> masksOf(const Matrix& basis) {
  std::vector<std::uint64_t> masks(basis.rows(), 0);
  const std::int32_t* cell = basis.data();
  for (std::uint32_t r = 0; r < basis.rows(); ++r)
    for (std::uint32_t c = 0; c < basis.cols(); ++c, ++cell)
      if (*cell == 1) masks[r] |= std::uint64_t{1} << c;
  return masks;
}

}  // namespace

VCryptScheme::VCryptScheme(std::uint32_t n) : participants(n) {}

VCryptScheme::~VCryptScheme() {
  blackBasis.reset();
  whiteBasis.reset();
}

int VCryptScheme::setSecretFile(const QByteArray& name) {
  // The stored name also decides where the shares go when no output directory is set (see
  // shareFolder).
  secretFile = name;
  return 1;
}

int VCryptScheme::getBasisMatrices(const Matrix*& white, const Matrix*& black) const {
  // When either matrix is missing but masks have been built, both matrices are rebuilt from the
  // masks. After prepareBasis, the caller therefore sees the reduced mask rows, not the matrices
  // as buildBasis made them.
  if ((!whiteBasis || !blackBasis) && masksBuilt) {
    whiteBasis = matrixOfMasks(whiteMasks, participants);
    blackBasis = matrixOfMasks(blackMasks, participants);
  }
  // On failure the output pointers are left as the caller passed them.
  if (!whiteBasis || !blackBasis) return 0;
  white = whiteBasis.get();
  black = blackBasis.get();
  return 1;
}

// Gives one matrix row per mask and n columns: bit i of mask r sets cell (r, i) to 1. Cells whose
// bit is clear are not set here. For example, mask 5 with n = 3 sets cells 0 and 2.
std::unique_ptr<Matrix> VCryptScheme::matrixOfMasks(const std::vector<std::uint64_t>& rows,
                                                    std::uint32_t n) {
  auto m = std::make_unique<Matrix>(static_cast<std::uint32_t>(rows.size()), n);
  for (std::uint32_t r = 0; r < rows.size(); ++r)
    for (std::uint32_t i = 0; i < n; ++i)
      if ((rows[r] >> i) & 1u) m->set(r, i, 1);
  return m;
}

bool VCryptScheme::buildBasisMasks(std::vector<std::uint64_t>& white,
                                   std::vector<std::uint64_t>& black,
                                   const std::function<bool()>&) {
  // buildBasis expects both matrices empty, so any earlier ones are dropped first.
  whiteBasis.reset();
  blackBasis.reset();
  buildBasis();
  // A matrix that buildBasis left unbuilt yields an empty mask list.
  white = whiteBasis ? masksOf(*whiteBasis) : std::vector<std::uint64_t>{};
  black = blackBasis ? masksOf(*blackBasis) : std::vector<std::uint64_t>{};
  // Only the masks are kept; the matrices are rebuilt from them when they are asked for (see
  // getBasisMatrices).
  whiteBasis.reset();
  blackBasis.reset();
  return true;
}

void VCryptScheme::buildMasksNow() {
  whiteBasis.reset();
  blackBasis.reset();
  // Marking the masks fresh lets the next prepareBasis reuse this build instead of running
  // buildBasis again.
  masksBuilt = buildBasisMasks(whiteMasks, blackMasks, {});
  masksFresh = masksBuilt;
}

bool VCryptScheme::rowsEqual(const Matrix* a, std::uint32_t rowA, const Matrix* b,
                             std::uint32_t rowB, std::uint32_t count) {
  if (!a || !b || rowA >= a->rows() || rowB >= b->rows()) return false;
  // Row r starts at data() + r * cols(), since rows are laid out one after another.
  const std::int32_t* left = a->data() + static_cast<std::size_t>(rowA) * a->cols();
  const std::int32_t* right = b->data() + static_cast<std::size_t>(rowB) * b->cols();
  return std::equal(left, left + count, right);
}

Matrix::Row VCryptScheme::orVectors(const Matrix::Row& a, const Matrix::Row& b) {
  // The result has a's length. Cells of a past b's length stay as they are, and b's extra cells
  // are dropped. For example, a = {1,0,0} and b = {0,1} give {1,1,0}.
  Matrix::Row result = a;
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) result[i] |= b[i];
  return result;
}

// Starts from ceil and floor of sqrt(m). For m = 5 these are 3 and 2, and 3 x 2 = 6 >= 5 gives 3
// wide, 2 high. For m = 7, 3 x 2 = 6 < 7, so the height grows to 3. A perfect square such as m = 4
// gives 2 x 2. forceSquare uses ceil for both sides, so m = 5 gives 3 x 3.
VCryptScheme::Block VCryptScheme::blockSize(std::uint32_t m, bool forceSquare) {
  const float s = std::sqrt(static_cast<float>(m));
  const auto up = static_cast<std::uint32_t>(std::ceil(s));
  const auto down = static_cast<std::uint32_t>(std::floor(s));
  if (forceSquare) return {up, up};
  Block block{up, down};
  // down + 1 equals up here, because up * down falls short of m only when m is not a perfect
  // square.
  if (std::uint64_t{block.width} * block.height < m) block.height = down + 1;
  return block;
}

void VCryptScheme::removeCommonRows() {
  if (!whiteBasis || !blackBasis) return;
  const Matrix& white = *whiteBasis;
  const Matrix& black = *blackBasis;
  const std::uint32_t n = participants;
  const std::uint32_t whiteRows = white.rows();
  const std::uint32_t blackRows = black.rows();
  // With no white rows there is nothing to pair, so both matrices stay as they are.
  if (whiteRows == 0) return;
  // Puts both matrices into one index space. For example, with 4 white rows, index 5 is black row
  // 1.
  auto rowAt = [&](std::uint32_t r) {
    return r < whiteRows ? white.data() + std::size_t{r} * white.cols()
                         : black.data() + std::size_t{r - whiteRows} * black.cols();
  };
  // Equal rows get equal ids: their rank among all rows sorted by content,
  // so that any cell values compare as the matrices hold them.
  std::vector<std::uint64_t> whiteId(whiteRows);
  std::vector<std::uint64_t> blackId(blackRows);
  std::vector<std::uint32_t> all(std::size_t{whiteRows} + blackRows);
  std::iota(all.begin(), all.end(), 0u);
  // Only the first n (participant) cells of a row are compared.
  auto less = [&](std::uint32_t a, std::uint32_t b) {
    return std::lexicographical_compare(rowAt(a), rowAt(a) + n, rowAt(b), rowAt(b) + n);
  };
  std::sort(all.begin(), all.end(), less);
  // Walking the sorted order, the id grows only where a row differs from the one before. Sorted
  // rows A, A, B thus get ids 0, 0, 1.
  std::uint64_t id = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (k > 0 && less(all[k - 1], all[k])) ++id;
    (all[k] < whiteRows ? whiteId[all[k]] : blackId[all[k] - whiteRows]) = id;
  }
  CommonRows common;
  // findCommonRows marks the rows to drop in common.white and common.black and gives their count.
  findCommonRows(whiteId, blackId, common);
  if (common.count == 0) return;
  // Copies the rows not marked as removed, in their order, into a matrix shorter by count rows.
  // The same count is taken from both matrices.
  auto kept = [](const Matrix& from, const std::vector<bool>& removed, std::uint32_t count) {
    Matrix to(from.rows() - count, from.cols());
    std::uint32_t out = 0;
    MatrixStatus status = Ok;
    for (std::uint32_t r = 0; r < from.rows(); ++r)
      if (!removed[r]) to.setRow(out++, from.getRow(r, status));
    if (to.rows() == 0) {
      // Every row went: keep the width, as row removal would have.
      to = from;
      for (std::uint32_t r = from.rows(); r > 0; --r) to.removeRow(r - 1);
    }
    return to;
  };
  // Both reduced matrices are built before either is stored.
  Matrix reducedWhite = kept(white, common.white, common.count);
  Matrix reducedBlack = kept(black, common.black, common.count);
  *whiteBasis = std::move(reducedWhite);
  *blackBasis = std::move(reducedBlack);
}

int VCryptScheme::padBasis(std::uint32_t w, std::uint32_t h) {
  if (!whiteBasis || !blackBasis) return 0;
  // Computed in 64 bits, so that w * h cannot wrap before it is compared with m.
  const std::uint64_t cells = std::uint64_t{w} * h;
  const std::uint32_t m = whiteBasis->rows();
  if (cells < m) return 0;
  // For example, m = 5 in a 3 x 2 block gives k = 1 all-ones row, inserted at row 0 of both
  // matrices. The white matrix's row count is used for both.
  const auto k = static_cast<std::uint32_t>(cells - m);
  if (k == 0) return 1;
  const Matrix::Row ones(participants, 1);
  whiteBasis->insertRows(0, k, ones);
  blackBasis->insertRows(0, k, ones);
  return 1;
}

const Matrix* VCryptScheme::pickBasis(QRgb colour) const {
  if (!whiteBasis || !blackBasis) return nullptr;
  // Only pure black selects the black basis; every other colour, dark grey included, uses the
  // white one.
  return isBlack(colour) ? blackBasis.get() : whiteBasis.get();
}

int VCryptScheme::drawBlock(ShareCanvas& share, int x, int y, const std::uint8_t* values,
                            std::uint32_t count, std::uint32_t w, std::uint32_t h) {
  // Block (x, y) starts at pixel (x * w, y * h) and is filled row by row.
  const int left = x * static_cast<int>(w);
  const int top = y * static_cast<int>(h);
  std::uint32_t k = 0;
  // Painting stops after count values, even if the block has more cells; the rest are left
  // untouched. For example, with w = 3, h = 2 and count = 5, value 3 goes to (left, top + 1) and
  // the sixth cell is not painted.
  for (std::uint32_t row = 0; row < h && k < count; ++row) {
    for (std::uint32_t column = 0; column < w && k < count; ++column, ++k) {
      share.setBlack(left + static_cast<int>(column), top + static_cast<int>(row), values[k] == 1);
    }
  }
  return 1;
}

bool VCryptScheme::prepareBasis(std::uint32_t* builtRows, const std::function<bool()>& stillGoing) {
  // Dropping the matrices makes getBasisMatrices rebuild them later from the masks as reduced
  // here.
  whiteBasis.reset();
  blackBasis.reset();
  // Masks from buildMasksNow or an earlier build are reused once. Otherwise they are rebuilt, and
  // a failed build ends here with false.
  if (!masksFresh) {
    whiteMasks.clear();
    blackMasks.clear();
    masksBuilt = buildBasisMasks(whiteMasks, blackMasks, stillGoing);
    masksFresh = masksBuilt;
    if (!masksBuilt) return false;
  }
  *builtRows = static_cast<std::uint32_t>(whiteMasks.size());
  // Freshness is spent here: the next call builds again, so a fresh build is reduced at most once.
  masksFresh = false;
  return removeCommonMaskRows(whiteMasks, blackMasks, stillGoing);
}

SharePlan VCryptScheme::refusedPlan(const QString& reason, bool cancelled) const {
  // Only the identifying fields and the budget are filled; every size and memory figure keeps its
  // default.
  SharePlan refused;
  refused.layout = shareLayout;
  refused.participants = participants;
  refused.memoryBudget = memoryBudget;
  refused.withinBudget = false;
  refused.cancelled = cancelled;
  refused.refusal = reason;
  return refused;
}

SharePlan VCryptScheme::plan(bool forceSquare, QSize secretSize,
                             const std::function<bool()>& stillGoing) {
  const bool invariant = shareLayout == ShareLayout::SizeInvariant;
  const QSize readSize = secretSize;
  // readSize keeps the size as read, while secretSize is scaled down to fit
  // secretConversion.maxSize.
  if (secretSize.isValid()) secretSize = fittedSize(secretSize, secretConversion.maxSize);
  PlanInput input;
  input.readSize = readSize;
  input.layout = shareLayout;
  input.participants = participants;
  input.forceSquare = forceSquare;
  input.secretSize = secretSize;
  input.format = shareFormat;
  input.memoryBudget = memoryBudget;
  Chances chances;
  if (invariant && hasDirectRows()) {
    // Rows are drawn directly: no basis is built at all.
    input.expansion = 1;
    const auto [white, black] = directChances();
    chances = {white, black, black - white};
  } else if (const QString refusal = buildRefusal(); !refusal.isEmpty()) {
    return refusedPlan(refusal, false);
  } else {
    std::uint32_t built = 0;
    // A failed preparation is reported as a cancellation, since the build stops only when
    // stillGoing says so.
    if (!prepareBasis(&built, stillGoing)) {
      // A half-built basis is no basis.
      whiteMasks.clear();
      blackMasks.clear();
      masksBuilt = false;
      return refusedPlan(QStringLiteral("Cancelled."), true);
    }
    input.builtRows = built;
    // The expansion is the reduced row count, not the built one.
    input.expansion = static_cast<std::uint32_t>(whiteMasks.size());
    chances = stackingChances();
  }
  SharePlan p = planShares(input);
  // Searches for the widest fitting width in 0 .. secretSize.width(), assuming a width fits
  // whenever a wider one does.
  if (!p.withinBudget && secretSize.isValid() && p.memoryBytes > memoryBudget) {
    // The widest secret in the same proportions whose request fits.
    auto fits = [&](int width) {
      PlanInput smaller = input;
      smaller.secretSize = fittedSize(secretSize, QSize(width, secretSize.height()));
      return planShares(smaller).withinBudget;
    };
    int low = 0;
    int high = secretSize.width();
    while (low < high) {
      // Rounding the midpoint up makes middle > low, so the loop ends even when high = low + 1.
      // For example, low = 0 and high = 1000 try 500 first.
      const int middle = low + (high - low + 1) / 2;
      if (fits(middle)) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    // low stays 0 when no width fits; then the refusal gets no suggested size.
    if (low > 0) {
      p.suggestedSize = fittedSize(secretSize, QSize(low, secretSize.height()));
      p.refusal += QStringLiteral(" At most %1 x %2 pixels fit.")
                       .arg(p.suggestedSize.width())
                       .arg(p.suggestedSize.height());
    }
  }
  // In the direct-row path no basis exists, so both expansions are reported as 0.
  if (invariant && hasDirectRows()) p.expansion = p.builtExpansion = 0;
  p.whiteStacksBlack = chances.white;
  p.blackStacksBlack = chances.black;
  p.relativeContrast = chances.contrast;
  return p;
}

VCryptScheme::Chances VCryptScheme::stackingChances() const {
  if (whiteMasks.empty()) return {0, 0};
  // A row stacks black for a group when any member's bit is set in it, as stacking shares ORs
  // their black sub-pixels.
  auto stackedBlack = [](const std::vector<std::uint64_t>& rows, std::uint64_t group) {
    return std::count_if(rows.begin(), rows.end(),
                         [group](std::uint64_t row) { return (row & group) != 0; });
  };
  std::optional<std::pair<std::int64_t, std::int64_t>> least;
  for (const auto& members : qualifiedGroups()) {
    std::uint64_t group = 0;
    for (std::uint32_t p : members) group |= std::uint64_t{1} << p;
    const std::pair<std::int64_t, std::int64_t> counts{stackedBlack(whiteMasks, group),
                                                       stackedBlack(blackMasks, group)};
    // Keeps the group with the smallest black-minus-white count; on a tie the earlier group stays.
    if (!least || counts.second - counts.first < least->second - least->first) least = counts;
  }
  if (!least) return {0, 0};
  // Dividing by the mask count makes the figures relative to the expansion in the masks, without
  // padding. For example, m = 4 with 2 white and 4 black stacked rows gives 0.5, 1.0 and a
  // contrast of 0.5.
  const auto m = static_cast<double>(whiteMasks.size());
  return {static_cast<double>(least->first) / m, static_cast<double>(least->second) / m,
          static_cast<double>(least->second - least->first) / m};
}

QString VCryptScheme::shareFolder() const {
  // Beside the secret, i.e. up to its last "/", or the current directory
  // when the name has none.
  const int slash = secretFile.lastIndexOf('/');
  // An output directory gets a trailing "/" when it lacks one, so that file names can be appended
  // directly.
  return outputDirectory.isEmpty()
             ? QString::fromUtf8(slash >= 0 ? secretFile.left(slash + 1) : QByteArray())
             : outputDirectory + (outputDirectory.endsWith('/') ? "" : "/");
}

QString VCryptScheme::shareName(std::uint32_t participant) const {
  // For example, folder "pics/", participant 2 and the extension bmp give "pics/Share2.bmp".
  return shareFolder() + QStringLiteral("Share") + QString::number(participant) + QLatin1Char('.') +
         shareFormatExtension(shareFormat);
}

namespace {

// Temporary files of our own naming that a killed request left behind:
// "ShareN.ext.XXXXXX.part" (a share being written) and "...part.old" (an
// earlier share moved aside while a set was committed). Called with the
// folder's lock held, so none of them belongs to a running request. A
// complete share would otherwise lie about, and a few of them could form
// a qualified group; an earlier share whose place is empty is put back.
void removeLeftovers(const QString& folder) {
  static const QRegularExpression pattern(
      QStringLiteral("^(Share[0-9]+\\.(bmp|png))\\.[A-Za-z0-9]{6}\\.part(\\.old)?$"));
  // An empty folder name means the current directory, as with shareFolder's empty result.
  const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) continue;
    const QString target = dir.filePath(match.captured(1));
    if (!match.captured(3).isEmpty() && !QFileInfo::exists(target)) {
      QFile::rename(dir.filePath(name), target);
    } else {
      QFile::remove(dir.filePath(name));
    }
  }
}

}  // namespace

ShareResult VCryptScheme::writeShares(bool forceSquare, const ProgressCallback& progress) {
  ShareResult result;
  const QString secretName = QString::fromUtf8(secretFile);
  // Each helper fills result and returns a copy, so "return helper(...)" ends the request with its
  // status set.
  auto unreadable = [&](const QString& why) {
    result.status = ShareResult::Status::SecretUnreadable;
    result.reason =
        QStringLiteral("The secret picture \"%1\" could not be read: %2.").arg(secretName, why);
    return result;
  };
  auto cancelled = [&]() {
    result.status = ShareResult::Status::Cancelled;
    result.reason = QStringLiteral("Cancelled: no share was written.");
    return result;
  };
  auto refused = [&](const QString& why) {
    result.status = ShareResult::Status::Refused;
    result.reason = why;
    return result;
  };
  auto writeFailed = [&](const QString& file, const QString& why) {
    result.status = ShareResult::Status::WriteFailed;
    result.failedFile = file;
    result.reason = QStringLiteral("The share \"%1\" could not be written: %2.").arg(file, why);
    return result;
  };
  auto phase = [&](SharePhase step) {
    if (phaseCallback) phaseCallback(step);
  };
  // The size comes from the file's header, so that a request too large is
  // refused before the secret itself is decoded.
  const PictureHeader header = readPictureHeader(secretName);
  if (!header.ok()) return unreadable(header.problem);
  if (!outputDirectory.isEmpty() && !QFileInfo(outputDirectory).isDir()) {
    return refused(
        QStringLiteral("The folder \"%1\" for the shares does not exist.").arg(outputDirectory));
  }
  phase(SharePhase::Building);
  // Planning checks for cancellation through progress(0, 0); without a callback it never stops.
  const SharePlan p = plan(forceSquare, header.size, [&] { return !progress || progress(0, 0); });
  if (p.cancelled) return cancelled();
  if (!p.withinBudget) return refused(p.refusal);
  QString why;
  QImage secretImage = readPicture(secretName, &why);
  if (secretImage.isNull()) return unreadable(why);
  // The plan was made from the header's size, so a decoded picture of another size would not match
  // it.
  if (secretImage.size() != header.size) return unreadable(QStringLiteral("it changed while read"));
  const QString secretPath = QFileInfo(secretName).canonicalFilePath();
  QStringList targets;
  // Every target is checked before the folder lock is taken or anything is written.
  for (std::uint32_t i = 0; i < participants; ++i) {
    const QString target = shareName(i + 1);
    const QFileInfo existing(target);
    if (existing.isDir()) {
      return writeFailed(target, QStringLiteral("a folder of that name is in the way"));
    }
    // Sharing a file called Share1.bmp would otherwise replace the secret
    // with its own share and lose it.
    if (existing.exists() && existing.canonicalFilePath() == secretPath) {
      return refused(QStringLiteral("The share \"%1\" would replace the secret picture itself. "
                                    "Rename the secret or move it to another folder.")
                         .arg(target));
    }
    targets << target;
  }

  // One request at a time per folder: two sets written together would mix.
  const QString folder = shareFolder();
  const QDir folderDir(folder.isEmpty() ? QStringLiteral(".") : folder);
  QLockFile lock(folderDir.filePath(QString::fromLatin1(kLockName)));
  lock.setStaleLockTime(0);  // stale only when its process is gone
  // tryLock(0) does not wait: a held lock refuses the request at once.
  if (!lock.tryLock(0)) {
    if (lock.error() == QLockFile::LockFailedError)
      return refused(QStringLiteral("Another request is writing shares in this folder (%1); try "
                                    "again when it is done.")
                         .arg(folderDir.absolutePath()));
    return writeFailed(targets.first(), QStringLiteral("the folder cannot be written (%1)")
                                            .arg(lock.error() == QLockFile::PermissionError
                                                     ? QStringLiteral("permission denied")
                                                     : QStringLiteral("unknown error")));
  }
  // Leftovers are removed only after the lock is held, so no running request's files are touched.
  removeLeftovers(folder);
  // A PDF that cannot hold the shares is refused before any work.
  if (!pdfFile.isEmpty()) {
    const GuardVerdict guard = guardOutput(pdfFile, {secretName}, pdfReplace, targets);
    if (!guard.outcome.ok()) {
      if (guard.outcome.kind == Outcome::Kind::WriteFailed)
        return writeFailed(pdfFile, guard.outcome.reason);
      result.replaceable = guard.existing;
      return refused(guard.outcome.reason);
    }
    const PrintPlan print = planPrint(
        QSize(static_cast<int>(p.shareWidth), static_cast<int>(p.shareHeight)), pdfOptions);
    if (!print.fits) return refused(print.refusal);
    // The dot size worked out for the print is used both by the PDF and by each share's
    // description.
    pdfOptions.dotMm = print.dotMm;
  }
  // Everything is written before the old shares go, so the whole set must
  // fit beside whatever is there now.
  const QStorageInfo storage(folderDir.absolutePath());
  // Summed as a double so that large products cannot overflow. For example, 3 shares of 1,000,000
  // bytes need 3,000,000 bytes, plus 250,000 bytes per share for a PDF of 2000 x 1000 share pixels
  // on the same disk.
  double needed = static_cast<double>(p.shareFileBytes) * participants;
  // The PDF holds every share as 1-bit data, at most as large as the raw
  // bits; it counts when it goes to the same disk.
  if (!pdfFile.isEmpty() &&
      QStorageInfo(QFileInfo(pdfFile).absolutePath()).rootPath() == storage.rootPath())
    needed += static_cast<double>(p.shareWidth) * static_cast<double>(p.shareHeight) / 8.0 *
              participants;
  // When the storage cannot be queried, the space check is skipped.
  if (storage.isValid() && static_cast<double>(storage.bytesAvailable()) < needed) {
    return refused(QStringLiteral("The shares need %1 on disk, but the folder %2 has only %3 "
                                  "free.")
                       .arg(limits::humanBytes(needed), folderDir.absolutePath(),
                            limits::humanBytes(static_cast<double>(storage.bytesAvailable()))));
  }

  phase(SharePhase::Painting);
  const SecretBits secretPixels(convertSecret(secretImage, secretConversion),
                                &VCryptScheme::isBlack);
  // The decoded picture is released once converted, to lower peak memory while painting.
  secretImage = QImage();
  const std::uint32_t w = p.blockWidth;
  const std::uint32_t h = p.blockHeight;
  const std::int64_t sharePixels = p.shareWidth * p.shareHeight;
  // Each share pixel is counted twice, once painted and once written, so writing starts from half
  // the total.
  const std::int64_t total = 2 * sharePixels * participants;
  const auto painted = [&](std::int64_t count) { return !progress || progress(count, total); };
  std::vector<ShareCanvas> shares;
  if (shareLayout == ShareLayout::SizeInvariant) {
    // One row per pixel, of the reduced basis: padding rows would only
    // darken every pixel.
    InvariantJob job;
    job.participants = participants;
    job.secret = &secretPixels;
    job.substituted = random;
    job.progress = painted;
    if (hasDirectRows()) {
      job.direct = [this](bool black, RandomSource& source) { return directRow(black, source); };
    } else {
      job.white = &whiteMasks;
      job.black = &blackMasks;
    }
    shares = paintSizeInvariant(job);
  } else {
    // For example, 5 mask rows in a 3 x 2 block give 1 padding row.
    const std::uint32_t padding = w * h - static_cast<std::uint32_t>(whiteMasks.size());
    // For example, 3 participants give the mask 0b111: a row black in every share.
    const std::uint64_t everyone =
        participants >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << participants) - 1;
    // The padding goes to the front of the masks themselves, as padBasis does for the matrices.
    whiteMasks.insert(whiteMasks.begin(), padding, everyone);
    blackMasks.insert(blackMasks.begin(), padding, everyone);
    PaintJob job;
    job.white = &whiteMasks;
    job.black = &blackMasks;
    job.participants = participants;
    job.blockWidth = w;
    job.blockHeight = h;
    job.secret = &secretPixels;
    job.substituted = random;
    job.progress = painted;
    shares = paintShares(job);
  }
  // Painting returns no shares only when progress stopped it.
  if (shares.empty()) return cancelled();
  std::int64_t done = sharePixels * participants;

  phase(SharePhase::Writing);
  ShareDescription description = describe();
  if (shareLayout == ShareLayout::SizeInvariant)
    description.layout = QStringLiteral("size-invariant");
  description.blockWidth = static_cast<int>(w);
  description.blockHeight = static_cast<int>(h);
  // Every share of this set carries the same new set id.
  description.setId = ShareDescription::newSetId();
  if (!pdfFile.isEmpty()) description.dotMm = pdfOptions.dotMm;
  QStringList outputs = targets;
  if (!pdfFile.isEmpty()) outputs << pdfFile;
  ShareFileSet files(outputs);
  // Each share is staged, written and finished in turn. Its canvas is freed right after, so memory
  // falls as writing goes on.
  for (std::uint32_t i = 0; i < participants; ++i) {
    const QString& target = targets[static_cast<qsizetype>(i)];
    QFile* file = files.stage(static_cast<int>(i), &why);
    if (!file) return writeFailed(target, why);
    description.participant = static_cast<int>(i + 1);
    const auto rowsWritten = [&](std::int64_t rows) {
      // Progress counts whole rows of pixels on top of what is already done.
      return !progress || progress(done + rows * p.shareWidth, total);
    };
    if (!writeShareFile(shares[i], shareFormat, description, *file, rowsWritten, &why)) {
      // An empty reason means the writer stopped because progress asked it to.
      if (why.isEmpty()) return cancelled();
      return writeFailed(target, why);
    }
    if (!files.finish(static_cast<int>(i), &why)) return writeFailed(target, why);
    shares[i] = ShareCanvas(0, 0, 0, 0);
    done += sharePixels;
    if (progress && !progress(done, total)) return cancelled();
  }
  if (!pdfFile.isEmpty()) {
    // The PDF is made from the staged shares, and placed with them.
    QStringList staged;
    for (std::uint32_t i = 0; i < participants; ++i)
      staged << files.stagedName(static_cast<int>(i));
    const int last = static_cast<int>(participants);
    QFile* pdf = files.stage(last, &why);
    if (!pdf) return writeFailed(pdfFile, why);
    const auto stillGoing = [&] { return !progress || progress(done, total); };
    if (!renderSharePdf(staged, targets, pdfOptions, *pdf, &why, stillGoing)) {
      if (why.isEmpty()) return cancelled();
      return writeFailed(pdfFile, why);
    }
    if (!files.finish(last, &why)) return writeFailed(pdfFile, why);
  }
  QString failed;
  // The commit puts every staged file into place; on failure, failed names the file that could not
  // be placed.
  if (!files.commit(&failed, &why)) return writeFailed(failed, why);
  result.status = ShareResult::Status::Written;
  result.files = targets;
  if (!pdfFile.isEmpty()) result.files << pdfFile;
  return result;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wayback/recovery.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "core/files/picturefile.h"
#include "core/files/planereader.h"
#include "core/files/sharefileset.h"
#include "core/scheme/accessstructure.h"
#include "core/scheme/schemefactory.h"
#include "core/sharing/secretpicture.h"
#include "core/sharing/sharecanvas.h"
#include "core/sharing/sharewriter.h"

namespace {

constexpr double kRecoveryRowsBytes = 64.0 * (1 << 20);

QString listOf(const std::vector<int>& participants) {
  QStringList names;
  for (int p : participants) names << QString::number(p);
  if (names.size() == 1) return QStringLiteral("participant ") + names.first();
  const QString last = names.takeLast();
  return QStringLiteral("participants ") + names.join(QStringLiteral(", ")) +
         QStringLiteral(" and ") + last;
}

// The expanded basis of the scheme a description names, as built when its
// shares were made (nothing when it was stopped or cannot be built).
// checkStack() has already held the description against the scheme
// factory's limits.
BasisPtr basisOf(const ShareDescription& d, const CancelToken* cancel = nullptr) {
  return buildBasis(SchemeParameters::of(d), ShareLayout::Expanded, cancel).basis;
}

// The first field (other than the participant) in which two descriptions
// of shares stacked together differ, or nothing.
QString differingField(const ShareDescription& a, const ShareDescription& b) {
  if (a.scheme != b.scheme) return QStringLiteral("scheme");
  if (a.k != b.k) return QStringLiteral("k");
  if (a.n != b.n) return QStringLiteral("n");
  if (a.sets != b.sets) return QStringLiteral("sets");
  if (a.blockWidth != b.blockWidth || a.blockHeight != b.blockHeight)
    return QStringLiteral("block");
  if (a.layout != b.layout) return QStringLiteral("layout");
  if (a.construction != b.construction) return QStringLiteral("construction");
  if (a.inks != b.inks) return QStringLiteral("inks");
  if (a.covered != b.covered) return QStringLiteral("covered");
  if (a.coverCopies != b.coverCopies || a.coverRows != b.coverRows)
    return QStringLiteral("coverrows");
  if (a.setId != b.setId) return QStringLiteral("set");
  return {};
}

bool isQualified(const ShareDescription& d, const std::vector<int>& participants) {
  const std::set<int> group(participants.begin(), participants.end());
  if (d.scheme == QLatin1String("kofk")) return static_cast<int>(group.size()) == d.n;
  if (d.scheme == QLatin1String("kofn")) return static_cast<int>(group.size()) >= d.k;
  const ParsedSets sets = parseQualifiedSets(d.sets, d.n);
  for (const ParticipantSet& qualified : sets.structure->sets())
    if (std::includes(group.begin(), group.end(), qualified.begin(), qualified.end())) return true;
  return false;
}

QImage monoPicture(int width, int height) {
  QImage picture(width, height, QImage::Format_Mono);
  picture.setColor(0, qRgb(255, 255, 255));
  picture.setColor(1, qRgb(0, 0, 0));
  picture.fill(0);
  return picture;
}

}  // namespace

namespace {

// Every file opened and its header and description read; the described
// ones in *descriptions, the names of the others in *undescribed. Fills
// the check's openings, sizes and pixel aspect; false, with the check's
// outcome said, when a file cannot be read or its description is damaged.
bool readDescriptions(const QStringList& files, StackCheckResult& check,
                      std::vector<ShareDescription>* descriptions, QStringList* undescribed) {
  for (const QString& file : files) {
    check.opened.push_back(openForReading(file));
    const PictureHeader& header = check.opened.back().header;
    if (!header.ok()) {
      check.headers =
          Outcome::unreadable(QStringLiteral("\"%1\" could not be read as a picture: %2")
                                  .arg(file, header.outcome.reason),
                              file);
      return false;
    }
    check.sizes.push_back(header.size);
    const DescriptionReadResult read = readDescription(header.text);
    if (check.sizes.size() == 1)
      check.pixelAspect = read.description ? read.description->pixelAspect() : header.pixelAspect;
    if (!read.outcome.ok()) {
      check.outcome = Outcome::refused(QStringLiteral("\"%1\": %2").arg(file, read.outcome.reason));
      return false;
    }
    if (read.description) {
      descriptions->push_back(*read.description);
    } else {
      *undescribed << file;
    }
  }
  return true;
}

// Done when every description is of the first one's set, agrees with it
// and is of another participant; fills the check's participants.
Outcome checkOneSet(const QStringList& files, const std::vector<ShareDescription>& descriptions,
                    StackCheckResult& check) {
  for (qsizetype i = 0; i < files.size(); ++i) {
    const ShareDescription& d = descriptions[static_cast<std::size_t>(i)];
    if (d.setId != check.set.setId)
      return Outcome::refused(QStringLiteral("\"%1\" and \"%2\" come from different sets of shares")
                                  .arg(files.first(), files[i]));
    if (const QString field = differingField(check.set, d); !field.isEmpty())
      return Outcome::refused(QStringLiteral("\"%1\" and \"%2\" disagree in their description "
                                             "(tessellon.%3)")
                                  .arg(files.first(), files[i], field));
    for (qsizetype j = 0; j < i; ++j) {
      if (descriptions[static_cast<std::size_t>(j)].participant == d.participant)
        return Outcome::refused(
            QStringLiteral("\"%1\" and \"%2\" are both participant %3's share; stacking a share "
                           "on itself adds nothing")
                .arg(files[j], files[i])
                .arg(d.participant));
    }
    check.participants.push_back(d.participant);
  }
  return Outcome::done();
}

// The secret pixels that the shares' uncertain cells fall in, each
// counted once across the shares.
std::int64_t uncertainPixelsOf(const std::vector<ShareDescription>& descriptions,
                               const std::vector<QSize>& sizes) {
  std::vector<std::int64_t> pixels;
  for (std::size_t i = 0; i < descriptions.size() && i < sizes.size(); ++i) {
    const std::int64_t width = sizes[i].width();
    const ShareDescription& d = descriptions[i];
    if (width <= 0 || d.blockWidth <= 0 || d.blockHeight <= 0) continue;
    const std::int64_t across = (width + d.blockWidth - 1) / d.blockWidth;
    for (const std::int64_t cell : d.uncertain)
      pixels.push_back((cell / width) / d.blockHeight * across + (cell % width) / d.blockWidth);
  }
  std::sort(pixels.begin(), pixels.end());
  return std::unique(pixels.begin(), pixels.end()) - pixels.begin();
}

}  // namespace

Outcome checkBlocksDivide(const ShareDescription& d, QSize cells) {
  if (!cells.isValid() || d.blockWidth <= 0 || d.blockHeight <= 0) return Outcome::done();
  if (cells.width() % d.blockWidth == 0 && cells.height() % d.blockHeight == 0)
    return Outcome::done();
  return Outcome::refused(QStringLiteral("its description is damaged: a block of %1 x %2 does not "
                                         "divide the share's %3 x %4 pixels")
                              .arg(d.blockWidth)
                              .arg(d.blockHeight)
                              .arg(cells.width())
                              .arg(cells.height()));
}

Outcome checkDescribedShare(const ShareDescription& d, QSize cells) {
  if (const Outcome scheme = checkScheme(SchemeParameters::of(d)); !scheme.ok())
    return Outcome::refused(
        QStringLiteral("its description names a scheme that cannot be made (%1)")
            .arg(scheme.reason));
  return checkBlocksDivide(d, cells);
}

StackCheckResult checkStack(const QStringList& files) {
  StackCheckResult check;
  std::vector<ShareDescription> descriptions;
  QStringList undescribed;
  if (!readDescriptions(files, check, &descriptions, &undescribed)) return check;
  if (!undescribed.isEmpty()) {
    // An undescribed share (a BMP, any picture) switches the checks off for
    // the whole stack; among described ones that is worth a word.
    if (!descriptions.empty())
      check.unchecked = QStringLiteral(
                            "\"%1\" does not say which set it belongs to, so this "
                            "stack is not checked for shares of other sets")
                            .arg(undescribed.first());
    return check;
  }
  if (descriptions.empty()) return check;
  check.described = true;
  check.set = descriptions.front();
  // A description is outside input: one that names a scheme this program
  // would never make (k of n among 40, say) is refused before anything is
  // built from it.
  if (const Outcome scheme = checkDescribedShare(check.set, QSize()); !scheme.ok()) {
    check.outcome =
        Outcome::refused(QStringLiteral("\"%1\": %2").arg(files.first(), scheme.reason));
    return check;
  }
  if (Outcome one = checkOneSet(files, descriptions, check); !one.ok()) {
    check.outcome = std::move(one);
    return check;
  }
  // Uncertain cells past a share's own cells are no reading of it.
  for (std::size_t i = 0; i < descriptions.size() && i < check.sizes.size(); ++i) {
    const std::int64_t cells =
        static_cast<std::int64_t>(check.sizes[i].width()) * check.sizes[i].height();
    for (const std::int64_t cell : descriptions[i].uncertain) {
      if (cell < 0 || cell >= cells) {
        check.outcome = Outcome::refused(
            QStringLiteral("\"%1\": its description is damaged: tessellon.uncertain names cell "
                           "%2, past its %3 x %4 cells")
                .arg(files[static_cast<qsizetype>(i)])
                .arg(cell)
                .arg(check.sizes[i].width())
                .arg(check.sizes[i].height()));
        return check;
      }
    }
  }
  check.uncertainPixels = uncertainPixelsOf(descriptions, check.sizes);
  check.qualified = isQualified(check.set, check.participants);
  // Named in ascending order, whatever order the files came in.
  std::vector<int> ascending = check.participants;
  std::sort(ascending.begin(), ascending.end());
  check.summary =
      QStringLiteral("%1 of %2: %3")
          .arg(listOf(ascending), check.set.schemeText(),
               check.qualified ? QStringLiteral("qualified") : QStringLiteral("not qualified"));
  return check;
}

RecoveryPlan planRecovery(const QStringList& files, int smooth, std::int64_t memoryBudget) {
  RecoveryPlan plan;
  plan.smooth = smooth;
  plan.check = checkStack(files);
  const StackCheckResult& check = plan.check;
  auto refuse = [&](const QString& why) {
    plan.outcome = Outcome::refused(why);
    return plan;
  };
  {
    // Planned from the headers: a bit a cell for the stack, the parity
    // and the two shares read at a time before they are folded in, and
    // the rows of the decoders and the result besides.
    double pixels = 0;
    QSize largest;
    for (const QSize size : check.sizes) {
      if (size.isValid() && static_cast<double>(size.width()) * size.height() > pixels) {
        pixels = static_cast<double>(size.width()) * size.height();
        largest = size;
      }
    }
    // A colour set: a stack and a parity an ink, and its shares read two
    // at a time as 32-bit pictures, each split into its inks.
    const bool colour = check.described && !check.set.inks.isEmpty();
    const double needed = colour ? 7 * BitPlane::bytesFor(largest) + 8 * pixels + kRecoveryRowsBytes
                                 : 4 * BitPlane::bytesFor(largest) + kRecoveryRowsBytes;
    if (needed > static_cast<double>(memoryBudget))
      return refuse(QStringLiteral("recovering from these %1 shares of %2 pixels each would need "
                                   "%3 of memory; the limit is %4")
                        .arg(files.size())
                        .arg(pixels, 0, 'f', 0)
                        .arg(limits::humanBytes(needed, static_cast<double>(memoryBudget)),
                             limits::humanBytes(static_cast<double>(memoryBudget), needed)));
  }
  if (!check.outcome.ok()) return refuse(check.outcome.reason);
  if (!check.described) {
    refuse(
        QStringLiteral("only shares that describe themselves (PNG shares made by this "
                       "program) can be recovered; stack the others"));
    plan.outcome.suggestion.describedShares = true;
    return plan;
  }
  if (!check.qualified)
    return refuse(check.summary + QStringLiteral(", so nothing can be recovered"));
  const ShareDescription& d = check.set;
  // With covers the parity of a block depends on the covers: k of k is
  // then recovered by counting, like the other schemes.
  plan.kOfK = d.scheme == QLatin1String("kofk") && d.covered.isEmpty();
  // Each cover's rows, and the basis as many times as it was taken.
  const int covers = static_cast<int>(d.covered.size()) * d.coverRows;
  const int copies = d.covered.isEmpty() ? 1 : d.coverCopies;
  const bool square = d.layout == QLatin1String("square");
  // Square blocks that take only some of the basis rows are, like shares
  // the size of the secret, dark only on average.
  bool partial = false;
  if (square && !plan.kOfK) {
    const BasisPtr basis = basisOf(d);
    partial = !basis ||
              copies * static_cast<int>(basis->expansion()) + covers > d.blockWidth * d.blockHeight;
  }
  plan.smoothed = (d.layout == QLatin1String("size-invariant") || partial) && !plan.kOfK;
  if (plan.smoothed && smooth <= 0) {
    refuse((partial ? QStringLiteral("shares in square blocks of %1 cells, fewer than the scheme "
                                     "takes, from %2 cannot be recovered exactly; stack them")
                          .arg(d.blockWidth * d.blockHeight)
                    : QStringLiteral("shares the size of the secret from %2 cannot be recovered "
                                     "exactly; stack them"))
               .arg(d.schemeText()));
    plan.outcome.suggestion.smooth = true;
    return plan;
  }
  return plan;
}

namespace {

// The set bits of `v`. Built for processors without a counting
// instruction, std::popcount becomes a library call a word; these shifts
// and adds are inlined.
constexpr int onesIn(std::uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555ull;
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}

// The set bits of `row` from cell `start` on, `length` of them.
inline int bitsIn(const std::uint64_t* row, int start, int length) {
  // A block of a share seldom crosses a word.
  if (start % 64 + length <= 64) {
    const std::uint64_t mask = length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
    return onesIn((row[start / 64] >> (start % 64)) & mask);
  }
  int counted = 0;
  while (length > 0) {
    const int offset = start % 64;
    const int take = std::min(length, 64 - offset);
    const std::uint64_t mask = take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1;
    counted += onesIn((row[start / 64] >> offset) & mask);
    start += take;
    length -= take;
  }
  return counted;
}

// The shares of a set, read, in blocks of the description's size: what
// recovery needs of them is their stack (black wherever a share is black)
// and their parity (black where an odd number are), a plane each, so that
// each share is read once and dropped.
struct Blocks {
  BitPlane stacked;
  BitPlane odd;
  int w = 0;  // a block's width and height in share pixels
  int h = 0;
  int width = 0;  // blocks across and down: the secret's size
  int height = 0;

  int count(const BitPlane& plane, int bx, int by) const {
    int counted = 0;
    for (int y = by * h; y < (by + 1) * h; ++y) counted += bitsIn(plane.row(y), bx * w, w);
    return counted;
  }
  int stackedBlack(int bx, int by) const { return count(stacked, bx, by); }

  // The set cells of every block of band `by`, into `counts` (one a
  // block across): row after row, so that each word is read once.
  void countBand(const BitPlane& plane, int by, std::vector<int>& counts) const {
    counts.assign(static_cast<std::size_t>(width), 0);
    for (int y = by * h; y < (by + 1) * h; ++y) {
      const std::uint64_t* row = plane.row(y);
      if (w > 64) {
        for (int bx = 0; bx < width; ++bx) counts[bx] += bitsIn(row, bx * w, w);
        continue;
      }
      const std::uint64_t mask = w == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << w) - 1;
      for (int bx = 0, start = 0; bx < width; ++bx, start += w) {
        const int offset = start % 64;
        const std::uint64_t* word = row + start / 64;
        std::uint64_t cells = word[0] >> offset;
        if (offset + w > 64) cells |= word[1] << (64 - offset);
        counts[bx] += onesIn(cells & mask);
      }
    }
  }
};

// Pixel `x` of a line of a 1-bit picture made black (index 1).
void setIndexOne(uchar* line, int x) { line[x / 8] |= static_cast<uchar>(0x80u >> (x % 8)); }

// The plane of a picture that is not all black and white: a cell is black
// where its red is 0, as a share's damaged pixel was always taken; of a
// colour share, ink `ink`'s cells: cyan where red is 0, magenta where
// green is, yellow where blue is.
BitPlane planeOfPicture(const QImage& picture, int ink = 0) {
  const int shift = 16 - 8 * ink;  // red, green, blue in a QRgb
  BitPlane plane(picture.width(), picture.height());
  for (int y = 0; y < picture.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x)
      if (((line[x] >> shift) & 0xFFu) == 0) plane.row(y)[x / 64] |= std::uint64_t{1} << (x % 64);
  }
  return plane;
}

// Cells of a share's picture of no colour its set's cells take: black and
// white, or for a colour set the eight ink colours (each channel 0 or
// 255). A cell of any other colour is damage, which reading it by one
// channel would hide.
std::int64_t strangeCells(const QImage& picture, bool colour) {
  const QImage rgb =
      picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
          ? picture
          : picture.convertToFormat(QImage::Format_ARGB32);
  std::int64_t strange = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb c = line[x] | 0xFF000000u;
      const bool inks = qAlpha(line[x]) == 0xFF && (qRed(c) == 0 || qRed(c) == 0xFF) &&
                        (qGreen(c) == 0 || qGreen(c) == 0xFF) &&
                        (qBlue(c) == 0 || qBlue(c) == 0xFF);
      const bool blackOrWhite = inks && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
      strange += colour ? !inks : !blackOrWhite;
    }
  }
  return strange;
}

// Blocks of `plane` (w x h cells each) that do not hold `black` black
// cells.
std::int64_t damagedBlocks(const BitPlane& plane, int w, int h, int black) {
  if (w <= 0 || h <= 0 || plane.width % w != 0 || plane.height % h != 0) return 0;
  Blocks blocks;
  blocks.w = w;
  blocks.h = h;
  blocks.width = plane.width / w;
  blocks.height = plane.height / h;
  std::int64_t damaged = 0;
  std::vector<int> counts;
  for (int by = 0; by < blocks.height; ++by) {
    blocks.countBand(plane, by, counts);
    damaged += std::count_if(counts.begin(), counts.end(), [black](int c) { return c != black; });
  }
  return damaged;
}

QString blocksDamaged(const QString& file, std::int64_t count, int black) {
  return QStringLiteral(
             "\"%1\": %2 %3 damaged: every block of this share holds %4 black %5, "
             "as its scheme gives it")
      .arg(file)
      .arg(count)
      .arg(count == 1 ? QStringLiteral("block is") : QStringLiteral("blocks are"))
      .arg(black)
      .arg(black == 1 ? QStringLiteral("cell") : QStringLiteral("cells"));
}

// Reads every share once into the stack and parity of `inks` (one Blocks
// for a black-and-white set, one an ink for a colour one). A share whose
// cells are of other colours than its set's, or (where `expectedBlack` of
// its index is not negative) whose blocks of w x h cells do not each hold
// that many black cells (per ink), is damaged: refused with the reason.
bool readPlanes(const QStringList& files, const std::vector<OpenedPicture>& opened,
                std::vector<Blocks>& inks, QString* why, const CancelToken* cancel,
                const std::vector<int>& expectedBlack, int w, int h) {
  bool read = true;
  readPlanesInOrder(
      opened, cancel,
      [&](int index, PlaneReadResult& share) {
        const QString& file = files.at(index);
        read = false;
        if (CancelToken::stopped(cancel) || share.outcome.kind == Outcome::Kind::Cancelled)
          return false;
        if (!share.outcome.ok()) {
          *why = QStringLiteral("\"%1\" could not be read: %2").arg(file, share.outcome.reason);
          return false;
        }
        if (!share.blackAndWhite() && !share.inked()) {
          if (const std::int64_t strange = strangeCells(share.picture, inks.size() > 1)) {
            *why = QStringLiteral("\"%1\" is damaged: %2 of its cells are of no colour %3")
                       .arg(file)
                       .arg(strange)
                       .arg(inks.size() > 1 ? QStringLiteral("of a colour share (the eight ink "
                                                             "colours)")
                                            : QStringLiteral("of a share (black or white)"));
            return false;
          }
        }
        const int black = expectedBlack.empty() ? -1 : expectedBlack.at(index);
        for (std::size_t ink = 0; ink < inks.size(); ++ink) {
          Blocks& blocks = inks[ink];
          // The plane is left in `share`, to be read over by a later share.
          BitPlane converted;
          if (!share.blackAndWhite() && !share.inked())
            converted = planeOfPicture(share.picture, static_cast<int>(ink));
          const BitPlane& plane = share.inked()           ? share.inks[ink]
                                  : share.blackAndWhite() ? share.plane
                                                          : converted;
          if (black >= 0) {
            if (const std::int64_t damaged = damagedBlocks(plane, w, h, black)) {
              *why = blocksDamaged(file, damaged, black);
              return false;
            }
          }
          if (blocks.stacked.empty()) {
            blocks.odd = plane;
            blocks.stacked = plane;
            continue;
          }
          if (plane.width != blocks.stacked.width || plane.height != blocks.stacked.height) {
            *why = QStringLiteral("\"%1\" differs in size from \"%2\"").arg(file, files.first());
            return false;
          }
          for (std::size_t i = 0; i < plane.bits.size(); ++i) {
            blocks.stacked.bits[i] |= plane.bits[i];
            blocks.odd.bits[i] ^= plane.bits[i];
          }
        }
        read = true;
        return true;
      },
      inks.size() > 1 ? InkPlanes::Yes : InkPlanes::No);
  return read && !CancelToken::stopped(cancel);
}

// The black cells every block of each share holds, in the order of the
// check's participants, where the layout fixes it: expanded blocks (the
// basis column's weight, and the padding) and square blocks of every row
// of the basis, without covers (an owner's cover cells follow its cover
// picture), from `basis`, the set's own. Empty where nothing is fixed or
// there is no basis.
std::vector<int> blockWeights(const StackCheckResult& check, const BasisPtr& basis) {
  const ShareDescription& d = check.set;
  if (!check.described || !d.covered.isEmpty() || d.layout == QLatin1String("size-invariant"))
    return {};
  if (!basis || basis->direct()) return {};
  const int cells = d.blockWidth * d.blockHeight;
  const int expansion = static_cast<int>(basis->expansion());
  int padding = 0;
  if (d.layout == QLatin1String("square")) {
    if (cells != expansion) return {};  // some rows drawn of more: the count varies
  } else {
    if (cells < expansion) return {};  // refused as damaged when recovered
    padding = cells - expansion;
  }
  std::vector<int> weights;
  for (const int p : check.participants) {
    if (p < 1 || p > 64) return {};
    const std::uint64_t bit = std::uint64_t{1} << (p - 1);
    weights.push_back(padding + static_cast<int>(std::count_if(
                                    basis->white.begin(), basis->white.end(),
                                    [bit](std::uint64_t row) { return (row & bit) != 0; })));
  }
  return weights;
}

RecoveryResult refusedWith(RecoveryResult result, const QString& why) {
  result.outcome = Outcome::refused(why);
  return result;
}

RecoveryResult stoppedWith(RecoveryResult result) {
  result.outcome = Outcome::cancelled();
  return result;
}

QString blockTooSmall(int w, int h, int expansion) {
  return QStringLiteral(
             "its description is damaged: a block of %1 x %2 is smaller than the scheme's %3 "
             "sub-pixels")
      .arg(w)
      .arg(h)
      .arg(expansion);
}

// The share of black in each smooth x smooth window of blocks of the
// plain stack, as grey: not the secret, but easier to read than the stack.
RecoveryResult recoverSmoothed(RecoveryResult result, const Blocks& b, int smooth,
                               const CancelToken* cancel) {
  QImage grey(b.width, b.height, QImage::Format_Grayscale8);
  const int before = (smooth - 1) / 2;
  const int after = smooth / 2;
  for (int y = 0; y < b.height; ++y) {
    if (CancelToken::stopped(cancel)) return stoppedWith(std::move(result));
    for (int x = 0; x < b.width; ++x) {
      int black = 0;
      int count = 0;
      // An R x R window for every R: for even R it reaches one further
      // down and right than up and left.
      for (int v = std::max(0, y - before); v <= std::min(b.height - 1, y + after); ++v) {
        for (int u = std::max(0, x - before); u <= std::min(b.width - 1, x + after); ++u) {
          black += b.stackedBlack(u, v);
          count += b.w * b.h;
        }
      }
      grey.scanLine(y)[x] = static_cast<uchar>(255 - 255 * black / count);
    }
  }
  result.picture = grey;
  return result;
}

// A colour set's inks recovered one by one, as one picture of their
// colours: exact inks as the eight ink colours, smoothed ones as each
// ink's share of white in its channel.
QImage combinedInks(const std::vector<RecoveryResult>& inks) {
  const QImage& first = inks.front().picture;
  if (first.format() == QImage::Format_Mono) {
    std::array<QImage, kInks> planes;
    for (std::size_t ink = 0; ink < planes.size(); ++ink) planes[ink] = inks[ink].picture;
    return inkPicture(planes);
  }
  QImage picture(first.size(), QImage::Format_RGB32);
  for (int y = 0; y < first.height(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < first.width(); ++x)
      out[x] = qRgb(inks[0].picture.constScanLine(y)[x], inks[1].picture.constScanLine(y)[x],
                    inks[2].picture.constScanLine(y)[x]);
  }
  return picture;
}

// k out of k without covers: XOR of all n shares gives each sub-pixel its
// row's parity, and odd rows are the black basis. Padding rows are black
// in all n shares, so they add n mod 2 to every block's count of odd
// sub-pixels.
RecoveryResult recoverByParity(RecoveryResult result, const Blocks& b, const ShareDescription& d,
                               const BasisPtr& basis, const CancelToken* cancel) {
  int padding = 0;
  if (d.layout != QLatin1String("size-invariant") && d.layout != QLatin1String("square")) {
    if (!basis)
      return CancelToken::stopped(cancel)
                 ? stoppedWith(std::move(result))
                 : refusedWith(std::move(result), QStringLiteral("the scheme of these shares "
                                                                 "could not be rebuilt"));
    const int expansion = static_cast<int>(basis->expansion());
    if (expansion > b.w * b.h)
      return refusedWith(std::move(result), blockTooSmall(b.w, b.h, expansion));
    padding = (b.w * b.h - expansion) * (d.n % 2);
  }
  QImage secret = monoPicture(b.width, b.height);
  std::vector<int> odd;
  for (int by = 0; by < b.height; ++by) {
    if (CancelToken::stopped(cancel)) return stoppedWith(std::move(result));
    b.countBand(b.odd, by, odd);
    uchar* line = secret.scanLine(by);
    for (int bx = 0; bx < b.width; ++bx)
      if (odd[bx] > padding) setIndexOne(line, bx);
  }
  result.picture = secret;
  result.exact = true;
  return result;
}

// Expanded blocks: a group stacks exactly the same number of black
// sub-pixels for every white pixel, and another, larger one for every
// black pixel; the basis rebuilt from the description says which.
RecoveryResult recoverByCounting(RecoveryResult result, const Blocks& b,
                                 const StackCheckResult& check, const BasisPtr& basis,
                                 const CancelToken* cancel) {
  const ShareDescription& d = check.set;
  const int covers = static_cast<int>(d.covered.size()) * d.coverRows;
  const int copies = d.covered.isEmpty() ? 1 : d.coverCopies;
  if (!basis)
    return CancelToken::stopped(cancel)
               ? stoppedWith(std::move(result))
               : refusedWith(std::move(result),
                             QStringLiteral("the scheme of these shares could not be rebuilt"));
  const int cells = b.w * b.h;
  const int expansion = static_cast<int>(basis->expansion());
  if (copies * expansion + covers > cells)
    return refusedWith(std::move(result), blockTooSmall(b.w, b.h, expansion));
  std::uint64_t group = 0;
  for (int p : check.participants) group |= std::uint64_t{1} << (p - 1);
  auto stacked = [&](const std::vector<std::uint64_t>& rows) {
    // Padding is black for everyone, and each cover's sub-pixel is black
    // for everyone but its owner: both black in any stack of two.
    const auto black = std::count_if(rows.begin(), rows.end(),
                                     [group](std::uint64_t row) { return (row & group) != 0; });
    return cells - copies * expansion + copies * static_cast<int>(black);
  };
  const int whiteLevel = stacked(basis->white);
  const int blackLevel = stacked(basis->black);
  QImage secret = monoPicture(b.width, b.height);
  int misfits = 0;
  std::vector<int> counts;
  for (int by = 0; by < b.height; ++by) {
    if (CancelToken::stopped(cancel)) return stoppedWith(std::move(result));
    b.countBand(b.stacked, by, counts);
    uchar* line = secret.scanLine(by);
    for (int bx = 0; bx < b.width; ++bx) {
      const int count = counts[bx];
      if (count == blackLevel) {
        setIndexOne(line, bx);
      } else if (count != whiteLevel) {
        ++misfits;
      }
    }
  }
  if (misfits > 0)
    return refusedWith(std::move(result),
                       QStringLiteral("%1 %2 of the stack %3 neither colour: the shares were "
                                      "changed or do not belong together")
                           .arg(misfits)
                           .arg(misfits == 1 ? QStringLiteral("block") : QStringLiteral("blocks"),
                                misfits == 1 ? QStringLiteral("fits") : QStringLiteral("fit")));
  result.picture = secret;
  result.exact = true;
  return result;
}

}  // namespace

RecoveryResult recoverSecret(const QStringList& files, int smooth, const CancelToken* cancel,
                             std::int64_t memoryBudget) {
  return recoverSecret(planRecovery(files, smooth, memoryBudget), files, cancel);
}

RecoveryResult recoverSecret(const RecoveryPlan& plan, const QStringList& files,
                             const CancelToken* cancel) {
  RecoveryResult result;
  result.summary = plan.check.summary;
  if (!plan.outcome.ok()) {
    result.outcome = plan.outcome;
    return result;
  }
  const ShareDescription& d = plan.check.set;
  std::vector<Blocks> inks(d.inks.isEmpty() ? 1 : kInks);
  QString why;
  // The plan's open files where it was made for these, else opened now.
  std::vector<OpenedPicture> opened = plan.check.opened;
  if (opened.size() != static_cast<std::size_t>(files.size())) opened = openForReading(files);
  // The set's basis, built once for the block check and the recovery,
  // where either needs it (k of k shares the size of the secret need none).
  BasisPtr basis;
  if (!plan.smoothed && (!plan.kOfK || d.layout != QLatin1String("size-invariant")))
    basis = basisOf(d, cancel);
  const std::vector<int> expected = blockWeights(plan.check, basis);
  if (CancelToken::stopped(cancel)) return stoppedWith(std::move(result));
  if (!readPlanes(files, opened, inks, &why, cancel, expected, d.blockWidth, d.blockHeight)) {
    if (CancelToken::stopped(cancel)) return stoppedWith(std::move(result));
    return refusedWith(std::move(result), why);
  }
  std::vector<RecoveryResult> recovered;
  for (Blocks& blocks : inks) {
    blocks.w = d.blockWidth;
    blocks.h = d.blockHeight;
    if (blocks.stacked.width % blocks.w != 0 || blocks.stacked.height % blocks.h != 0)
      return refusedWith(std::move(result),
                         QStringLiteral("its description is damaged: a block of %1 x %2 does not "
                                        "divide the share's %3 x %4 pixels")
                             .arg(blocks.w)
                             .arg(blocks.h)
                             .arg(blocks.stacked.width)
                             .arg(blocks.stacked.height));
    blocks.width = blocks.stacked.width / blocks.w;
    blocks.height = blocks.stacked.height / blocks.h;
    RecoveryResult ink = plan.smoothed ? recoverSmoothed(result, blocks, plan.smooth, cancel)
                         : plan.kOfK   ? recoverByParity(result, blocks, d, basis, cancel)
                                     : recoverByCounting(result, blocks, plan.check, basis, cancel);
    if (ink.picture.isNull()) return ink;
    // Each ink's planes go once it is recovered.
    blocks = Blocks();
    recovered.push_back(std::move(ink));
  }
  if (recovered.size() == 1) return std::move(recovered.front());
  result = recovered.front();
  result.picture = combinedInks(recovered);
  return result;
}

namespace {

// A 32-bit picture of the eight ink colours only.
bool onlyInkColours(const QImage& picture) {
  if (picture.format() != QImage::Format_RGB32) return false;
  for (int y = 0; y < picture.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x)
      if (!isPureInk(line[x])) return false;
  }
  return true;
}

}  // namespace

Outcome saveRecovered(const QImage& picture, const QString& name, QStringList* notes) {
  const bool bmp = name.toLower().endsWith(QLatin1String(".bmp"));
  ShareFileSet files({name});
  Outcome staged = files.stage(0);
  if (notes) *notes += files.notes();
  if (!staged.ok()) return staged;
  DescriptorWriter& out = *files.device(0);
  if (picture.format() == QImage::Format_Mono) {
    // Index 1 is black: a line's bytes, each mirrored, are a plane's row.
    static const std::array<std::uint8_t, 256> mirrored = [] {
      std::array<std::uint8_t, 256> table{};
      for (unsigned b = 0; b < 256; ++b)
        for (unsigned bit = 0; bit < 8; ++bit)
          if ((b >> bit) & 1u) table[b] |= static_cast<std::uint8_t>(0x80u >> bit);
      return table;
    }();
    const int width = picture.width();
    std::vector<std::uint64_t> row(static_cast<std::size_t>((width + 63) / 64));
    BlackRows rows;
    rows.width = width;
    rows.height = picture.height();
    rows.row = [&](std::int64_t y) {
      std::fill(row.begin(), row.end(), 0);
      const uchar* line = picture.constScanLine(static_cast<int>(y));
      auto* bytes = reinterpret_cast<std::uint8_t*>(row.data());
      for (int i = 0; i < (width + 7) / 8; ++i) bytes[i] = mirrored[line[i]];
      if (width % 64 != 0) row.back() &= (std::uint64_t{1} << (width % 64)) - 1;
      return static_cast<const std::uint64_t*>(row.data());
    };
    // The density a share without a description is written with.
    const QSize density = bmp ? QSize(3780, 3780) : QSize();
    if (Outcome written =
            writeBlackRows(rows, bmp ? ShareFormat::Bmp1 : ShareFormat::Png, density, out, {});
        !written.ok()) {
      written.file = name;
      return written;
    }
  } else if (onlyInkColours(picture)) {
    // A colour set's recovered inks: written as the shares are, a palette
    // PNG of the eight ink colours or a 24-bit BMP, row by row.
    const int width = picture.width();
    std::array<std::vector<std::uint64_t>, kInks> rows;
    for (std::vector<std::uint64_t>& row : rows)
      row.assign(static_cast<std::size_t>((width + 63) / 64), 0);
    std::int64_t filled = -1;
    const auto fill = [&](std::int64_t y) {
      if (y == filled) return;
      filled = y;
      for (std::vector<std::uint64_t>& row : rows) std::fill(row.begin(), row.end(), 0);
      const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(static_cast<int>(y)));
      for (int x = 0; x < width; ++x) {
        const QRgb c = line[x];
        const std::uint64_t bit = std::uint64_t{1} << (x % 64);
        if (qRed(c) == 0) rows[0][static_cast<std::size_t>(x / 64)] |= bit;
        if (qGreen(c) == 0) rows[1][static_cast<std::size_t>(x / 64)] |= bit;
        if (qBlue(c) == 0) rows[2][static_cast<std::size_t>(x / 64)] |= bit;
      }
    };
    std::array<BlackRows, kInks> inks;
    for (std::size_t ink = 0; ink < inks.size(); ++ink) {
      inks[ink].width = width;
      inks[ink].height = picture.height();
      inks[ink].row = [&fill, &rows, ink](std::int64_t y) {
        fill(y);
        return static_cast<const std::uint64_t*>(rows[ink].data());
      };
    }
    const QSize density = bmp ? QSize(3780, 3780) : QSize();
    if (Outcome written =
            writeInkRows(inks, bmp ? ShareFormat::Bmp24 : ShareFormat::Png, density, out, {});
        !written.ok()) {
      written.file = name;
      return written;
    }
  } else if (!picture.save(&out, bmp ? "BMP" : "PNG")) {
    return Outcome::writeFailed(!out.outcome().ok()
                                    ? out.outcome().reason
                                    : QStringLiteral("the picture could not be encoded"),
                                name);
  }
  if (Outcome finished = files.finish(0); !finished.ok()) return finished;
  return files.commit();
}

std::vector<int> blackCellsPerBlock(const StackCheckResult& check, const CancelToken* cancel) {
  const ShareDescription& d = check.set;
  // Built only where the layout fixes the count.
  if (!check.described || !d.covered.isEmpty() || d.layout == QLatin1String("size-invariant"))
    return {};
  return blockWeights(check, basisOf(d, cancel));
}

QStringList damagedShares(const QStringList& files, const std::vector<const BitPlane*>& planes,
                          const StackCheckResult& check, const std::vector<int>& black) {
  QStringList damaged;
  if (black.size() != planes.size()) return damaged;
  for (std::size_t i = 0; i < planes.size(); ++i) {
    const std::int64_t count =
        damagedBlocks(*planes[i], check.set.blockWidth, check.set.blockHeight, black[i]);
    if (count > 0)
      damaged << blocksDamaged(files.value(static_cast<qsizetype>(i)), count, black[i]);
  }
  return damaged;
}

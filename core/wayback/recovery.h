// SPDX-License-Identifier: GPL-3.0-or-later
// Stacks that know their shares: which set and participants a group of
// share files is, whether it is qualified, and the secret recovered from
// it exactly.
//
// Only shares that describe themselves (PNG shares with tessellon.* text)
// can be checked; for others the stack is what it always was.
#ifndef TESSELLON_CORE_WAYBACK_RECOVERY_H
#define TESSELLON_CORE_WAYBACK_RECOVERY_H

#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

#include "core/base/canceltoken.h"
#include "core/base/limits.h"
#include "core/base/outcome.h"
#include "core/files/planereader.h"
#include "core/files/sharedescription.h"

struct [[nodiscard]] StackCheckResult {
  // Every file describes itself, all of one set. False when a file does
  // not (the stack is then unchecked) or when the outcome says why not.
  bool described = false;
  // Refused for different sets, the same participant twice, a damaged
  // description.
  Outcome outcome;
  ShareDescription set;           // the first share's description
  std::vector<int> participants;  // in the order given
  bool qualified = false;
  // "participants 1 and 3 of a 2-out-of-3 set: qualified"
  QString summary;
  // When some files describe themselves and others do not: a sentence
  // saying that the set checks are off for this stack, and why.
  QString unchecked;
  // What the headers say, read here once for the plans that follow: each
  // file's size (as far as the headers could be read), the first file's
  // pixel aspect, and Unreadable for the first header that could not be.
  std::vector<QSize> sizes;
  QSizeF pixelAspect{1, 1};
  Outcome headers;
  // The files, left open for the job to read their cells from (as far as
  // their headers could be read).
  std::vector<OpenedPicture> opened;
  // Shares read back from paper say which of their cells were uncertain:
  // the secret pixels (blocks) any of them falls in, counted once each.
  std::int64_t uncertainPixels = 0;
};

// What stack, recover and print refuse in a share's description before
// anything is built from it, for a share of `cells`: a scheme this program
// cannot make, a block that does not divide the share (not looked at for
// an invalid size). Refused with the reason.
Outcome checkDescribedShare(const ShareDescription& d, QSize cells);
// Refused when the description's block does not divide `cells`.
Outcome checkBlocksDivide(const ShareDescription& d, QSize cells);

// Reads the descriptions of `files` (headers only) and judges the group.
StackCheckResult checkStack(const QStringList& files);

// What recovering from a group of shares takes, judged from their
// headers and descriptions alone (nothing decoded): Done when it can be
// done, else Refused, suggesting smoothing when only that is wanting, or
// shares that describe themselves (PNG) when these do not.
struct RecoveryPlan {
  StackCheckResult check;
  Outcome outcome;
  bool kOfK = false;      // recovered by parity rather than by counting
  bool smoothed = false;  // only a smoothed stack comes back, never the exact secret
  int smooth = 0;         // the window asked for
};
RecoveryPlan planRecovery(const QStringList& files, int smooth = 0,
                          std::int64_t memoryBudget = limits::kDefaultMemoryBudget);

struct [[nodiscard]] RecoveryResult {
  QImage picture;  // Format_Mono when exact, Format_Grayscale8 when smoothed
  bool exact = false;
  // Refused (as RecoveryPlan) or Cancelled when the picture is null.
  Outcome outcome;
  bool cancelled() const { return outcome.kind == Outcome::Kind::Cancelled; }
  QString summary;  // what the stack is
};

// The secret from a qualified group of shares: exact for expanded shares
// and for k out of k in both layouts. Size-invariant shares of other
// schemes are refused unless `smooth` > 0, which gives the share of black
// in each smooth x smooth window of the plain stack as grey: not the
// secret, but easier to read than the stack itself.
// Stops, Cancelled, soon after `cancel` is.
// Refused before anything is decoded when the shares' headers say it
// would need more than `memoryBudget` bytes.
RecoveryResult recoverSecret(const QStringList& files, int smooth = 0,
                             const CancelToken* cancel = nullptr,
                             std::int64_t memoryBudget = limits::kDefaultMemoryBudget);
// The same, as `plan` (of these files) planned it: the headers are not
// read again.
RecoveryResult recoverSecret(const RecoveryPlan& plan, const QStringList& files,
                             const CancelToken* cancel = nullptr);

// The black cells every block of each share of `check` (in its order)
// holds where the layout fixes the count (expanded blocks, and square
// blocks of every basis row, without covers); empty where nothing is fixed.
std::vector<int> blackCellsPerBlock(const StackCheckResult& check,
                                    const CancelToken* cancel = nullptr);
// Of `planes` (one per file, in the check's order), those with blocks that
// do not hold `black` black cells, each said with the count of its damaged
// blocks ("Share1.png": 37 blocks are damaged ...).
QStringList damagedShares(const QStringList& files, const std::vector<const BitPlane*>& planes,
                          const StackCheckResult& check, const std::vector<int>& black);

// Writes a recovered picture as `name`, all or nothing: a 1-bit BMP when
// the name ends in ".bmp" (in any case), else a PNG (1-bit when exact).
// WriteFailed with the system's reason (the caller names the file).
// What the folder's journals held that was ignored goes into `notes` when
// given.
Outcome saveRecovered(const QImage& picture, const QString& name, QStringList* notes = nullptr);

#endif  // TESSELLON_CORE_WAYBACK_RECOVERY_H

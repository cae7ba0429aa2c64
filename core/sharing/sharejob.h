// SPDX-License-Identifier: GPL-3.0-or-later
// The sharing pipeline: a request and a basis in, share files out.
//
// planRequest() works out what a request will take without doing any of
// it (the planner's planSharing() once the basis is built); runShareJob()
// carries it out: it reads and converts the secret,
// guards every output, takes the folder's lock, checks the disk, pads the
// basis into blocks (on a copy), paints, writes every file to a temporary
// and commits them all at once, or leaves the folder as it was. Both are
// free functions of values: they keep nothing between calls.
#ifndef TESSELLON_CORE_SHARING_SHAREJOB_H
#define TESSELLON_CORE_SHARING_SHAREJOB_H

#include <QSize>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "core/base/canceltoken.h"
#include "core/base/outcome.h"
#include "core/print/printlayout.h"
#include "core/scheme/basis.h"
#include "core/sharing/sharerequest.h"

class FileSystem;
class RandomSource;

// The steps of a job, for a face that says which one is running.
enum class SharePhase { Building, Painting, Writing };

// What a running job may tell its face, and how the face stops it. The
// callbacks only report; they are called on the job's thread.
struct JobControl {
  const CancelToken* token = nullptr;  // none: the job runs to its end
  // (done, total) work units; total is 0 while the amount is not known.
  std::function<void(std::int64_t done, std::int64_t total)> progress;
  std::function<void(SharePhase)> phase;
  // Called once with the plan, when it is within budget and before any
  // heavy work: what the job is about to write.
  std::function<void(const SharePlan&)> planned;
  // The source of the permutations; the calling thread's cryptographic
  // source unless a test substitutes one.
  RandomSource* random = nullptr;
  // What the files are written with; the system's unless a test gives one
  // that fails.
  FileSystem* fileSystem = nullptr;

  bool stopped() const { return CancelToken::stopped(token); }
};

// How a sharing job ended; on success the names written, participant 1
// first, then the PDF.
struct [[nodiscard]] ShareJobResult {
  Outcome outcome;
  QStringList files;
  // What the face should pass on though the job went ahead: parts of a
  // killed request's journal that were not acted on.
  QStringList notes;
  // The conversion the secret was shared with (Automatic resolved) and the
  // part of it that was black, once converted (-1 before).
  Conversion::Mode conversion = Conversion::Mode::Automatic;
  double blackFraction = -1;
  // With a PDF: how it prints (the dot chosen, the page).
  PrintPlan pdfPlan;
};

// The basis of the scheme `request` names, built within `token`'s reach
// (`working` is called as it goes), then planSharing(); or
// planWithoutBasis().
SharePlan planRequest(const ShareRequest& request, QSize readSize,
                      const CancelToken* token = nullptr,
                      const std::function<void()>& working = {});

// The checks that need no basis, so that a bad name is reported before a
// long build: the secret is a readable picture (its header) and the
// output folder exists. Done, with the header's size in *secretSize.
Outcome checkShareInputs(const ShareRequest& request, QSize* secretSize);

// Runs `request` with `basis` (made by the scheme `request` names, or any
// other for the same participants). Cancelled, refused, unreadable or a
// failed write leave every output as it was.
ShareJobResult runShareJob(const Basis& basis, const ShareRequest& request,
                         const JobControl& control = {});

// What participant's share (from 1) will look like from a distance:
// `secret` (a reduced copy) converted as the request says and `covers`
// (participant -> picture, any size) fitted to it, painted with `basis`,
// and each block shown as the grey of its cells, in the shape it prints.
// A cell-for-cell picture would show only noise; the block greys show the
// cover, and nothing of the secret. Null when it cannot be drawn (a blank
// cover, a layout without whole blocks); for a cover that would show
// nothing, with the reason in *refusal, as sharing would give it.
QImage previewShare(const Basis& basis, const ShareRequest& request, const QImage& secret,
                    const QMap<int, QImage>& covers, int participant, Outcome* refusal = nullptr);

// The whole request: the scheme factory, the basis (built within the
// token's reach) and the job.
ShareJobResult runShareRequest(const ShareRequest& request, const JobControl& control = {});

#endif  // TESSELLON_CORE_SHARING_SHAREJOB_H

// SPDX-License-Identifier: GPL-3.0-or-later
// The jobs that turn a group of share files into one file: their stack,
// the secret recovered from them, a print-ready PDF of them; the one that
// reads printed pages back into share files; and the one that writes a
// secret as it will be shared.
//
// Each is a request value and one function that carries it out and
// reports one Outcome. Every job guards its output before any work (never
// one of its shares, never a folder, an existing file only when the
// request allows it), plans its memory from the files' headers before it
// decodes a pixel, answers its token, and writes all or nothing: a job
// that ends in anything but Done has changed no file.
#ifndef TESSELLON_CORE_WAYBACK_FILEJOBS_H
#define TESSELLON_CORE_WAYBACK_FILEJOBS_H

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "core/base/limits.h"
#include "core/base/outcome.h"
#include "core/files/outputguard.h"
#include "core/print/printlayout.h"
#include "core/sharing/secretpicture.h"
#include "core/sharing/sharejob.h"
#include "core/sharing/sharewriter.h"
#include "core/wayback/recovery.h"

// What every such job reads and writes.
struct FileJobRequest {
  QStringList shares;
  QString output;  // written under this very name
  Replace replace = Replace::Never;
  std::int64_t memoryBudget = limits::kDefaultMemoryBudget;
};

// Written as PNG when the output's name ends in ".png", as BMP when it
// ends in ".bmp" (in any case); any other name is refused.
struct StackRequest : FileJobRequest {
  int zoom = 1;  // 1 to 20; lowered when the zoomed stack would not fit
};

struct RecoverRequest : FileJobRequest {
  int smooth = 0;  // see recoverSecret()
};

struct PrintRequest : FileJobRequest {
  PrintOptions options;
};

// How a job ended and what it found on the way (for the status lines a
// face shows): which set the shares are, the zoom a stack got, whether a
// recovered secret is exact, how the shares print.
struct [[nodiscard]] FileJobResult {
  Outcome outcome;
  StackCheckResult check;
  int zoom = 0;
  bool exact = false;
  QString summary;  // what the recovered stack is
  PrintPlan print;
  // What the output's folder held that was ignored (another folder's
  // journal, lines not of a job's own files), for the face to pass on.
  QStringList notes;
};

// Scans of printed share pages (`shares`) read back into share files: with
// one scan, `output` is the share file; with `intoFolder`, `output` is an
// existing folder that each page goes into as "Share<participant>.png"
// (".bmp" with `format` a BMP), as the sharing names its files. Pages of
// two sets, or one participant twice, are refused; all files or none are
// written.
struct UnscanRequest : FileJobRequest {
  bool intoFolder = false;
  ShareFormat format = ShareFormat::Png;
};

// One page read back.
struct UnscanPage {
  QString scan;
  QString output;
  int participant = 0;  // 0 for a share that had no description
  std::int64_t uncertain = 0;
  std::int64_t cells = 0;
  double pixelsPerCell = 0;
  bool verified = false;       // every cell as printed, by the page's digest
  std::int64_t corrected = 0;  // cells read wrong that were put right
  bool mirrored = false;       // it lay mirrored, and was read the right way round
};
struct [[nodiscard]] UnscanJobResult {
  Outcome outcome;
  std::vector<UnscanPage> pages;  // as far as they were read
  QStringList notes;              // as FileJobResult's
};
UnscanJobResult runUnscanJob(const UnscanRequest& request, const JobControl& control = {});

// The secret picture fitted and converted as sharing would, written as a
// 1-bit picture (BMP for a name ending in ".bmp", else PNG).
struct PreviewRequest {
  QString secret;
  Conversion conversion;
  QString output;
  Replace replace = Replace::Never;
  std::int64_t memoryBudget = limits::kDefaultMemoryBudget;
};

// What a job would come to, judged from the request and the headers and
// descriptions of its files alone: nothing is decoded and nothing written.
// Done when the job may run (with what it found: the set, the zoom the
// stack gets, whether the secret comes back exactly, how the shares
// print); otherwise the very refusal the job would end in, since each job
// begins with its plan.
FileJobResult planStackJob(const StackRequest& request);
FileJobResult planRecoverJob(const RecoverRequest& request);
FileJobResult planPrintJob(const PrintRequest& request);
Outcome planPreviewJob(const PreviewRequest& request);

FileJobResult runStackJob(const StackRequest& request, const JobControl& control = {});
FileJobResult runRecoverJob(const RecoverRequest& request, const JobControl& control = {});
// Needs a QGuiApplication (the captions are laid out with fonts).
FileJobResult runPrintJob(const PrintRequest& request, const JobControl& control = {});
Outcome runPreviewJob(const PreviewRequest& request, const JobControl& control = {});

// What `request.secret` comes to once fitted and converted (the output is
// not used): the conversion sharing would use and the part that is black.
struct SecretMeasure {
  Outcome outcome;
  Conversion::Mode mode = Conversion::Mode::Automatic;
  double blackFraction = 0;
};
SecretMeasure measureSecret(const PreviewRequest& request, const JobControl& control = {});

#endif  // TESSELLON_CORE_WAYBACK_FILEJOBS_H

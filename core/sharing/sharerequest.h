// SPDX-License-Identifier: GPL-3.0-or-later
// ShareRequest: one sharing request as a plain value.
//
// A face (a dialog, the command line, the benchmark) fills one in from
// what the user chose; the core plans it (no work done) or runs it as a
// job. Nothing in it refers back to the face, so it can be copied to a
// worker thread and run there.
#ifndef TESSELLON_CORE_SHARING_SHAREREQUEST_H
#define TESSELLON_CORE_SHARING_SHAREREQUEST_H

#include <QMap>
#include <QString>
#include <cstdint>

#include "core/base/limits.h"
#include "core/files/outputguard.h"
#include "core/files/sharedescription.h"
#include "core/print/printoptions.h"
#include "core/scheme/schemeparameters.h"
#include "core/sharing/secretpicture.h"
#include "core/sharing/shareplan.h"
#include "core/sharing/sharewriter.h"

struct ShareRequest {
  SchemeParameters scheme;
  QString secretFile;
  QString outputDirectory;  // empty: beside the secret
  ShareFormat format = ShareFormat::Bmp24;
  Conversion conversion;  // exact, at the secret's own size, unless set
  ShareLayout layout = ShareLayout::Expanded;
  bool forceSquare = false;
  // Square layout: basis rows per block, 1 .. m; 0 takes all m.
  std::uint32_t blockCells = 0;
  // Cover pictures: participant (from 1) -> a picture that participant's
  // share shows on its own. Converted like the secret and fitted to its
  // size; participants without one get noise.
  QMap<int, QString> covers;
  // The least contrast each cover must show, num / den (0: one row per
  // cover, the secret's contrast as high as covers allow).
  std::int64_t coverContrastNum = 0;
  std::int64_t coverContrastDen = 1;
  // A print-ready PDF of the shares, written all or nothing with them
  // (empty: none). An existing file is replaced only when pdfReplace says
  // so; the secret, a share of the set and a folder never are.
  QString pdfFile;
  PrintOptions pdfOptions;
  Replace pdfReplace = Replace::Never;
  // Files under the shares' names that are not this request's own
  // earlier shares (another secret's, another scheme's, or files this
  // program did not write) are replaced only when this says so.
  Replace replaceOtherShares = Replace::Allowed;
  std::int64_t memoryBudget = limits::kDefaultMemoryBudget;
};

#endif  // TESSELLON_CORE_SHARING_SHAREREQUEST_H

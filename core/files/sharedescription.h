// SPDX-License-Identifier: GPL-3.0-or-later
// ShareDescription: what a share file says about itself.
//
// PNG shares carry it as text chunks (tessellon.*) so that the stacking
// tool can tell which shares belong together and how to decode them. It
// describes the share and the scheme, never the secret.
#ifndef TESSELLON_CORE_FILES_SHAREDESCRIPTION_H
#define TESSELLON_CORE_FILES_SHAREDESCRIPTION_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/outcome.h"
#include "core/scheme/schemeparameters.h"

struct ShareDescription {
  QString scheme;  // "kofk", "kofn" or "gas"; empty when not described
  int k = 0;       // kofk and kofn
  int n = 0;
  QString sets;         // gas: the qualified sets, "1,2;2,3"
  int participant = 0;  // 1-based
  int blockWidth = 0;   // sub-pixels per secret pixel
  int blockHeight = 0;
  QString layout = QStringLiteral("expanded");
  // The best-contrast k of n: "optimal-small" (the smallest basis known) or
  // "optimal" (every column of the best weight classes); empty: standard.
  QString construction;
  QString setId;  // 32 hex digits, the same on every share of one request
  // The participants whose shares show a cover picture, ascending, the
  // same on every share of the set (never which pictures): each adds one
  // sub-pixel to every block.
  QList<int> covered;
  // With covers: the basis taken coverCopies times and coverRows rows per
  // cover (1 and 1 unless a cover contrast was asked for).
  int coverCopies = 1;
  int coverRows = 1;
  double dotMm = 0;  // the printed size of a pixel, when one was chosen (PNG pHYs)
  // "cmy" for a colour share (each of cyan, magenta and yellow shared with
  // the scheme, a cell the colour of its inks); empty for black and white.
  QString inks;
  // A share read back from paper: the cells (y * width + x, ascending)
  // read too near the threshold to be sure of, which a recovery counts.
  std::vector<std::int64_t> uncertain;

  bool described() const { return !scheme.isEmpty(); }

  // A pixel's printed width and height, the smaller 1: square blocks are
  // made of pixels stretched so that the block is square (a 3 x 1 block of
  // pixels three times as high as wide). 1 x 1 for other layouts.
  QSizeF pixelAspect() const;

  // What shares of this scheme say of themselves (participant 0, no set
  // id, the expanded layout); nothing for a scheme that is not named.
  static ShareDescription of(const std::optional<SchemeParameters>& scheme);

  // 128 fresh bits from the cryptographic source as 32 hex digits.
  static QString newSetId();

  // The key/value pairs as written into a PNG, keys with the "tessellon."
  // prefix, in a fixed order. Empty when not described.
  QList<QPair<QByteArray, QByteArray>> textChunks() const;

  // "a 2-out-of-3 set", "a set of 4, all 4 needed", "a set of 4 with
  // qualified sets 1,2;2,3"
  QString schemeText() const;
};

// A description read back from a picture's text chunks: nothing (and no
// problem) when there are no tessellon.* keys, a problem naming the key when
// one is missing or not well formed.
struct [[nodiscard]] DescriptionReadResult {
  std::optional<ShareDescription> description;
  Outcome outcome;  // Unreadable when the description is damaged
};
DescriptionReadResult readDescription(const QMap<QString, QString>& text);

#endif  // TESSELLON_CORE_FILES_SHAREDESCRIPTION_H

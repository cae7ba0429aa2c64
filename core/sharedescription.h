// ShareDescription: what a share file says about itself.
//
// PNG shares carry it as text chunks (tessellon.*) so that the stacking
// tool can tell which shares belong together and how to decode them. It
// describes the share and the scheme, never the secret.
#ifndef TESSELLON_CORE_SHAREDESCRIPTION_H
#define TESSELLON_CORE_SHAREDESCRIPTION_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct ShareDescription {
  QString scheme;  // "kofk", "kofn" or "gas"; empty when not described
  int k = 0;       // kofk and kofn
  int n = 0;
  QString sets;  // gas: the qualified sets, "1,2;2,3"
  int participant = 0;  // 1-based
  int blockWidth = 0;   // sub-pixels per secret pixel
  int blockHeight = 0;
  QString layout = QStringLiteral("expanded");
  QString construction;  // "optimal" for the best-contrast k of n; empty: standard
  QString setId;  // 32 hex digits, the same on every share of one request

  bool described() const { return !scheme.isEmpty(); }

  // 128 fresh bits from the cryptographic source as 32 hex digits.
  static QString newSetId();

  // The key/value pairs as written into a PNG, keys with the "tessellon."
  // prefix, in a fixed order. Empty when not described.
  QList<QPair<QByteArray, QByteArray>> textChunks() const;
};

#endif  // TESSELLON_CORE_SHAREDESCRIPTION_H

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/limits.h"

#include <QLocale>

namespace limits {

namespace {

QString humanBytes(double bytes, int extraDigits) {
  // Requests far past any machine (a 2^40-pixel secret) still get a figure.
  constexpr double kLargest = 9.0e18;
  if (!(bytes < kLargest)) return QStringLiteral("more than 8 EB");
  double scaled = bytes;
  while (scaled >= 1024.0) scaled /= 1024.0;
  // The C locale: messages read alike whatever the user's language, and
  // "2.4 kB" is what tests and scripts look for.
  return QLocale::c().formattedDataSize(static_cast<qint64>(bytes),
                                        (scaled < 10.0 ? 1 : 0) + extraDigits,
                                        QLocale::DataSizeTraditionalFormat);
}

}  // namespace

QString humanBytes(double bytes) { return humanBytes(bytes, 0); }

QString humanBytes(double bytes, double other) {
  // Two amounts that differ are never shown alike ("2.0 GB; the limit is
  // 2.0 GB"): digits are added until they part, or the bytes are given.
  for (int extra = 0; extra <= 6; ++extra) {
    const QString shown = humanBytes(bytes, extra);
    if (bytes == other || shown != humanBytes(other, extra)) return shown;
  }
  return QStringLiteral("%1 bytes").arg(static_cast<long long>(bytes));
}

}  // namespace limits

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/limits.h"

namespace limits {

namespace {

QString humanBytes(double bytes, int extraDigits) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
  int unit = 0;
  while (bytes >= 1024.0 && unit < 5) {
    bytes /= 1024.0;
    ++unit;
  }
  if (unit == 0) return QStringLiteral("%1 bytes").arg(static_cast<long long>(bytes));
  return QStringLiteral("%1 %2")
      .arg(bytes, 0, 'f', (bytes < 10.0 ? 1 : 0) + extraDigits)
      .arg(units[unit]);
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

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/limits.h"

namespace limits {

QString humanBytes(double bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
  int unit = 0;
  while (bytes >= 1024.0 && unit < 5) {
    bytes /= 1024.0;
    ++unit;
  }
  if (unit == 0) return QStringLiteral("%1 bytes").arg(static_cast<long long>(bytes));
  return QStringLiteral("%1 %2").arg(bytes, 0, 'f', bytes < 10.0 ? 1 : 0).arg(units[unit]);
}

}  // namespace limits

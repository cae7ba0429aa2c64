// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/shareformat.h"

// Bmp24 comes first because it is the default; shareFormatFromName searches only this list, so a
// format left out here could never be chosen by name.
QList<ShareFormat> allShareFormats() {
  return {ShareFormat::Bmp24, ShareFormat::Bmp1, ShareFormat::Png};
}

QString shareFormatName(ShareFormat format) {
  switch (format) {
    case ShareFormat::Bmp24:
      return QStringLiteral("bmp");
    case ShareFormat::Bmp1:
      return QStringLiteral("bmp1");
    case ShareFormat::Png:
      return QStringLiteral("png");
  }
  return {};
}

std::optional<ShareFormat> shareFormatFromName(const QString& name) {
  for (ShareFormat format : allShareFormats())
    if (shareFormatName(format) == name) return format;
  return std::nullopt;
}

QString shareFormatExtension(ShareFormat format) {
  // Bmp24 and Bmp1 share the extension "bmp", so only the format's name tells them apart.
  return format == ShareFormat::Png ? QStringLiteral("png") : QStringLiteral("bmp");
}

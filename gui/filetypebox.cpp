// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/filetypebox.h"

#include <QSettings>

namespace {
const char* const kKey = "shares/format";
}  // namespace

FileTypeBox::FileTypeBox(QWidget* parent) : QComboBox(parent) {
  setObjectName(QStringLiteral("fileTypeBox"));
  for (ShareFormat format : allShareFormats())
    addItem(shareFormatLabel(format), shareFormatName(format));
  const int remembered = findData(QSettings().value(kKey).toString());
  if (remembered >= 0) setCurrentIndex(remembered);
  connect(this, &QComboBox::currentIndexChanged, this,
          [this] { QSettings().setValue(kKey, currentData().toString()); });
}

ShareFormat FileTypeBox::format() const {
  return shareFormatFromName(currentData().toString()).value_or(ShareFormat::Bmp24);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/filetypebox.h"

#include <QSettings>

namespace {
const char* const kKey = "shares/format";

// Every box open now: a choice made in one dialog reaches the others.
QList<FileTypeBox*>& openBoxes() {
  static QList<FileTypeBox*> boxes;
  return boxes;
}
}  // namespace

FileTypeBox::FileTypeBox(QWidget* parent) : QComboBox(parent) {
  setObjectName(QStringLiteral("fileTypeBox"));
  for (ShareFormat format : allShareFormats())
    addItem(shareFormatLabel(format), shareFormatName(format));
  // findData gives -1 when nothing is stored or the stored name matches no item, and the box then
  // keeps the first, default item.
  const int remembered = findData(QSettings().value(kKey).toString());
  if (remembered >= 0) setCurrentIndex(remembered);
  // Setting another box's index fires that box's own handler. The inequality test stops the echo
  // from bouncing back, so each box changes once.
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    QSettings().setValue(kKey, currentData().toString());
    for (FileTypeBox* other : openBoxes())
      if (other != this && other->currentIndex() != index) other->setCurrentIndex(index);
  });
  openBoxes().append(this);
}

FileTypeBox::~FileTypeBox() { openBoxes().removeAll(this); }

ShareFormat FileTypeBox::format() const {
  // A box whose data names no known format reads as Bmp24.
  return shareFormatFromName(currentData().toString()).value_or(ShareFormat::Bmp24);
}

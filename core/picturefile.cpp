#include "core/picturefile.h"

#include <QImageReader>

#include "core/vcryptscheme.h"

namespace {

void allowLargePictures() {
  static const bool once = [] {
    const int budgetMb = static_cast<int>(VCryptScheme::kDefaultMemoryBudget >> 20);
    if (QImageReader::allocationLimit() < budgetMb) QImageReader::setAllocationLimit(budgetMb);
    return true;
  }();
  (void)once;
}

}  // namespace

QImage readPicture(const QString& fileName) {
  allowLargePictures();
  QImageReader reader(fileName);
  return reader.read();
}

QSize pictureSize(const QString& fileName) {
  allowLargePictures();
  QImageReader reader(fileName);
  if (!reader.canRead()) return {};
  const QSize size = reader.size();
  // Formats that cannot tell their size up front are decoded to learn it.
  return size.isValid() ? size : reader.read().size();
}

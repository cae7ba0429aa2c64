// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sharing/covers.h"

#include <algorithm>

#include "core/files/picturefile.h"
#include "core/sharing/sharepainter.h"

CoverRows coverShape(const ShareRequest& request, const Basis& basis) {
  // No covers, or a cover contrast numerator of zero or less, give a default CoverRows.
  if (request.covers.isEmpty() || request.coverContrastNum <= 0) return {};
  // Padding of an expanded block dilutes the covers too.
  const auto cellsOf = [&](std::uint32_t rows) -> std::uint32_t {
    // Cells a basis of `rows` sub-pixels takes: the whole expanded block, padding included, in the
    // expanded layout, else the rows themselves.
    if (request.layout != ShareLayout::Expanded) return rows;
    const BlockShape block = expandedBlock(rows, request.forceSquare);
    return block.width * block.height;
  };
  return coverRows(basis.expansion(), static_cast<std::uint32_t>(request.covers.size()),
                   request.coverContrastNum, request.coverContrastDen, cellsOf);
}

Outcome coverRefusal(const ShareRequest& request, const Basis& basis) {
  if (request.covers.isEmpty()) return Outcome::done();
  for (auto it = request.covers.begin(); it != request.covers.end(); ++it) {
    // Keys are participants counted from 1, so each must lie in 1 .. participants.
    if (it.key() < 1 || it.key() > static_cast<int>(basis.participants))
      return Outcome::refused(QStringLiteral("There is no participant %1 to give a cover to; "
                                             "participants are 1 to %2.")
                                  .arg(it.key())
                                  .arg(basis.participants));
  }
  // Refused for shares the size of the secret, a direct basis, or square blocks of a fixed cell
  // count.
  if (request.layout == ShareLayout::SizeInvariant || basis.direct() ||
      (request.layout == ShareLayout::Square && request.blockCells != 0))
    return Outcome::refused(QStringLiteral(
        "Cover pictures need blocks that hold every sub-pixel (expanded or square blocks), "
        "not shares the size of the secret or blocks of some sub-pixels."));
  // After the layout checks, the outcome of working out the cover rows decides.
  return coverShape(request, basis).outcome;
}

Conversion coverConversion(const ShareRequest& request) {
  Conversion conversion = request.conversion;
  // foldCover() fits the cover to the secret's size itself, so no maximum size applies here.
  conversion.maxSize = QSize();
  conversion.invert = false;
  // An Exact request becomes Automatic, which still keeps a black-and-white cover exact.
  if (conversion.mode == Conversion::Mode::Exact) conversion.mode = Conversion::Mode::Automatic;
  return conversion;
}

Outcome foldCover(QImage picture, int participant, const QString& name, QSize size,
                  const Conversion& conversion, std::vector<std::uint64_t>* masks) {
  // Stretched to exactly `size`, aspect ignored; a two-colour picture is scaled without smoothing
  // so it stays two-coloured.
  if (picture.size() != size)
    picture = picture.scaled(
        size, Qt::IgnoreAspectRatio,
        isBlackAndWhite(picture) ? Qt::FastTransformation : Qt::SmoothTransformation);
  const SecretBits bits(convertSecret(picture, conversion), &isPureBlack);
  const auto blacks = std::count(bits.black.begin(), bits.black.end(), 1);
  // All white or all black: the cover would add nothing visible.
  if (blacks == 0 || blacks == static_cast<std::ptrdiff_t>(bits.black.size())) {
    Outcome refused = Outcome::refused(
        QStringLiteral("The cover picture \"%1\" has no %2 pixel as converted, so participant "
                       "%3's share would show nothing of it.")
            .arg(name, blacks == 0 ? QStringLiteral("black") : QStringLiteral("white"))
            .arg(participant),
        name);
    refused.suggestion.convert = true;
    return refused;
  }
  // Participant 3 owns bit 2 of each pixel's mask; OR-ing lets several covers share one mask.
  const auto bit = static_cast<std::uint32_t>(participant - 1);
  for (std::size_t k = 0; k < bits.black.size(); ++k)
    (*masks)[k] |= std::uint64_t{bits.black[k]} << bit;
  return Outcome::done();
}

Outcome readCovers(const ShareRequest& request, QSize size, std::vector<std::uint64_t>* masks,
                   std::vector<std::uint32_t>* covered) {
  if (request.covers.isEmpty()) return Outcome::done();
  // One zeroed mask per secret pixel, row by row.
  masks->assign(static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()),
                0);
  const Conversion conversion = coverConversion(request);
  for (auto it = request.covers.begin(); it != request.covers.end(); ++it) {
    const QString& file = it.value();
    const PictureReadResult read = readPicture(file);
    // A cover that cannot be read stops the request, naming the file.
    if (!read.outcome.ok())
      return Outcome::unreadable(QStringLiteral("The cover picture \"%1\" could not be read: %2.")
                                     .arg(file, read.outcome.reason),
                                 file);
    const QImage& picture = read.picture;
    if (Outcome folded = foldCover(picture, it.key(), file, size, conversion, masks); !folded.ok())
      return folded;
    // Recorded from 0, in the map's key order, once the cover is folded in.
    covered->push_back(static_cast<std::uint32_t>(it.key() - 1));
  }
  return Outcome::done();
}

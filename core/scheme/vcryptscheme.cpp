// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/vcryptscheme.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "core/scheme/rowreduction.h"
#include "core/scheme/schemefactory.h"

namespace {

// Packs each row into one 64-bit word, bit c set exactly when cell (r, c) holds 1; any other cell
// value leaves the bit clear. One pointer walks all cells, relying on data() holding rows one
// after another, cols() cells each. Example: row [1, 0, 1] gives mask 5.
std::vector<std::uint64_t> masksOf(const Matrix& basis) {
  std::vector<std::uint64_t> masks(basis.rows(), 0);
  const std::int32_t* cell = basis.data();
  for (std::uint32_t r = 0; r < basis.rows(); ++r)
    for (std::uint32_t c = 0; c < basis.cols(); ++c, ++cell)
      if (*cell == 1) masks[r] |= std::uint64_t{1} << c;
  return masks;
}

}  // namespace

int VCryptScheme::setSecretFile(const QByteArray& name) {
  secretFile = name;
  return 1;
}

SchemeConstruction VCryptScheme::construction() const {
  SchemeConstruction made;
  made.participants = participants;
  made.qualifiedGroups = qualifiedGroups();
  // A basis given by hand is built the one way it can be: by the scheme
  // itself, on its own matrices.
  auto* self = const_cast<VCryptScheme*>(this);
  // The stop test is ignored and the build always reports true, so a basis given by hand cannot be
  // cancelled partway.
  made.build = [self](MaskRows& white, MaskRows& black, const std::function<bool()>&) {
    // buildBasis() expects both matrices empty, so any earlier ones are dropped first.
    self->whiteBasis.reset();
    self->blackBasis.reset();
    self->buildBasis();
    white = self->whiteBasis ? masksOf(*self->whiteBasis) : MaskRows{};
    black = self->blackBasis ? masksOf(*self->blackBasis) : MaskRows{};
    // The masks are the only result kept. With the matrices cleared, getBasisMatrices() later
    // remakes them from the reduced basis or the masks.
    self->whiteBasis.reset();
    self->blackBasis.reset();
    return true;
  };
  return made;
}

void VCryptScheme::buildFrom(const SchemeConstruction& made) {
  MaskRows white;
  MaskRows black;
  // The build's return value is not looked at; the matrices are made from whatever masks come
  // back.
  made.build(white, black, {});
  whiteBasis = matrixOfMasks(white, participants);
  blackBasis = matrixOfMasks(black, participants);
}

int VCryptScheme::getBasisMatrices(const Matrix*& white, const Matrix*& black) const {
  // The reduced basis wins over the raw masks, so once basis() has kept one, the matrices handed
  // out are reduced. Nothing is remade while both matrices exist.
  if ((!whiteBasis || !blackBasis) && expanded) {
    whiteBasis = matrixOfMasks(expanded->white, participants);
    blackBasis = matrixOfMasks(expanded->black, participants);
  } else if ((!whiteBasis || !blackBasis) && masksBuilt) {
    whiteBasis = matrixOfMasks(whiteMasks, participants);
    blackBasis = matrixOfMasks(blackMasks, participants);
  }
  if (!whiteBasis || !blackBasis) return 0;
  white = whiteBasis.get();
  black = blackBasis.get();
  return 1;
}

std::unique_ptr<Matrix> VCryptScheme::matrixOfMasks(const std::vector<std::uint64_t>& rows,
                                                    std::uint32_t n) {
  // Bit i of rows[r] sets cell (r, i) to 1; bits at n and above are dropped. Example: mask 5 with
  // n = 3 gives row [1, 0, 1].
  auto m = std::make_unique<Matrix>(static_cast<std::uint32_t>(rows.size()), n);
  for (std::uint32_t r = 0; r < rows.size(); ++r)
    for (std::uint32_t i = 0; i < n; ++i)
      if ((rows[r] >> i) & 1u) m->set(r, i, 1);
  return m;
}

void VCryptScheme::buildMasksNow() {
  whiteBasis.reset();
  blackBasis.reset();
  // Dropping the matrices first lets getBasisMatrices() remake them from these masks. With the
  // default construction the flag always ends up true.
  masksBuilt = construction().build(whiteMasks, blackMasks, {});
}

bool VCryptScheme::rowsEqual(const Matrix* a, std::uint32_t rowA, const Matrix* b,
                             std::uint32_t rowB, std::uint32_t count) {
  if (!a || !b || rowA >= a->rows() || rowB >= b->rows()) return false;
  // Each row starts at index times the matrix's own width, so rows of matrices of different widths
  // can be compared.
  const std::int32_t* left = a->data() + static_cast<std::size_t>(rowA) * a->cols();
  const std::int32_t* right = b->data() + static_cast<std::size_t>(rowB) * b->cols();
  return std::equal(left, left + count, right);
}

Matrix::Row VCryptScheme::orVectors(const Matrix::Row& a, const Matrix::Row& b) {
  // The result keeps a's length: cells of b past it are ignored, and cells of a past b's length
  // stay as they were. Example: [1, 0, 0] with [0, 1] gives [1, 1, 0].
  Matrix::Row result = a;
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) result[i] |= b[i];
  return result;
}

void VCryptScheme::removeCommonRows() {
  if (!whiteBasis || !blackBasis) return;
  const Matrix& white = *whiteBasis;
  const Matrix& black = *blackBasis;
  const std::uint32_t n = participants;
  const std::uint32_t whiteRows = white.rows();
  const std::uint32_t blackRows = black.rows();
  // With no white rows there is nothing to pair, and rowAt would send every index into the black
  // matrix.
  if (whiteRows == 0) return;
  auto rowAt = [&](std::uint32_t r) {
    return r < whiteRows ? white.data() + std::size_t{r} * white.cols()
                         : black.data() + std::size_t{r - whiteRows} * black.cols();
  };
  // Equal rows get equal ids: their rank among all rows sorted by content,
  // so that any cell values compare as the matrices hold them.
  std::vector<std::uint64_t> whiteId(whiteRows);
  std::vector<std::uint64_t> blackId(blackRows);
  std::vector<std::uint32_t> all(std::size_t{whiteRows} + blackRows);
  std::iota(all.begin(), all.end(), 0u);
  // Only the first n cells, one per participant, take part in the comparison.
  auto less = [&](std::uint32_t a, std::uint32_t b) {
    return std::lexicographical_compare(rowAt(a), rowAt(a) + n, rowAt(b), rowAt(b) + n);
  };
  std::sort(all.begin(), all.end(), less);
  std::uint64_t id = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    // The id grows only when a row is strictly greater than the one before, so equal rows share
    // it. Example: white [0,1], [1,1] and black [1,1], [1,0] sort as [0,1], [1,0], [1,1], [1,1],
    // giving white ids 0, 2 and black ids 2, 1.
    if (k > 0 && less(all[k - 1], all[k])) ++id;
    (all[k] < whiteRows ? whiteId[all[k]] : blackId[all[k] - whiteRows]) = id;
  }
  CommonRows common;
  // findCommonRows works on the ids alone and fills per-row removal flags for each matrix and the
  // number of pairs.
  findCommonRows(whiteId, blackId, common);
  if (common.count == 0) return;
  auto kept = [](const Matrix& from, const std::vector<bool>& removed, std::uint32_t count) {
    Matrix to(from.rows() - count, from.cols());
    std::uint32_t out = 0;
    MatrixStatus status = Ok;
    for (std::uint32_t r = 0; r < from.rows(); ++r)
      if (!removed[r]) to.setRow(out++, from.getRow(r, status));
    if (to.rows() == 0) {
      // Every row went: keep the width, as row removal would have.
      to = from;
      for (std::uint32_t r = from.rows(); r > 0; --r) to.removeRow(r - 1);
    }
    return to;
  };
  // The same count comes off both matrices, so after removal they still have equal row counts.
  Matrix reducedWhite = kept(white, common.white, common.count);
  Matrix reducedBlack = kept(black, common.black, common.count);
  *whiteBasis = std::move(reducedWhite);
  *blackBasis = std::move(reducedBlack);
}

int VCryptScheme::padBasis(std::uint32_t w, std::uint32_t h) {
  if (!whiteBasis || !blackBasis) return 0;
  // Done in 64 bits so that w * h cannot wrap before being compared with m.
  const std::uint64_t cells = std::uint64_t{w} * h;
  const std::uint32_t m = whiteBasis->rows();
  if (cells < m) return 0;
  // Example: w = 3, h = 2 and m = 4 give 6 cells, so 2 rows of all ones go on top of both
  // matrices.
  const auto k = static_cast<std::uint32_t>(cells - m);
  if (k == 0) return 1;
  const Matrix::Row ones(participants, 1);
  whiteBasis->insertRows(0, k, ones);
  blackBasis->insertRows(0, k, ones);
  return 1;
}

const Matrix* VCryptScheme::pickBasis(QRgb colour) const {
  if (!whiteBasis || !blackBasis) return nullptr;
  // Only pure black (0, 0, 0) selects the black basis; near-black and every other colour select
  // white.
  return isBlack(colour) ? blackBasis.get() : whiteBasis.get();
}

BasisResult VCryptScheme::basis(ShareLayout layout, const std::function<bool()>& stillGoing) {
  // A built basis serves every layout but the directly drawn one: handed
  // out before the construction is even made (for the best-contrast k of
  // n that is exact arithmetic on every plan).
  if (layout != ShareLayout::SizeInvariant && expanded) return {expanded, Outcome::done()};
  SchemeConstruction made = construction();
  // Direct drawing applies only to size-invariant shares of a construction that says it can draw
  // rows; any other case needs the built basis.
  const bool direct = layout == ShareLayout::SizeInvariant && made.directRow;
  if (!direct && expanded) return {expanded, Outcome::done()};
  // The masks the constructor built are moved into the build rather than made again. Clearing
  // masksBuilt stops a later call from handing over the emptied vectors.
  if (!direct && masksBuilt && made.outcome.ok()) {
    // Built by the constructor: taken over, not built twice.
    made.build = [this](MaskRows& white, MaskRows& black, const std::function<bool()>&) {
      white = std::move(whiteMasks);
      black = std::move(blackMasks);
      whiteMasks.clear();
      blackMasks.clear();
      masksBuilt = false;
      return true;
    };
  }
  BasisResult result = assembleBasis(made, layout, stillGoing);
  // A direct basis is not kept, so each size-invariant call makes the construction again. Clearing
  // the matrices makes getBasisMatrices() show the kept, reduced basis.
  if (result.basis && !result.basis->direct()) {
    // The matrices handed out from now on show the reduced basis.
    whiteBasis.reset();
    blackBasis.reset();
    expanded = result.basis;
  }
  return result;
}

#include "core/vcryptscheme.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <system_error>
#include <thread>

#include "core/picturefile.h"
#include "core/randomsource.h"
#include "core/sharecanvas.h"
#include "core/slotpermuter.h"

namespace {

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

// Order statistics over the black rows still present, so that "the i-th
// remaining row" and "how many remain before row o" cost O(log R).
class PresenceTree {
 public:
  explicit PresenceTree(std::uint32_t size) : tree(size + 1, 0), count(size) {
    for (std::uint32_t k = 1; k <= size; ++k) tree[k] = k & (0u - k);
    topBit = 1;
    while (topBit <= size / 2) topBit <<= 1;
  }
  std::uint32_t remaining() const { return count; }
  // Original index of the remaining row at position `rank`.
  // REQUIRES: rank < remaining().
  std::uint32_t select(std::uint32_t rank) const {
    std::uint32_t position = 0;
    const auto size = static_cast<std::uint32_t>(tree.size() - 1);
    for (std::uint32_t step = topBit; step != 0; step >>= 1) {
      const std::uint32_t next = position + step;
      if (next <= size && tree[next] <= rank) {
        position = next;
        rank -= tree[next];
      }
    }
    return position;
  }
  // Number of remaining rows before original index `index`.
  std::uint32_t rankOf(std::uint32_t index) const {
    std::uint32_t sum = 0;
    for (std::uint32_t k = index; k > 0; k -= k & (0u - k)) sum += tree[k];
    return sum;
  }
  void erase(std::uint32_t index) {
    const auto size = static_cast<std::uint32_t>(tree.size() - 1);
    for (std::uint32_t k = index + 1; k <= size; k += k & (0u - k)) --tree[k];
    --count;
  }

 private:
  std::vector<std::uint32_t> tree;
  std::uint32_t count;
  std::uint32_t topBit;
};

// Renames `from` to `to`, replacing `to` if it exists.
bool renameReplacing(const QString& from, const QString& to, QString* why) {
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                          std::filesystem::path(QFile::encodeName(to).toStdString()), error);
  if (error && why) *why = QString::fromStdString(error.message());
  return !error;
}

// What a newly created file gets: read and write for all, less the
// process's umask.
QFileDevice::Permissions newFilePermissions() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  QFileDevice::Permissions permissions;
  if (!(mask & S_IRUSR)) permissions |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
  if (!(mask & S_IWUSR)) permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
  if (!(mask & S_IRGRP)) permissions |= QFileDevice::ReadGroup;
  if (!(mask & S_IWGRP)) permissions |= QFileDevice::WriteGroup;
  if (!(mask & S_IROTH)) permissions |= QFileDevice::ReadOther;
  if (!(mask & S_IWOTH)) permissions |= QFileDevice::WriteOther;
  return permissions;
}

void removeQuietly(const QString& name) {
  if (!name.isEmpty()) QFile::remove(name);
}

struct PendingShare {
  QString target;
  QString temporary;
  QString backup;  // where an earlier file of the target's name was moved
  bool placed = false;
};

// Moves every temporary file over its target so that either all targets
// hold the new shares or, on failure, all hold what they held before.
bool commitShares(std::vector<PendingShare>& shares, QString* failedFile, QString* why) {
  bool ok = true;
  for (auto& share : shares) {
    if (!QFileInfo::exists(share.target)) continue;
    share.backup = share.temporary + QStringLiteral(".old");
    if (!renameReplacing(share.target, share.backup, why)) {
      share.backup.clear();
      *failedFile = share.target;
      ok = false;
      break;
    }
  }
  if (ok) {
    for (auto& share : shares) {
      if (!renameReplacing(share.temporary, share.target, why)) {
        *failedFile = share.target;
        ok = false;
        break;
      }
      share.placed = true;
    }
  }
  for (auto& share : shares) {
    if (ok) {
      removeQuietly(share.backup);
      continue;
    }
    if (share.placed) removeQuietly(share.target);
    removeQuietly(share.temporary);
    if (!share.backup.isEmpty()) renameReplacing(share.backup, share.target, nullptr);
  }
  return ok;
}

// Transposes an 8 x 8 bit matrix held as bytes (byte r, bit c) into
// (byte c, bit r); Hacker's Delight, section 7-3.
inline std::uint64_t transpose8x8(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

std::vector<std::uint64_t> rowMasks(const Matrix& basis) {
  std::vector<std::uint64_t> masks(basis.rows(), 0);
  const std::int32_t* cell = basis.data();
  for (std::uint32_t r = 0; r < basis.rows(); ++r)
    for (std::uint32_t c = 0; c < basis.cols(); ++c, ++cell)
      if (*cell == 1) masks[r] |= std::uint64_t{1} << c;
  return masks;
}

// 1 for every cell that paints black, 0 for the rest.
std::vector<std::uint8_t> blackFlags(const Matrix& basis) {
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(basis.rows()) * basis.cols());
  const std::int32_t* source = basis.data();
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = source[i] == 1 ? 1 : 0;
  return cells;
}

// The secret's black pixels, column by column (the order of painting):
// black[x * height + y].
struct SecretColumns {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> black;

  explicit SecretColumns(const QImage& secret)
      : width(secret.width()),
        height(secret.height()),
        black(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    for (int y = 0; y < height; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(secret.constScanLine(y));
      for (int x = 0; x < width; ++x)
        black[static_cast<std::size_t>(x) * static_cast<std::size_t>(height) +
              static_cast<std::size_t>(y)] = VCryptScheme::isBlack(line[x]);
    }
  }
  bool isBlack(int x, int y) const {
    return black[static_cast<std::size_t>(x) * static_cast<std::size_t>(height) +
                 static_cast<std::size_t>(y)] != 0;
  }
};

// Adds one painted column to the shared count; the reporting thread passes
// it to the caller's progress callback. False once the request is stopped.
bool columnDone(std::atomic<std::int64_t>& painted, std::atomic<bool>& stop, std::int64_t units,
                bool reports, std::int64_t total, const ProgressCallback& progress) {
  const std::int64_t now = painted += units;
  if (reports && progress && !progress(now, total)) stop = true;
  return !stop;
}

// Paints block columns [fromX, toX) of every share, for up to 64
// participants: rows as bit masks (bit i: participant i black), each block
// transposed into one bit string per share, bit k = sub-pixel k.
template <typename ColumnDone>
void paintMasked(std::vector<ShareCanvas>& shares, const Matrix& white, const Matrix& black,
                 const SecretColumns& secret, int fromX, int toX, SlotPermuter& permuter,
                 RandomSource& source, ColumnDone columnDone) {
  const auto n = static_cast<std::uint32_t>(shares.size());
  const std::uint32_t blockCells = white.rows();
  const std::vector<std::uint64_t> whiteMasks = rowMasks(white);
  const std::vector<std::uint64_t> blackMasks = rowMasks(black);
  const std::uint32_t wordsPerBlock = (blockCells + 63) / 64;
  const std::uint32_t groups = (n + 7) / 8;
  // placed[k]: the mask at sub-pixel k, padded with empty masks to whole
  // words; blockBits[word * n + i]: that word of share i's block.
  std::vector<std::uint64_t> placed(std::size_t{wordsPerBlock} * 64, 0);
  std::vector<std::uint64_t> blockBits(std::size_t{wordsPerBlock} * n);
  for (int x = fromX; x < toX; ++x) {
    for (int y = 0; y < secret.height; ++y) {
      const std::uint64_t* masks = secret.isBlack(x, y) ? blackMasks.data() : whiteMasks.data();
      const std::vector<std::uint32_t>& slot = permuter.draw(source);
      for (std::uint32_t j = 0; j < blockCells; ++j) placed[slot[j]] = masks[j];
      std::fill(blockBits.begin(), blockBits.end(), 0);
      // Eight sub-pixels of eight participants at a time: gather the mask
      // bytes into an 8 x 8 bit matrix and transpose it, giving each
      // participant a byte of sub-pixels.
      for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint32_t members = std::min<std::uint32_t>(8, n - 8 * g);
        for (std::uint32_t k = 0; k < blockCells; k += 8) {
          std::uint64_t square = 0;
          for (unsigned t = 0; t < 8; ++t)
            square |= ((placed[k + t] >> (8 * g)) & 0xFFu) << (8 * t);
          if (square == 0) continue;
          square = transpose8x8(square);
          std::uint64_t* out = blockBits.data() + std::size_t{k >> 6} * n + 8 * g;
          for (unsigned i = 0; i < members; ++i)
            out[i] |= ((square >> (8 * i)) & 0xFFu) << (k & 63);
        }
      }
      for (std::uint32_t i = 0; i < n; ++i) shares[i].orBlock(x, y, blockBits.data() + i, n);
    }
    if (!columnDone()) return;
  }
}

// The same for any number of participants, a column of the permuted basis
// at a time.
template <typename ColumnDone>
void paintCells(std::vector<ShareCanvas>& shares, const Matrix& white, const Matrix& black,
                const SecretColumns& secret, int fromX, int toX, SlotPermuter& permuter,
                RandomSource& source, ColumnDone columnDone) {
  const auto n = static_cast<std::uint32_t>(shares.size());
  const std::uint32_t blockCells = white.rows();
  const auto w = static_cast<std::uint32_t>(shares[0].width() / secret.width);
  const auto h = static_cast<std::uint32_t>(shares[0].height() / secret.height);
  const std::vector<std::uint8_t> whiteFlags = blackFlags(white);
  const std::vector<std::uint8_t> blackFlagsOfBlack = blackFlags(black);
  std::vector<std::uint32_t> sourceAt(blockCells);
  std::vector<std::uint8_t> column(blockCells);
  for (int x = fromX; x < toX; ++x) {
    for (int y = 0; y < secret.height; ++y) {
      const std::uint8_t* cells =
          secret.isBlack(x, y) ? blackFlagsOfBlack.data() : whiteFlags.data();
      const std::vector<std::uint32_t>& slot = permuter.draw(source);
      for (std::uint32_t j = 0; j < blockCells; ++j) sourceAt[slot[j]] = j;
      for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t q = 0; q < blockCells; ++q)
          column[q] = cells[std::size_t{sourceAt[q]} * n + i];
        VCryptScheme::drawBlock(shares[i], x, y, column.data(), blockCells, w, h);
      }
    }
    if (!columnDone()) return;
  }
}

}  // namespace

VCryptScheme::VCryptScheme(std::uint32_t n) : participants(n) {}

VCryptScheme::~VCryptScheme() {
  blackBasis.reset();
  whiteBasis.reset();
}

int VCryptScheme::setSecretFile(const QByteArray& name) {
  secretFile = name;
  return 1;
}

int VCryptScheme::getBasisMatrices(const Matrix*& white, const Matrix*& black) const {
  if (!whiteBasis || !blackBasis) return 0;
  white = whiteBasis.get();
  black = blackBasis.get();
  return 1;
}

bool VCryptScheme::rowsEqual(const Matrix* a, std::uint32_t rowA, const Matrix* b,
                             std::uint32_t rowB, std::uint32_t count) {
  if (!a || !b || rowA >= a->rows() || rowB >= b->rows()) return false;
  const std::int32_t* left = a->data() + static_cast<std::size_t>(rowA) * a->cols();
  const std::int32_t* right = b->data() + static_cast<std::size_t>(rowB) * b->cols();
  return std::equal(left, left + count, right);
}

Matrix::Row VCryptScheme::orVectors(const Matrix::Row& a, const Matrix::Row& b) {
  Matrix::Row result = a;
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) result[i] |= b[i];
  return result;
}

VCryptScheme::Block VCryptScheme::blockSize(std::uint32_t m, bool forceSquare) {
  const float s = std::sqrt(static_cast<float>(m));
  const auto up = static_cast<std::uint32_t>(std::ceil(s));
  const auto down = static_cast<std::uint32_t>(std::floor(s));
  if (forceSquare) return {up, up};
  Block block{up, down};
  if (std::uint64_t{block.width} * block.height < m) block.height = down + 1;
  return block;
}

void VCryptScheme::removeCommonRows() {
  if (!whiteBasis || !blackBasis) return;
  // The reduction pairs each white row with the first equal black row at or
  // after a moving scan position, exactly as a literal scan of both matrices
  // would, but finds that row through black rows sorted by content instead
  // of comparing row after row (10^11 comparisons for 20 participants).
  const Matrix& white = *whiteBasis;
  const Matrix& black = *blackBasis;
  const std::uint32_t n = participants;
  const std::uint32_t whiteRows = white.rows();
  const std::uint32_t blackRows = black.rows();
  if (whiteRows == 0) return;
  auto blackRow = [&](std::uint32_t r) { return black.data() + std::size_t{r} * black.cols(); };
  auto whiteRow = [&](std::uint32_t r) { return white.data() + std::size_t{r} * white.cols(); };

  // Equal rows get equal ids: the row itself as a bit mask where it fits,
  // otherwise its rank among all rows sorted by content.
  std::vector<std::uint64_t> whiteId(whiteRows);
  std::vector<std::uint64_t> blackId(blackRows);
  const bool masks = n <= 64 &&
                     std::all_of(white.data(), white.data() + std::size_t{whiteRows} * white.cols(),
                                 [](std::int32_t v) { return v == 0 || v == 1; }) &&
                     std::all_of(black.data(), black.data() + std::size_t{blackRows} * black.cols(),
                                 [](std::int32_t v) { return v == 0 || v == 1; });
  if (masks) {
    auto maskOf = [n](const std::int32_t* row) {
      std::uint64_t m = 0;
      for (std::uint32_t c = 0; c < n; ++c) m |= std::uint64_t(row[c]) << c;
      return m;
    };
    for (std::uint32_t r = 0; r < whiteRows; ++r) whiteId[r] = maskOf(whiteRow(r));
    for (std::uint32_t r = 0; r < blackRows; ++r) blackId[r] = maskOf(blackRow(r));
  } else {
    // Rows 0 .. whiteRows-1 are white, the rest black.
    auto rowAt = [&](std::uint32_t r) {
      return r < whiteRows ? whiteRow(r) : blackRow(r - whiteRows);
    };
    std::vector<std::uint32_t> all(std::size_t{whiteRows} + blackRows);
    std::iota(all.begin(), all.end(), 0u);
    auto less = [&](std::uint32_t a, std::uint32_t b) {
      return std::lexicographical_compare(rowAt(a), rowAt(a) + n, rowAt(b), rowAt(b) + n);
    };
    std::sort(all.begin(), all.end(), less);
    std::uint64_t id = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (k > 0 && less(all[k - 1], all[k])) ++id;
      (all[k] < whiteRows ? whiteId[all[k]] : blackId[all[k] - whiteRows]) = id;
    }
  }
  // Black rows by (id, index): the rows equal to a white row form one run,
  // in their original order.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> sorted(blackRows);
  for (std::uint32_t r = 0; r < blackRows; ++r) sorted[r] = {blackId[r], r};
  std::sort(sorted.begin(), sorted.end());
  // nextAlive[s]: the first position >= s in `sorted` whose row is still
  // present (path-compressed; blackRows means none).
  std::vector<std::uint32_t> nextAlive(blackRows + 1);
  std::iota(nextAlive.begin(), nextAlive.end(), 0u);
  auto findAlive = [&](std::uint32_t s) {
    std::uint32_t root = s;
    while (nextAlive[root] != root) root = nextAlive[root];
    while (nextAlive[s] != root) s = std::exchange(nextAlive[s], root);
    return root;
  };
  PresenceTree present(blackRows);
  std::vector<bool> whiteRemoved(whiteRows, false);
  std::vector<std::uint32_t> blackRemoved;

  std::uint32_t kept = 0;    // white rows kept so far: the scan's row j
  std::uint32_t scanAt = 0;  // position i in the remaining black rows
  for (std::uint32_t w = 0; w < whiteRows; ++w) {
    std::uint32_t match = blackRows;
    if (scanAt < present.remaining()) {
      const std::uint32_t from = present.select(scanAt);
      // The first black row equal to white row w at or after `from`.
      const auto at =
          std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(whiteId[w], from));
      const auto s = findAlive(static_cast<std::uint32_t>(at - sorted.begin()));
      if (s < blackRows && sorted[s].first == whiteId[w]) {
        match = sorted[s].second;
        nextAlive[s] = s + 1;
      }
    }
    if (match == blackRows) {
      // Not found: the scan runs off the end and moves to the next white row.
      ++kept;
      scanAt = kept;
      continue;
    }
    scanAt = present.rankOf(match);
    present.erase(match);
    whiteRemoved[w] = true;
    blackRemoved.push_back(match);
    if (scanAt >= present.remaining()) {
      // The scan ran off the end right after the removal: the white row that
      // moved into place is stepped over without being compared.
      ++w;
      if (w < whiteRows) ++kept;
      scanAt = kept;
    }
  }

  if (blackRemoved.empty()) return;
  Matrix reducedWhite(whiteRows - static_cast<std::uint32_t>(blackRemoved.size()), white.cols());
  Matrix reducedBlack(blackRows - static_cast<std::uint32_t>(blackRemoved.size()), black.cols());
  std::vector<bool> gone(blackRows, false);
  for (auto r : blackRemoved) gone[r] = true;
  auto copyKept = [](const Matrix& from, const std::vector<bool>& removed, Matrix& to) {
    std::uint32_t out = 0;
    MatrixStatus status = Ok;
    for (std::uint32_t r = 0; r < from.rows(); ++r) {
      if (!removed[r]) to.setRow(out++, from.getRow(r, status));
    }
  };
  copyKept(white, whiteRemoved, reducedWhite);
  copyKept(black, gone, reducedBlack);
  if (reducedWhite.rows() == 0) {
    // Every row went: keep the width, as row removal would have.
    reducedWhite = white;
    reducedBlack = black;
    for (std::uint32_t r = white.rows(); r > 0; --r) reducedWhite.removeRow(r - 1);
    for (std::uint32_t r = black.rows(); r > 0; --r) reducedBlack.removeRow(r - 1);
  }
  *whiteBasis = std::move(reducedWhite);
  *blackBasis = std::move(reducedBlack);
}

int VCryptScheme::padBasis(std::uint32_t w, std::uint32_t h) {
  if (!whiteBasis || !blackBasis) return 0;
  const std::uint64_t cells = std::uint64_t{w} * h;
  const std::uint32_t m = whiteBasis->rows();
  if (cells < m) return 0;
  const auto k = static_cast<std::uint32_t>(cells - m);
  if (k == 0) return 1;
  const Matrix::Row ones(participants, 1);
  whiteBasis->insertRows(0, k, ones);
  blackBasis->insertRows(0, k, ones);
  return 1;
}

const Matrix* VCryptScheme::pickBasis(QRgb colour) const {
  if (!whiteBasis || !blackBasis) return nullptr;
  return isBlack(colour) ? blackBasis.get() : whiteBasis.get();
}

int VCryptScheme::drawBlock(ShareCanvas& share, int x, int y, const std::uint8_t* values,
                            std::uint32_t count, std::uint32_t w, std::uint32_t h) {
  const int left = x * static_cast<int>(w);
  const int top = y * static_cast<int>(h);
  std::uint32_t k = 0;
  for (std::uint32_t row = 0; row < h && k < count; ++row) {
    for (std::uint32_t column = 0; column < w && k < count; ++column, ++k) {
      share.setBlack(left + static_cast<int>(column), top + static_cast<int>(row), values[k] == 1);
    }
  }
  return 1;
}

void VCryptScheme::rebuildBasis() {
  whiteBasis.reset();
  blackBasis.reset();
  buildBasis();
}

SharePlan VCryptScheme::plan(bool forceSquare, QSize secretSize) {
  rebuildBasis();
  const std::uint32_t built = whiteBasis ? whiteBasis->rows() : 0;
  removeCommonRows();
  SharePlan p = planFor(built, forceSquare, secretSize);
  p.relativeContrast = contrast();
  return p;
}

double VCryptScheme::contrast() const {
  if (!whiteBasis || !blackBasis || whiteBasis->rows() == 0) return 0;
  auto stackedBlack = [](const Matrix& m, const std::vector<std::uint32_t>& group) {
    std::int64_t black = 0;
    for (std::uint32_t r = 0; r < m.rows(); ++r) {
      const std::int32_t* row = m.data() + std::size_t{r} * m.cols();
      black +=
          std::any_of(group.begin(), group.end(), [&](std::uint32_t p) { return row[p] == 1; });
    }
    return black;
  };
  std::optional<std::int64_t> least;
  for (const auto& group : qualifiedGroups()) {
    const std::int64_t difference =
        stackedBlack(*blackBasis, group) - stackedBlack(*whiteBasis, group);
    if (!least || difference < *least) least = difference;
  }
  return least ? static_cast<double>(*least) / whiteBasis->rows() : 0;
}

SharePlan VCryptScheme::planFor(std::uint32_t built, bool forceSquare, QSize secretSize) const {
  SharePlan p;
  p.participants = participants;
  p.builtExpansion = built;
  p.expansion = whiteBasis ? whiteBasis->rows() : 0;
  p.memoryBudget = memoryBudget;
  if (p.expansion == 0) {
    p.withinBudget = false;
    p.refusal = QStringLiteral(
        "This scheme leaves no sub-pixel that tells black from white, so there is nothing to "
        "draw.");
    return p;
  }
  const Block block = blockSize(p.expansion, forceSquare);
  p.blockWidth = block.width;
  p.blockHeight = block.height;
  const double basisBytes =
      2.0 * (static_cast<double>(block.width) * block.height) * participants * 5.0;
  double memory = basisBytes;
  if (secretSize.isValid()) {
    p.secretSize = secretSize;
    p.shareWidth = std::int64_t{block.width} * secretSize.width();
    p.shareHeight = std::int64_t{block.height} * secretSize.height();
    const double pixels = static_cast<double>(p.shareWidth) * static_cast<double>(p.shareHeight);
    const double rowBytes = static_cast<double>((p.shareWidth * 3 + 3) / 4 * 4);
    p.shareFileBytes = static_cast<std::int64_t>(
        std::min(54.0 + rowBytes * static_cast<double>(p.shareHeight), 9.0e18));
    const double canvasBytes = std::ceil(static_cast<double>(p.shareWidth) / 64.0) * 8.0 *
                               static_cast<double>(p.shareHeight);
    memory += 8.0 * secretSize.width() * secretSize.height()  // the secret, read and converted
              + canvasBytes * participants                    // every share, a bit a pixel
              + 4.0 * pixels;                                 // one 32-bit share to save
    const bool tooWide = p.shareWidth > std::numeric_limits<int>::max() / 4 ||
                         p.shareHeight > std::numeric_limits<int>::max();
    if (tooWide) {
      p.withinBudget = false;
      p.refusal =
          QStringLiteral("Each share would be %1 x %2 pixels, more than a picture file can hold.")
              .arg(p.shareWidth)
              .arg(p.shareHeight);
    }
  }
  p.memoryBytes = static_cast<std::int64_t>(std::min(memory, 9.0e18));
  if (p.withinBudget && memory > static_cast<double>(memoryBudget)) {
    p.withinBudget = false;
    if (secretSize.isValid()) {
      p.refusal = QStringLiteral(
                      "Sharing this %1 x %2 picture among %3 participants would need %4 of "
                      "memory (each share %5 x %6 pixels); the limit is %7.")
                      .arg(secretSize.width())
                      .arg(secretSize.height())
                      .arg(participants)
                      .arg(humanBytes(memory))
                      .arg(p.shareWidth)
                      .arg(p.shareHeight)
                      .arg(humanBytes(static_cast<double>(memoryBudget)));
    } else {
      p.refusal = QStringLiteral("This scheme would need %1 of memory; the limit is %2.")
                      .arg(humanBytes(memory))
                      .arg(humanBytes(static_cast<double>(memoryBudget)));
    }
  }
  return p;
}

ShareResult VCryptScheme::writeShares(bool forceSquare, const ProgressCallback& progress) {
  ShareResult result;
  const QString secretName = QString::fromUtf8(secretFile);
  auto unreadable = [&]() {
    result.status = ShareResult::Status::SecretUnreadable;
    result.reason = QStringLiteral("The secret picture \"%1\" could not be read.").arg(secretName);
    return result;
  };
  // The size comes from the file's header, so that a request too large is
  // refused before the secret itself is decoded.
  const QSize secretSize = pictureSize(secretName);
  if (!secretSize.isValid()) return unreadable();
  const SharePlan p = plan(forceSquare, secretSize);
  if (!p.withinBudget) {
    result.status = ShareResult::Status::Refused;
    result.reason = p.refusal;
    return result;
  }
  QImage secretImage = readPicture(secretName);
  if (secretImage.isNull() || secretImage.size() != secretSize) return unreadable();
  // Share names: beside the secret, i.e. after its last "/", or in the
  // current directory when the name has none.
  const int slash = secretFile.lastIndexOf('/');
  const QString prefix =
      (outputDirectory.isEmpty()
           ? QString::fromUtf8(slash >= 0 ? secretFile.left(slash + 1) : QByteArray())
           : outputDirectory + (outputDirectory.endsWith('/') ? "" : "/")) +
      QStringLiteral("Share");
  const QString secretPath = QFileInfo(secretName).canonicalFilePath();
  for (std::uint32_t i = 0; i < participants; ++i) {
    const QString target = prefix + QString::number(i + 1) + QStringLiteral(".bmp");
    const QFileInfo existing(target);
    if (existing.isDir()) {
      result.status = ShareResult::Status::WriteFailed;
      result.failedFile = target;
      result.reason = QStringLiteral(
                          "The share \"%1\" could not be written: a folder of that "
                          "name is in the way.")
                          .arg(target);
      return result;
    }
    // Sharing a file called Share1.bmp would otherwise replace the secret
    // with its own share and lose it.
    if (existing.exists() && existing.canonicalFilePath() == secretPath) {
      result.status = ShareResult::Status::Refused;
      result.reason = QStringLiteral(
                          "The share \"%1\" would replace the secret picture itself. "
                          "Rename the secret or move it to another folder.")
                          .arg(target);
      return result;
    }
  }

  const int width = secretImage.width();
  const int height = secretImage.height();
  const SecretColumns secretPixels(secretImage.convertToFormat(QImage::Format_ARGB32));
  secretImage = QImage();
  const std::uint32_t w = p.blockWidth;
  const std::uint32_t h = p.blockHeight;
  const std::uint32_t blockCells = w * h;
  padBasis(w, h);

  const std::uint32_t n = participants;
  std::vector<ShareCanvas> shares;
  shares.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) shares.emplace_back(width, height, w, h);

  const std::int64_t pixels = std::int64_t{width} * height;
  const std::int64_t total = 2 * pixels * n;
  std::int64_t done = 0;
  auto cancelled = [&]() {
    result.status = ShareResult::Status::Cancelled;
    result.reason = QStringLiteral("Cancelled: no share was written.");
    return result;
  };
  // One permutation per secret pixel, drawn x outer and y inner; source row
  // j of the basis lands at position slot[j] of the block, which is
  // sub-pixel (slot[j] mod w, slot[j] div w).
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> painted{0};
  auto paintColumns = [&](int fromX, int toX, RandomSource& source, bool reports) {
    SlotPermuter permuter(blockCells);
    auto columnPainted = [&] {
      return columnDone(painted, stop, std::int64_t{height} * n, reports, total, progress);
    };
    if (n <= 64) {
      paintMasked(shares, *whiteBasis, *blackBasis, secretPixels, fromX, toX, permuter, source,
                  columnPainted);
    } else {
      paintCells(shares, *whiteBasis, *blackBasis, secretPixels, fromX, toX, permuter, source,
                 columnPainted);
    }
  };
  // Two threads paint halves of the picture when the draws come from the
  // system's source (each thread has its own); a substituted source is
  // drawn from in the documented order on this thread alone.
  const bool parallel =
      random == nullptr && width >= 2 && pixels * blockCells * n >= (std::int64_t{1} << 20);
  if (parallel) {
    const int half = width / 2;
    std::thread helper([&] { paintColumns(half, width, RandomSource::system(), false); });
    paintColumns(0, half, RandomSource::system(), true);
    helper.join();
  } else {
    paintColumns(0, width, random ? *random : RandomSource::system(), true);
  }
  if (stop) return cancelled();
  done = painted;

  std::vector<PendingShare> pending;
  auto discard = [&]() {
    for (const auto& share : pending) removeQuietly(share.temporary);
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    PendingShare share;
    share.target = prefix + QString::number(i + 1) + QStringLiteral(".bmp");
    QImage picture = shares[i].toImage();
    shares[i] = ShareCanvas(0, 0, 0, 0);
    QTemporaryFile file(share.target + QStringLiteral(".XXXXXX.part"));
    file.setAutoRemove(false);
    QString why;
    if (picture.isNull()) {
      why = QStringLiteral("there is not enough memory for the picture");
    } else if (!file.open()) {
      why = file.errorString();
    } else {
      share.temporary = file.fileName();
      pending.push_back(share);
      if (!picture.save(&file, "BMP", 100)) {
        why = file.error() != QFileDevice::NoError
                  ? file.errorString()
                  : QStringLiteral("the picture could not be encoded");
      } else if (!file.flush() || (file.close(), file.error() != QFileDevice::NoError)) {
        why = file.errorString();
      } else {
        // Temporary files are private to their owner; a share gets the
        // permissions of any new file.
        file.setPermissions(newFilePermissions());
      }
    }
    if (!why.isEmpty()) {
      discard();
      result.status = ShareResult::Status::WriteFailed;
      result.failedFile = share.target;
      result.reason =
          QStringLiteral("The share \"%1\" could not be written: %2.").arg(share.target, why);
      return result;
    }
    done += pixels;  // saving counts as much as painting, a share at a time
    if (progress && !progress(done, total)) {
      discard();
      return cancelled();
    }
  }

  QString failed;
  QString why;
  if (!commitShares(pending, &failed, &why)) {
    result.status = ShareResult::Status::WriteFailed;
    result.failedFile = failed;
    result.reason = QStringLiteral("The share \"%1\" could not be written: %2.").arg(failed, why);
    return result;
  }
  result.status = ShareResult::Status::Written;
  for (const auto& share : pending) result.files << share.target;
  return result;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/designs.h"

#include <QStringList>
#include <algorithm>
#include <bit>
#include <cstdlib>

namespace {

// --- Finite fields of odd order up to 20 ---------------------------------

bool isPrime(int p) {
  if (p < 2) return false;
  for (int d = 2; d * d <= p; ++d)
    if (p % d == 0) return false;
  return true;
}

// GF(q) for q = p or p^2 (p an odd prime): an element of GF(p^2) is
// a + b x with x^2 = t, t not a square mod p, numbered a + b p.
struct Field {
  int p = 0;
  int q = 0;
  int t = 0;

  int add(int u, int v) const {
    if (q == p) return (u + v) % p;
    return (u % p + v % p) % p + ((u / p + v / p) % p) * p;
  }
  int mul(int u, int v) const {
    if (q == p) return (u * v) % p;
    const int a = u % p, b = u / p, c = v % p, d = v / p;
    return (a * c + b * d * t) % p + ((a * d + b * c) % p) * p;
  }
  // The non-zero squares.
  std::vector<bool> squares() const {
    std::vector<bool> square(static_cast<std::size_t>(q), false);
    for (int a = 1; a < q; ++a) square[static_cast<std::size_t>(mul(a, a))] = true;
    return square;
  }
};

std::optional<Field> fieldOf(int q) {
  if (q % 2 == 0) return std::nullopt;
  if (isPrime(q)) return Field{q, q, 0};
  for (int p = 3; p * p <= q; p += 2) {
    if (p * p != q || !isPrime(p)) continue;
    for (int t = 2; t < p; ++t) {
      bool square = false;
      for (int a = 1; a < p && !square; ++a) square = (a * a) % p == t;
      if (!square) return Field{p, q, t};
    }
  }
  return std::nullopt;
}

using Blocks = std::vector<std::uint64_t>;  // a block: bit i for point i

// The translates D + x of a set D of GF(q), x over the field.
Blocks translates(const Field& f, const std::vector<int>& set) {
  Blocks blocks;
  for (int x = 0; x < f.q; ++x) {
    std::uint64_t block = 0;
    for (int d : set) block |= std::uint64_t{1} << f.add(d, x);
    blocks.push_back(block);
  }
  return blocks;
}

std::vector<int> residues(const Field& f, bool square) {
  const std::vector<bool> isSquare = f.squares();
  std::vector<int> set;
  for (int a = 1; a < f.q; ++a)
    if (isSquare[static_cast<std::size_t>(a)] == square) set.push_back(a);
  return set;
}

// A symmetric design on v = 4t - 1 points with blocks of (v - 1) / 2, any
// two points together in (v - 3) / 4: the squares of GF(v) and their
// translates where v is a prime power, else the even-parity hyperplane
// complements of GF(2)^a less its zero, where v + 1 = 2^a.
std::optional<Blocks> symmetricDesign(int v) {
  if (const std::optional<Field> f = fieldOf(v)) return translates(*f, residues(*f, true));
  if (!std::has_single_bit(static_cast<unsigned>(v + 1))) return std::nullopt;
  Blocks blocks;
  for (int a = 1; a <= v; ++a) {
    std::uint64_t block = 0;
    for (int point = 1; point <= v; ++point)
      if (std::popcount(static_cast<unsigned>(a & point)) % 2 == 0)
        block |= std::uint64_t{1} << (point - 1);
    blocks.push_back(block);
  }
  return blocks;
}

// --- Checking --------------------------------------------------------------

std::int64_t stacked(const std::vector<std::uint64_t>& rows, std::uint64_t group) {
  return std::count_if(rows.begin(), rows.end(), [group](std::uint64_t r) { return r & group; });
}

QString participantsText(std::uint64_t group) {
  QStringList names;
  for (int i = 0; i < 64; ++i)
    if ((group >> i) & 1u) names << QString::number(i + 1);
  return names.join(QLatin1Char(','));
}

// The kept data: bases the integer program found (bench/basissearch.cpp
// writes these lines). Checked on use like every other basis.
const char* const kSearched[] = {
#include "core/scheme/designsdata.inc"
    nullptr};

}  // namespace

Outcome checkSmallBasis(std::uint32_t k, std::uint32_t n, const SmallBasis& basis,
                        ExactContrast contrast) {
  const auto refused = [](const QString& why) { return Outcome::refused(why); };
  if (k < 2 || k > n || n > 64) return refused(QStringLiteral("k out of n needs 2 <= k <= n"));
  const std::size_t m = basis.white.size();
  if (m == 0 || basis.black.size() != m)
    return refused(QStringLiteral("the white and black bases differ in size"));
  const std::uint64_t everyone = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  for (const auto* rows : {&basis.white, &basis.black})
    for (std::uint64_t row : *rows)
      if (row & ~everyone) return refused(QStringLiteral("a sub-pixel names a participant past n"));
  // Short of k: the same columns, as a multiset, on both colours.
  QString breach;
  forEachGroup(n, k - 1, [&](std::uint64_t group) {
    std::vector<std::uint64_t> white;
    std::vector<std::uint64_t> black;
    for (std::size_t i = 0; i < m; ++i) {
      white.push_back(basis.white[i] & group);
      black.push_back(basis.black[i] & group);
    }
    std::sort(white.begin(), white.end());
    std::sort(black.begin(), black.end());
    if (white == black) return true;
    breach = QStringLiteral("participants %1 see the white and black bases differently")
                 .arg(participantsText(group));
    return false;
  });
  if (!breach.isEmpty()) return refused(breach);
  // k or more: at least the contrast, k exactly it somewhere. Past 14
  // participants only groups of k are counted, which is enough when every
  // white sub-pixel is black for all or none (a larger group then stacks
  // the same white and no less black).
  const bool plainWhite = std::all_of(basis.white.begin(), basis.white.end(),
                                      [&](std::uint64_t r) { return r == 0 || r == everyone; });
  if (n > 14 && !plainWhite)
    return refused(QStringLiteral("a basis for more than 14 participants must stack white alike"));
  const std::uint32_t largest = n > 14 ? k : n;
  const auto mm = static_cast<std::int64_t>(m);
  bool reached = false;
  for (std::uint32_t size = k; size <= largest && breach.isEmpty(); ++size) {
    forEachGroup(n, size, [&](std::uint64_t group) {
      const std::int64_t seen = stacked(basis.black, group) - stacked(basis.white, group);
      if (contrast.denominator * seen < contrast.numerator * mm) {
        breach = QStringLiteral("participants %1 see a contrast of %2/%3, less than %4/%5")
                     .arg(participantsText(group))
                     .arg(seen)
                     .arg(mm)
                     .arg(contrast.numerator)
                     .arg(contrast.denominator);
        return false;
      }
      if (size == k && contrast.denominator * seen == contrast.numerator * mm) reached = true;
      return true;
    });
  }
  if (!breach.isEmpty()) return refused(breach);
  if (!reached) return refused(QStringLiteral("no group of k sees exactly the best contrast"));
  return Outcome::done();
}

std::optional<SmallBasis> designBasis(std::uint32_t n) {
  if (n < 2 || n > 20) return std::nullopt;
  const int v = static_cast<int>(n);
  SmallBasis basis;
  Blocks blocks;
  if (n == 2) {
    blocks = {0b01, 0b10};
    basis.construction = QStringLiteral("Hadamard design");
  } else if (n % 4 == 3) {
    const std::optional<Blocks> design = symmetricDesign(v);
    if (!design) return std::nullopt;
    blocks = *design;
    basis.construction = QStringLiteral("Hadamard design");
  } else if (n % 4 == 0) {
    // The symmetric design on n - 1 points and a point at infinity, in
    // every block with it and in none of their complements: any two points
    // together in n/2 - 1 of the 2(n - 1) blocks.
    const std::optional<Blocks> design = symmetricDesign(v - 1);
    if (!design) return std::nullopt;
    const std::uint64_t finite = (std::uint64_t{1} << (v - 1)) - 1;
    const std::uint64_t infinity = std::uint64_t{1} << (v - 1);
    for (std::uint64_t block : *design) {
      blocks.push_back(block | infinity);
      blocks.push_back(finite & ~block);
    }
    basis.construction = QStringLiteral("Hadamard design");
  } else if (n % 4 == 1) {
    // The squares and the non-squares of GF(n), translated: 2n blocks, any
    // two points together in (n - 3) / 2.
    const std::optional<Field> f = fieldOf(v);
    if (!f) return std::nullopt;
    blocks = translates(*f, residues(*f, true));
    const Blocks others = translates(*f, residues(*f, false));
    blocks.insert(blocks.end(), others.begin(), others.end());
    basis.construction = QStringLiteral("Paley design");
  } else {
    // n - 1 = q, 1 mod 4: the squares with a point at infinity, and the
    // squares with zero, translated: 2q blocks of (q + 1) / 2, any two
    // points together in (q - 1) / 2.
    const std::optional<Field> f = fieldOf(v - 1);
    if (!f) return std::nullopt;
    const std::uint64_t infinity = std::uint64_t{1} << (v - 1);
    std::vector<int> squares = residues(*f, true);
    for (std::uint64_t block : translates(*f, squares)) blocks.push_back(block | infinity);
    squares.push_back(0);
    const Blocks withZero = translates(*f, squares);
    blocks.insert(blocks.end(), withZero.begin(), withZero.end());
    basis.construction = QStringLiteral("Paley design");
  }
  // White: everyone black in as many sub-pixels as each is in the black
  // basis (participant 1's count; the check holds the others to it).
  const auto r = static_cast<std::size_t>(stacked(blocks, 1));
  const std::uint64_t everyone = (std::uint64_t{1} << n) - 1;
  basis.black = blocks;
  basis.white.assign(blocks.size(), 0);
  std::fill_n(basis.white.begin(), r, everyone);
  return basis;
}

std::optional<SmallBasis> parseBasisEntry(const char* text, std::uint32_t* k, std::uint32_t* n) {
  const QStringList parts = QString::fromLatin1(text).split(QLatin1Char('|'));
  if (parts.size() != 3) return std::nullopt;
  const QStringList head = parts[0].simplified().split(QLatin1Char(' '));
  if (head.size() != 4) return std::nullopt;
  bool ok[4] = {false, false, false, false};
  const uint kk = head[0].toUInt(&ok[0]);
  const uint nn = head[1].toUInt(&ok[1]);
  const uint proven = head[2].toUInt(&ok[2]);
  const uint m = head[3].toUInt(&ok[3]);
  if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || proven > 1 || nn > 64 || m == 0 || m > 4096)
    return std::nullopt;
  SmallBasis basis;
  basis.construction = QStringLiteral("integer program");
  basis.proven = proven == 1;
  for (int side = 1; side <= 2; ++side) {
    std::vector<std::uint64_t>& rows = side == 1 ? basis.white : basis.black;
    const QString body = parts[side].simplified();
    const QString name = side == 1 ? QStringLiteral("white") : QStringLiteral("black");
    if (!body.startsWith(name)) return std::nullopt;
    const QStringList columns = body.mid(name.size()).simplified().split(QLatin1Char(' '));
    for (const QString& column : columns) {
      const QStringList maskAndCount = column.split(QLatin1Char('*'));
      if (maskAndCount.size() != 2) return std::nullopt;
      bool maskOk = false;
      bool countOk = false;
      const qulonglong mask = maskAndCount[0].toULongLong(&maskOk, 16);
      const uint count = maskAndCount[1].toUInt(&countOk);
      if (!maskOk || !countOk || count == 0 || rows.size() + count > m) return std::nullopt;
      rows.insert(rows.end(), count, mask);
    }
    if (rows.size() != m) return std::nullopt;
  }
  *k = kk;
  *n = nn;
  return basis;
}

const char* const* keptBases() { return kSearched; }

bool provenLeast(std::uint32_t k, std::uint32_t n, std::uint64_t m) {
  for (const char* const* entry = kSearched; *entry; ++entry) {
    const QStringList words = QString::fromLatin1(*entry).simplified().split(QLatin1Char(' '));
    if (words.size() < 4 || words[0].toUInt() != k || words[1].toUInt() != n) continue;
    if (words[2] == QLatin1String("1") && words[3].toULongLong() == m) return true;
  }
  return false;
}

QString basisEntryText(std::uint32_t k, std::uint32_t n, const SmallBasis& basis) {
  QString text =
      QStringLiteral("%1 %2 %3 %4").arg(k).arg(n).arg(basis.proven ? 1 : 0).arg(basis.white.size());
  for (int side = 1; side <= 2; ++side) {
    std::vector<std::uint64_t> rows = side == 1 ? basis.white : basis.black;
    std::sort(rows.begin(), rows.end());
    text += side == 1 ? QStringLiteral(" | white") : QStringLiteral(" | black");
    for (std::size_t i = 0; i < rows.size();) {
      std::size_t j = i;
      while (j < rows.size() && rows[j] == rows[i]) ++j;
      text += QStringLiteral(" %1*%2").arg(rows[i], 0, 16).arg(j - i);
      i = j;
    }
  }
  return text;
}

std::optional<SmallBasis> smallOptimalBasis(std::uint32_t k, std::uint32_t n,
                                            ExactContrast contrast, std::uint64_t weightClasses,
                                            Outcome* refusal) {
  std::optional<SmallBasis> found = k == 2 ? designBasis(n) : std::nullopt;
  // A kept basis replaces a design only when it is smaller; of the same
  // size, its proof (the integer program's) is the design's too.
  for (const char* const* entry = kSearched; *entry; ++entry) {
    const QStringList head = QString::fromLatin1(*entry).simplified().split(QLatin1Char(' '));
    if (head.size() < 2 || head[0].toUInt() != k || head[1].toUInt() != n) continue;
    if (head.contains(QStringLiteral("least"))) continue;
    std::uint32_t entryK = 0;
    std::uint32_t entryN = 0;
    std::optional<SmallBasis> kept = parseBasisEntry(*entry, &entryK, &entryN);
    if (!kept) {
      if (refusal)
        *refusal = Outcome::refused(
            QStringLiteral("the kept basis for %1 of %2 is damaged").arg(k).arg(n));
    } else if (!found || kept->white.size() < found->white.size()) {
      found = std::move(kept);
    } else if (kept->white.size() == found->white.size() && kept->proven) {
      found->proven = true;
    }
    break;
  }
  if (!found) return std::nullopt;
  if (weightClasses != 0 && found->white.size() > weightClasses) return std::nullopt;
  if (Outcome checked = checkSmallBasis(k, n, *found, contrast); !checked.ok()) {
    if (refusal) *refusal = checked;
    return std::nullopt;
  }
  if (static_cast<std::int64_t>(found->white.size()) == contrast.denominator ||
      provenLeast(k, n, found->white.size()))
    found->proven = true;
  return found;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/kausn.h"

#include <bit>
#include <memory>

#include "core/base/largevector.h"

// The rows of the two matrices as bit masks (bit i = participant i), with
// the bookkeeping that replaces the scans of the construction as first
// written: for each prefix (the first k cells) a queue of the rows not yet
// paired, lowest index first, so that "the first row with this prefix" and
// "the lowest unpaired row with this prefix" are found at once, and scan
// positions that only ever move forward.
class KausN::Construction {
 public:
  struct Side {
    std::vector<std::uint64_t> rows;  // the masks, kept 64-bit for the scheme
    std::vector<bool> paired;
    std::vector<std::uint32_t> next;  // the next unpaired row in the same queue
    std::vector<std::uint32_t> head;  // per prefix
    std::vector<std::uint32_t> tail;  // per prefix

    void append(std::uint32_t mask, std::uint32_t prefix) {
      const auto row = static_cast<std::uint32_t>(rows.size());
      rows.push_back(mask);
      paired.push_back(false);
      next.push_back(kNone);
      if (head[prefix] == kNone) {
        head[prefix] = row;
      } else {
        next[tail[prefix]] = row;
      }
      tail[prefix] = row;
    }
    // Takes the lowest unpaired row with this prefix out of its queue and
    // marks it paired; kNone if there is none.
    std::uint32_t pairFirst(std::uint32_t prefix) {
      const std::uint32_t row = head[prefix];
      if (row == kNone) return kNone;
      head[prefix] = next[row];
      paired[row] = true;
      return row;
    }
  };
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  Construction(std::uint32_t k, std::uint32_t n, const std::function<bool()>& stillGoing)
      : k(k), n(n), prefixMask((std::uint32_t{1} << k) - 1), stillGoing(stillGoing) {
    for (Side* side : {&white, &black}) {
      side->head.assign(std::size_t{1} << k, kNone);
      side->tail.assign(std::size_t{1} << k, kNone);
      // Room for the largest basis of n participants (16 of 20 has 1.9
      // million rows a side); more grows as usual.
      const std::size_t room = std::size_t{1} << (n + 1);
      reserveLarge(side->rows, room);
      reserveLarge(side->next, room);
    }
  }

  // Appends every row with mappedWeight(w) ones in first-ones order: the
  // positions of the ones, as an ascending tuple, increase
  // lexicographically. Read with cell n-1 as the lowest bit, that order is
  // decreasing numeric order, which is increasing order of the complement,
  // so the complements are walked with Gosper's next-combination step and
  // turned back, without building a row of cells for each.
  void appendWeightClass(std::uint32_t w, Side& side) {
    const std::uint32_t ones = mappedWeight(w);
    const std::uint32_t zeros = n - ones;
    const std::uint32_t full = (std::uint32_t{1} << n) - 1;
    auto append = [&](std::uint32_t reversed) {
      const std::uint32_t mask = reverseBits(reversed) >> (32 - n);
      side.append(mask, mask & prefixMask);
      if ((++appended & 0xFFFF) == 0 && stillGoing && !stillGoing()) stopped = true;
    };
    std::uint32_t complement = (std::uint32_t{1} << zeros) - 1;
    const std::uint32_t last = complement << ones;
    for (;;) {
      append(~complement & full);
      if (complement == last || stopped) break;
      const std::uint32_t lowest = complement & (0u - complement);
      const std::uint32_t ripple = complement + lowest;
      complement = (((ripple ^ complement) >> 2) / lowest) | ripple;
    }
  }

  // Classes above k/2 are widened by n - k ones.
  std::uint32_t mappedWeight(std::uint32_t w) const { return k - w >= w ? w : w + n - k; }

  static std::uint32_t reverseBits(std::uint32_t x) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
    return (x >> 16) | (x << 16);
  }

  // False when `stillGoing` stopped the construction.
  bool run() {
    // Phase 1: the weight classes 0 .. k, even ones white, odd ones black.
    for (std::uint32_t w = 0; w <= k; ++w) appendWeightClass(w, w % 2 == 0 ? white : black);
    // Phase 2: every prefix r in counting order marks the first row with
    // that prefix in the matrix of r's parity.
    for (std::uint32_t r = 0; r <= prefixMask; ++r) {
      (std::popcount(r) % 2 == 1 ? black : white).pairFirst(r);
    }
    // Phase 3: pair white rows in order with the lowest unpaired black row
    // of the same prefix; an unpaired row brings a new class into the other
    // matrix.
    std::uint32_t whiteAt = 0;
    std::uint32_t blackAt = 0;
    for (;;) {
      if (stopped) return false;
      bool whiteUnpaired = false;
      for (; whiteAt < white.rows.size(); ++whiteAt) {
        if (white.paired[whiteAt]) continue;
        const std::uint32_t prefix = white.rows[whiteAt] & prefixMask;
        if (black.pairFirst(prefix) == kNone) {
          whiteUnpaired = true;
          break;
        }
        white.paired[whiteAt] = true;
      }
      if (whiteUnpaired) {
        appendWeightClass(
            static_cast<std::uint32_t>(std::popcount(white.rows[whiteAt] & prefixMask)), black);
        continue;
      }
      while (blackAt < black.rows.size() && black.paired[blackAt]) ++blackAt;
      if (blackAt == black.rows.size()) break;
      appendWeightClass(static_cast<std::uint32_t>(std::popcount(black.rows[blackAt] & prefixMask)),
                        white);
    }
    return !stopped;
  }

  static std::vector<std::uint64_t> masks(Side& side) {
    std::vector<std::uint64_t> rows = std::move(side.rows);
    side = Side{};
    return rows;
  }

  Side white;
  Side black;

 private:
  const std::uint32_t k;
  const std::uint32_t n;
  const std::uint32_t prefixMask;
  const std::function<bool()>& stillGoing;
  std::uint64_t appended = 0;
  bool stopped = false;
};

KausN::KausN(std::uint32_t k, std::uint32_t n) : VCryptScheme(n), threshold(k) { buildMasksNow(); }

bool KausN::nextCombination(Matrix::Row& v) {
  const auto n = static_cast<std::int64_t>(v.size());
  std::int64_t i = n - 1;
  std::int64_t j = 0;
  for (;;) {
    while (i >= 0 && v[static_cast<std::size_t>(i)] != 1) --i;
    if (i < 0) return false;
    v[static_cast<std::size_t>(i)] = 0;
    ++j;
    if (i + j < n) {
      for (std::int64_t c = i + 1; c <= i + j; ++c) v[static_cast<std::size_t>(c)] = 1;
      return true;
    }
  }
}

bool KausN::nextBinary(Matrix::Row& r, std::uint32_t& ones) {
  bool carry = true;
  ones = 0;
  for (auto& cell : r) {
    if (carry) {
      if (cell == 1) {
        cell = 0;
      } else {
        cell = 1;
        carry = false;
      }
    }
    if (cell == 1) ++ones;
  }
  return !carry;
}

bool KausN::prefixMatches(const Matrix::Row& a, const Matrix::Row& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

SchemeConstruction KausN::constructionFor(std::uint32_t k, std::uint32_t n) {
  SchemeConstruction made;
  made.participants = n;
  made.scheme = SchemeParameters::kOfN(static_cast<int>(k), static_cast<int>(n));
  made.build = [k, n](MaskRows& white, MaskRows& black, const std::function<bool()>& stillGoing) {
    Construction construction(k, n, stillGoing);
    if (!construction.run()) return false;
    white = Construction::masks(construction.white);
    black = Construction::masks(construction.black);
    return true;
  };
  // Every group of k sees the same (the matrices are unions of whole weight
  // classes), so the first k participants stand for all.
  std::vector<std::uint32_t> first(k);
  for (std::uint32_t i = 0; i < k; ++i) first[i] = i;
  made.qualifiedGroups = {first};
  return made;
}

SchemeConstruction KausN::construction() const { return constructionFor(threshold, participants); }

void KausN::buildBasis() { buildFrom(construction()); }

std::vector<std::vector<std::uint32_t>> KausN::qualifiedGroups() const {
  return construction().qualifiedGroups;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/kausn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "testsupport.h"

namespace {

using Rows = std::vector<std::string>;

// The construction exactly as first written: scans from row 0, ordered sets
// of paired rows, a fresh pairing pass after every appended class.
class LiteralKausN {
 public:
  // Even weights 0 .. k go to white, odd to black; each length-k prefix then marks the first
  // matching row of its parity's matrix, and each unpaired row found later adds a weight class to
  // the other matrix. For 2 of 3: white 000, 111; black 100, 010, 001; black 001 stays unpaired,
  // its prefix has 0 ones, so white gets 000, which then pairs with it.
  LiteralKausN(std::uint32_t k, std::uint32_t n) : k(k), n(n) {
    for (std::uint32_t w = 0; w <= k; ++w) appendWeightClass(w, w % 2 == 0 ? white : black);
    Matrix::Row r(k, 0);
    std::uint32_t ones = 0;
    // Starts from the all-zero prefix; nextBinary returns false once it wraps back to zero, so
    // every prefix is visited once.
    do {
      auto& m = ones % 2 == 1 ? black : white;
      auto& paired = ones % 2 == 1 ? pairedBlack : pairedWhite;
      MatrixStatus s = Ok;
      // Only the first matching row is marked; later matches stay unpaired.
      for (std::uint32_t p = 0; p < m->rows(); ++p) {
        if (KausN::prefixMatches(r, m->getRow(p, s))) {
          paired.insert(p);
          break;
        }
      }
    } while (KausN::nextBinary(r, ones));
    for (;;) {
      bool inWhite = false;
      std::uint32_t c = 0;
      if (!findUnpaired(inWhite, c)) break;
      appendWeightClass(c, inWhite ? black : white);
    }
  }
  std::optional<Matrix> white;
  std::optional<Matrix> black;

 private:
  void appendWeightClass(std::uint32_t w, std::optional<Matrix>& m) {
    // Weights up to k / 2 keep w ones, larger ones get n - k more, e.g. k = 2, n = 3 maps weight 2
    // to 3 ones; since w <= k, mapped never exceeds n. Every n-bit row with that many ones is
    // appended, starting with the ones at the front.
    const std::uint32_t mapped = k - w >= w ? w : w + n - k;
    Matrix::Row v(n, 0);
    for (std::uint32_t i = 0; i < mapped; ++i) v[i] = 1;
    do {
      if (!m) {
        m.emplace(1, n);
        m->setRow(0, v);
      } else {
        m->insertRow(m->rows(), v);
      }
    } while (KausN::nextCombination(v));
  }
  std::uint32_t prefixOnes(const Matrix& m, std::uint32_t row) const {
    // Counts ones in the first k columns only.
    std::uint32_t c = 0;
    for (std::uint32_t i = 0; i < k; ++i) {
      std::int32_t v = 0;
      m.get(row, i, v);
      c += v == 1;
    }
    return c;
  }
  bool findUnpaired(bool& inWhite, std::uint32_t& c) {
    // Unpaired white rows are tried in order, each against the first unpaired black row equal in
    // its first k columns; the first white row left without a partner is reported, then any
    // unpaired black row. Pairings made here persist across calls, and false means every row is
    // paired.
    for (std::uint32_t i = 0; i < white->rows(); ++i) {
      if (pairedWhite.count(i)) continue;
      for (std::uint32_t j = 0; j < black->rows(); ++j) {
        if (pairedBlack.count(j)) continue;
        if (VCryptScheme::rowsEqual(&*white, i, &*black, j, k)) {
          pairedWhite.insert(i);
          pairedBlack.insert(j);
          break;
        }
      }
      if (!pairedWhite.count(i)) {
        inWhite = true;
        c = prefixOnes(*white, i);
        return true;
      }
    }
    for (std::uint32_t j = 0; j < black->rows(); ++j) {
      if (!pairedBlack.count(j)) {
        inWhite = false;
        c = prefixOnes(*black, j);
        return true;
      }
    }
    return false;
  }

  const std::uint32_t k;
  const std::uint32_t n;
  std::set<std::uint32_t> pairedWhite;
  std::set<std::uint32_t> pairedBlack;
};

// Copies, so the matrices outlive the scheme, which callers pass as a temporary.
struct Basis {
  Matrix white{0, 0};
  Matrix black{0, 0};
};
Basis basisOf(const VCryptScheme& scheme) {
  const Matrix* white = nullptr;
  const Matrix* black = nullptr;
  EXPECT_EQ(scheme.getBasisMatrices(white, black), 1);
  return {*white, *black};
}

TEST(KausNTest, WorkedExamples) {
  struct Case {
    std::uint32_t k, n;
    Rows white, black;
  };
  // In 3 of 4, weight 2 maps to 3 ones in white and weight 3 to 4 ones in black; pairing then adds
  // 0000 to white and 1111 to black.
  const Case cases[] = {
      {2, 3, {"000", "111", "000"}, {"100", "010", "001"}},
      {3,
       4,
       {"0000", "1110", "1101", "1011", "0111", "0000"},
       {"1000", "0100", "0010", "0001", "1111", "1111"}},
      {3, 3, {"000", "110", "101", "011"}, {"100", "010", "001", "111"}},
      {4,
       4,
       {"0000", "1100", "1010", "1001", "0110", "0101", "0011", "1111"},
       {"1000", "0100", "0010", "0001", "1110", "1101", "1011", "0111"}},
  };
  for (const Case& c : cases) {
    const Basis basis = basisOf(KausN(c.k, c.n));
    EXPECT_EQ(rowsOf(basis.white), c.white) << c.k << " of " << c.n;
    EXPECT_EQ(rowsOf(basis.black), c.black) << c.k << " of " << c.n;
  }
}

TEST(KausNTest, PixelExpansionTable) {
  // Rows by k (down) and n (across), from the construction's definition.
  const std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> rows = {
      {{2, 2}, 2},    {{2, 3}, 3},   {{2, 4}, 4},   {{2, 5}, 5},   {{2, 6}, 6},   {{2, 7}, 7},
      {{2, 8}, 8},    {{3, 3}, 4},   {{3, 4}, 6},   {{3, 5}, 8},   {{3, 6}, 10},  {{3, 7}, 12},
      {{3, 8}, 14},   {{4, 4}, 8},   {{4, 5}, 15},  {{4, 6}, 24},  {{4, 7}, 35},  {{4, 8}, 48},
      {{5, 5}, 16},   {{5, 6}, 30},  {{5, 7}, 48},  {{5, 8}, 70},  {{6, 6}, 32},  {{6, 7}, 70},
      {{6, 8}, 128},  {{7, 7}, 64},  {{7, 8}, 140}, {{8, 8}, 128}, {{2, 20}, 20}, {{3, 20}, 38},
      {{4, 20}, 360}, {{5, 20}, 735}};
  for (const auto& [kn, m] : rows) {
    KausN scheme(kn.first, kn.second);
    EXPECT_EQ(basisOf(scheme).white.rows(), m) << kn.first << " of " << kn.second;
    EXPECT_EQ(basisOf(scheme).black.rows(), m) << kn.first << " of " << kn.second;
  }
}

TEST(KausNTest, FiveOfNineLosesOneCommonRow) {
  // plan keeps 96 of the 97 built rows and measures the relative contrast against those 96.
  KausN scheme(5, 9);
  EXPECT_EQ(basisOf(scheme).white.rows(), 97u);
  const SharePlan plan = scheme.plan(false);
  EXPECT_EQ(plan.builtExpansion, 97u);
  EXPECT_EQ(plan.expansion, 96u);
  EXPECT_DOUBLE_EQ(plan.relativeContrast, 1.0 / 96);
}

TEST(KausNTest, EqualsTheLiteralConstruction) {
  // Every k from 2 to n, for n up to 9.
  for (std::uint32_t n = 2; n <= 9; ++n) {
    for (std::uint32_t k = 2; k <= n; ++k) {
      const LiteralKausN literal(k, n);
      const Basis fast = basisOf(KausN(k, n));
      ASSERT_EQ(fast.white, *literal.white) << k << " of " << n;
      ASSERT_EQ(fast.black, *literal.black) << k << " of " << n;
    }
  }
}

TEST(KausNTest, BuildingTwiceGivesTheSameMatrices) {
  KausN scheme(4, 7);
  const Basis first = basisOf(scheme);
  scheme.plan(false);  // rebuilds (and reduces, which removes nothing here)
  const Basis second = basisOf(scheme);
  EXPECT_EQ(first.white, second.white);
  EXPECT_EQ(first.black, second.black);
}

// Stacked black sub-pixels of each row for a group, as a sorted multiset
// of the group's row patterns.
std::multiset<std::string> patterns(const Matrix& m, const std::vector<std::uint32_t>& group) {
  // One string per row with the group's columns in order; a multiset, so row order is ignored but
  // counts are kept.
  std::multiset<std::string> result;
  for (std::uint32_t r = 0; r < m.rows(); ++r) {
    std::string p;
    for (std::uint32_t i : group) {
      std::int32_t v = 0;
      m.get(r, i, v);
      p += static_cast<char>('0' + v);
    }
    result.insert(p);
  }
  return result;
}

int stackedBlack(const Matrix& m, const std::vector<std::uint32_t>& group) {
  int black = 0;
  // A row stacks black when its pattern holds any 1.
  for (const std::string& p : patterns(m, group)) black += p.find('1') != std::string::npos;
  return black;
}

// Every subset of {0 .. n-1} of the given size.
std::vector<std::vector<std::uint32_t>> subsets(std::uint32_t n, std::uint32_t size) {
  std::vector<std::vector<std::uint32_t>> result;
  // Masks with exactly size bits set, bit i standing for index i; the shift needs n below 32.
  for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
    if (static_cast<std::uint32_t>(std::popcount(mask)) != size) continue;
    std::vector<std::uint32_t> group;
    for (std::uint32_t i = 0; i < n; ++i)
      if ((mask >> i) & 1u) group.push_back(i);
    result.push_back(group);
  }
  return result;
}

TEST(KausNTest, FewerThanKSeeNothingAndKSeeTheSecret) {
  for (std::uint32_t n = 2; n <= 8; ++n) {
    for (std::uint32_t k = 2; k <= n; ++k) {
      const Basis b = basisOf(KausN(k, n));
      // k - 1 members give identical pattern multisets, so nothing is seen; k members see exactly
      // one more black row on black than on white.
      for (const auto& group : subsets(n, k - 1))
        ASSERT_EQ(patterns(b.white, group), patterns(b.black, group)) << k << " of " << n;
      for (const auto& group : subsets(n, k))
        ASSERT_EQ(stackedBlack(b.black, group), stackedBlack(b.white, group) + 1)
            << k << " of " << n;
    }
  }
}

TEST(KausNTest, HelperSteps) {
  Matrix::Row v = {1, 1, 0, 0};
  Rows order;
  do {
    std::string s;
    for (auto c : v) s += static_cast<char>('0' + c);
    order.push_back(s);
  } while (KausN::nextCombination(v));
  // nextCombination moves from ones at the front to ones at the back, each pattern once, C(4, 2) =
  // 6 in all.
  EXPECT_EQ(order, Rows({"1100", "1010", "1001", "0110", "0101", "0011"}));

  // nextBinary reads r as a binary number with its first element lowest and adds one (110 becomes
  // 001), recounting ones instead of using the passed count; from all ones it wraps to zero and
  // returns false.
  Matrix::Row r = {1, 1, 0};
  std::uint32_t ones = 9;
  EXPECT_TRUE(KausN::nextBinary(r, ones));
  EXPECT_EQ(r, (Matrix::Row{0, 0, 1}));
  EXPECT_EQ(ones, 1u);
  r = {1, 1};
  EXPECT_FALSE(KausN::nextBinary(r, ones));
  EXPECT_EQ(r, (Matrix::Row{0, 0}));
  EXPECT_EQ(ones, 0u);

  // The first row must be a prefix of the second; a longer first row never matches.
  EXPECT_TRUE(KausN::prefixMatches({1, 0}, {1, 0, 1}));
  EXPECT_FALSE(KausN::prefixMatches({1, 0, 0}, {1, 1}));
}

}  // namespace

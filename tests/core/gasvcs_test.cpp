// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/gasvcs.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <random>
#include <set>

#include "core/scheme/nausn.h"
#include "testsupport.h"

namespace {

// The construction as first written: NausN(t), OR of its columns, columns
// put in front from participant n down to 1.
struct LiteralGas {
  // Both stay empty until the loop handles its first participant; when the cumulative array has no
  // columns the loop never runs and they stay empty.
  std::optional<Matrix> white;
  std::optional<Matrix> black;

  explicit LiteralGas(const AccessStructure& s) {
    // Each row of the cumulative array stands for one column of the NausN(t) basis, t being that
    // array's row count.
    const Matrix k = s.cumulativeArray();
    const std::uint32_t t = k.rows();
    NausN tOfT(t);
    const Matrix* t0 = nullptr;
    const Matrix* t1 = nullptr;
    // The pointers come from tOfT, so they are only used while tOfT lives, which is the whole
    // constructor.
    tOfT.getBasisMatrices(t0, t1);
    // Counting down and inserting each new column at index 0 leaves participant p in column p - 1;
    // the test p >= 1 ends the loop before the unsigned counter could wrap.
    for (std::uint32_t p = k.cols(); p >= 1; --p) {
      Matrix::Row w(t0->rows(), 0);
      Matrix::Row b(t1->rows(), 0);
      for (std::uint32_t row = 0; row < t; ++row) {
        std::int32_t cell = 0;
        k.get(row, p - 1, cell);
        // A participant's column is the OR of the NausN columns for exactly the rows where its
        // cumulative-array cell is nonzero; with no such row it stays all zeros.
        if (cell == 0) continue;
        MatrixStatus status = Ok;
        w = VCryptScheme::orVectors(w, t0->getColumn(row, status));
        b = VCryptScheme::orVectors(b, t1->getColumn(row, status));
      }
      // The first column handled, participant n's, creates a one-column matrix as tall as the
      // NausN basis; later columns go in front of it.
      if (!white) {
        white.emplace(static_cast<std::uint32_t>(w.size()), 1);
        white->setColumn(0, w);
        black.emplace(static_cast<std::uint32_t>(b.size()), 1);
        black->setColumn(0, b);
      } else {
        white->insertColumn(0, w);
        black->insertColumn(0, b);
      }
    }
  }
};

struct Built {
  Matrix white{0, 0};
  Matrix black{0, 0};
};

// The matrices after removing common rows, as writeShares uses them.
Built reduced(const AccessStructure& s, SharePlan* plan = nullptr) {
  // plan(false) builds and then reduces, so the matrices read afterwards are the reduced ones;
  // they are copied out because scheme is destroyed on return.
  GasVCS scheme(s);
  const SharePlan p = scheme.plan(false);
  if (plan) *plan = p;
  const Matrix* white = nullptr;
  const Matrix* black = nullptr;
  scheme.getBasisMatrices(white, black);
  return {*white, *black};
}

TEST(GasVCSTest, ExamplesRowForRow) {
  const AccessStructure pair = AccessStructure::fromSets({{1, 2}});
  const LiteralGas pairBuilt(pair);
  EXPECT_EQ(rowsOf(*pairBuilt.white), (std::vector<std::string>{"00", "11"}));
  EXPECT_EQ(rowsOf(*pairBuilt.black), (std::vector<std::string>{"01", "10"}));

  const AccessStructure four = AccessStructure::fromSets({{1, 2}, {1, 3}, {1, 4}, {2, 3, 4}});
  const LiteralGas literal(four);
  EXPECT_EQ(rowsOf(*literal.white), (std::vector<std::string>{"0000", "1111", "1111", "1011",
                                                              "1111", "1101", "1110", "1111"}));
  EXPECT_EQ(rowsOf(*literal.black), (std::vector<std::string>{"0111", "1001", "1010", "1111",
                                                              "1100", "1111", "1111", "1111"}));
  // In the literal four-participant basis, white rows 2, 3, 5 and 8 and black rows 4, 6, 7 and 8
  // are 1111; removing those four common pairs leaves 4 of the 8 built rows in each matrix.
  SharePlan plan;
  const Built fourReduced = reduced(four, &plan);
  EXPECT_EQ(plan.builtExpansion, 8u);
  EXPECT_EQ(rowsOf(fourReduced.white), (std::vector<std::string>{"0000", "1011", "1101", "1110"}));
  EXPECT_EQ(rowsOf(fourReduced.black), (std::vector<std::string>{"0111", "1001", "1010", "1100"}));

  const AccessStructure chain = AccessStructure::fromSets({{1, 2}, {2, 3}, {3, 4}});
  // The same plan is overwritten by each call to reduced.
  reduced(chain, &plan);
  EXPECT_EQ(plan.builtExpansion, 4u);
  EXPECT_EQ(plan.expansion, 3u);

  // For 3 of 5, the 17 sub-pixels left of the 512 built fit in a 5 by 4 block of 20 cells.
  reduced(thresholdStructure(3, 5), &plan);
  EXPECT_EQ(plan.builtExpansion, 512u);
  EXPECT_EQ(plan.expansion, 17u);
  EXPECT_EQ(plan.blockWidth, 5u);
  EXPECT_EQ(plan.blockHeight, 4u);
}

TEST(GasVCSTest, FastBasisEqualsTheLiteralConstruction) {
  // The fixed seed gives the same random structures on every run.
  std::mt19937 engine(5);
  std::vector<AccessStructure> structures = {AccessStructure::fromSets({{1, 2}}),
                                             thresholdStructure(3, 5), thresholdStructure(2, 6),
                                             thresholdStructure(3, 6)};
  // Refused structures are skipped, so drawing goes on until 60 accepted ones are held, the four
  // fixed ones included.
  while (structures.size() < 60) {
    const AccessStructure s = randomStructure(engine, 5);
    if (!GasVCS::refusal(s)) structures.push_back(s);
  }
  for (const auto& s : structures) {
    // As built, before any reduction.
    struct Exposed : GasVCS {
      using GasVCS::GasVCS;
      // The subclass makes buildBasis callable from the test, so the matrices are read as built,
      // before plan's reduction.
      void buildNow() { buildBasis(); }
    } scheme(s);
    scheme.buildNow();
    const Matrix* white = nullptr;
    const Matrix* black = nullptr;
    ASSERT_EQ(scheme.getBasisMatrices(white, black), 1);
    const LiteralGas literal(s);
    ASSERT_EQ(*white, *literal.white);
    ASSERT_EQ(*black, *literal.black);
  }
}

// Black sub-pixels in the stack of a group, and the group's row patterns.
int stackedBlack(const Matrix& m, const ParticipantSet& group) {
  // A row counts as black when any group member's column holds 1, the way stacked transparencies
  // combine; participants are numbered from 1, hence column p - 1.
  int black = 0;
  for (std::uint32_t r = 0; r < m.rows(); ++r) {
    bool any = false;
    for (int p : group) {
      std::int32_t v = 0;
      m.get(r, static_cast<std::uint32_t>(p - 1), v);
      any = any || v == 1;
    }
    black += any;
  }
  return black;
}
std::multiset<std::string> patterns(const Matrix& m, const ParticipantSet& group) {
  // Equal multisets for white and black mean the group's sub-matrices differ only in row order, so
  // its stacked shares look the same for either secret colour.
  std::multiset<std::string> result;
  for (std::uint32_t r = 0; r < m.rows(); ++r) {
    std::string s;
    for (int p : group) {
      std::int32_t v = 0;
      m.get(r, static_cast<std::uint32_t>(p - 1), v);
      s += static_cast<char>('0' + v);
    }
    result.insert(s);
  }
  return result;
}

TEST(GasVCSTest, QualifiedGroupsSeeTheSecretForbiddenOnesNothing) {
  std::mt19937 engine(9);
  int checked = 0;
  while (checked < 80) {
    const AccessStructure s = randomStructure(engine, 5);
    if (GasVCS::refusal(s)) continue;
    ++checked;
    const Built b = reduced(s);
    const int max = s.maxParticipant();
    // Every nonempty group of participants 1 .. max, bit p - 1 standing for participant p.
    for (unsigned mask = 1; mask < (1u << max); ++mask) {
      ParticipantSet group;
      for (int p = 1; p <= max; ++p)
        if ((mask >> (p - 1)) & 1u) group.insert(p);
      // A group is qualified when it contains at least one qualified set; then black must stack
      // strictly darker than white, otherwise the patterns must match exactly.
      const bool qualified = std::any_of(s.sets().begin(), s.sets().end(), [&](const auto& q) {
        return AccessStructure::isSubset(q, group);
      });
      if (qualified) {
        ASSERT_GT(stackedBlack(b.black, group), stackedBlack(b.white, group));
      } else {
        ASSERT_EQ(patterns(b.black, group), patterns(b.white, group));
      }
    }
  }
}

TEST(GasVCSTest, RefusalsInOrder) {
  struct Case {
    std::vector<ParticipantSet> sets;
    const char* title;  // nullptr: accepted
    const char* fragment;
  };
  // A family holding only a one-participant set is refused like an empty one; participant 0 is
  // reported even when 2 is also missing; five disjoint pairs give 2^5 = 32 maximal forbidden
  // sets, each leaving out one member of every pair.
  const Case cases[] = {
      {{}, "No qualified sets", "at least one qualified set"},
      {{{1}}, "No qualified sets", "at least one qualified set"},
      {{{0, 1}, {0, 3}}, "Invalid GAS", "numbered from 1"},
      {{{0, 1}, {2, 3}}, "Invalid GAS", "numbered from 1"},
      {{{1, 3}, {3, 4}}, "Invalid GAS", "non essential"},
      {{{1, 3}, {3, 6}}, "Invalid GAS", "Not in any set: 2, 4, 5."},
      {{{1, 65}}, "Too many participants", "at most 64"},
      {{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}, "Too many forbidden sets", "has 32 maximal"},
      {{{1, 2}, {2, 3}}, nullptr, ""},
  };
  for (const Case& c : cases) {
    const auto refusal = GasVCS::refusal(AccessStructure::fromSets(c.sets));
    if (!c.title) {
      EXPECT_FALSE(refusal.has_value());
      continue;
    }
    ASSERT_TRUE(refusal.has_value()) << c.title;
    EXPECT_EQ(refusal->title, c.title);
    EXPECT_EQ(refusal->outcome.kind, Outcome::Kind::Refused);
    EXPECT_TRUE(refusal->outcome.reason.contains(c.fragment))
        << refusal->outcome.reason.toStdString();
  }
}

TEST(GasVCSTest, ListedRowsGiveEveryListedParticipantAShare) {
  struct Case {
    std::vector<ParticipantSet> rows;
    const char* fragment;  // nullptr: accepted
  };
  // The rows are checked as listed, while fromSets keeps only minimal sets of two or more, so a
  // participant found only in a superset or a one-participant row would get no share.
  const Case cases[] = {
      {{{1, 2}, {2, 3}}, nullptr},
      {{{2, 1}, {1, 2}}, nullptr},
      {{{1, 2}, {3, 4}, {1, 2, 3, 4}}, nullptr},
      // The structure's own refusals come first.
      {{{1, 3}, {3, 4}}, "Not in any set: 2."},
      {{{5}, {}}, "at least one qualified set"},
      {{{1, 2}, {1, 3}, {5}}, "Participant 5 would get no share"},
      {{{1, 2}, {1, 2, 3}}, "Participant 3 would get no share"},
      {{{2, 1}, {4}, {1, 2, 3}}, "Participants 3, 4 would get no share"},
  };
  for (const Case& c : cases) {
    const auto refusal = GasVCS::refusal(c.rows);
    if (!c.fragment) {
      EXPECT_FALSE(refusal.has_value());
      continue;
    }
    ASSERT_TRUE(refusal.has_value()) << c.fragment;
    EXPECT_EQ(refusal->outcome.kind, Outcome::Kind::Refused);
    EXPECT_TRUE(refusal->outcome.reason.contains(c.fragment))
        << refusal->outcome.reason.toStdString();
  }
  // The superset {1, 2, 3} and the one-participant {4} are both dropped, leaving {1, 2}.
  EXPECT_EQ(AccessStructure::fromSets({{1, 2}, {1, 2, 3}, {4}}).sets(),
            AccessStructure::Family({{1, 2}}));
}

TEST(GasVCSTest, WritesOneSharePerParticipant) {
  QTemporaryDir dir;
  const QString secret = dir.filePath("secret.png");
  ASSERT_TRUE(pictureOf({"#.", ".#"}).save(secret));
  // This structure reduces to 4 sub-pixels per pixel, so the 2 by 2 secret gives 4 by 4 shares,
  // one file per participant.
  GasVCS scheme(AccessStructure::fromSets({{1, 2}, {1, 3}, {1, 4}, {2, 3, 4}}));
  scheme.setSecretFile(secret.toUtf8());
  const ShareResult result = scheme.writeShares(false);
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result.files.size(), 4);
  for (const QString& f : result.files) EXPECT_EQ(QImage(f).size(), QSize(4, 4));
  // Writing twice builds the same matrices.
  const Matrix* first = nullptr;
  const Matrix* unused = nullptr;
  scheme.getBasisMatrices(first, unused);
  const Matrix copy = *first;
  ASSERT_TRUE(scheme.writeShares(false).ok());
  scheme.getBasisMatrices(first, unused);
  EXPECT_EQ(*first, copy);
}

}  // namespace

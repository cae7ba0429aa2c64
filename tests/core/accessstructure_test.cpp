// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/accessstructure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/base/limits.h"
#include "testsupport.h"

namespace {

// Checks the access structure's sets of participants, kept as minimal qualified sets in a family
// with a fixed order. Adding a set drops any superset already present, and the tests pin that
// adding one at a time and building with fromSets give the same family. Parsing from text is
// checked at the size limits and on odd characters. From the qualified sets the tests derive the
// maximal forbidden sets and the cumulative array, checked on small cases and against a
// brute-force search. setsOf copies a family into a vector in its own order, so equality checks
// depend on that order.
std::vector<ParticipantSet> setsOf(const AccessStructure& s) {
  return {s.sets().begin(), s.sets().end()};
}

TEST(AccessStructureTest, OrderOfSets) {
  // The family orders sets as sorted sequences compared element by element, so {} comes first,
  // then {1,2} before {1,2,3} before {1,3}, and {2} comes after all sets starting with 1.
  AccessStructure::Family family = {{3, 4}, {2, 3, 4}, {2}, {1, 3}, {1, 2, 3}, {1, 2}, {}};
  EXPECT_EQ(std::vector<ParticipantSet>(family.begin(), family.end()),
            (std::vector<ParticipantSet>{{}, {1, 2}, {1, 2, 3}, {1, 3}, {2}, {2, 3, 4}, {3, 4}}));
  // The empty set is a subset of any set, and a set is a subset of itself.
  EXPECT_TRUE(AccessStructure::isSubset({}, {1}));
  EXPECT_TRUE(AccessStructure::isSubset({1, 2}, {1, 2}));
  EXPECT_FALSE(AccessStructure::isSubset({1, 4}, {1, 2, 3}));
}

TEST(AccessStructureTest, AddingKeepsTheSetsMinimal) {
  AccessStructure s;
  // Adding {1,2} after {1,2,3} replaces it, since every superset of a qualified set is redundant;
  // adding either again still returns 1 and leaves the family unchanged.
  EXPECT_EQ(s.addQualifiedSet({1, 2, 3}), 1);
  EXPECT_EQ(s.addQualifiedSet({1, 2}), 1);
  EXPECT_EQ(setsOf(s), (std::vector<ParticipantSet>{{1, 2}}));
  EXPECT_EQ(s.addQualifiedSet({1, 2, 3}), 1);
  EXPECT_EQ(s.addQualifiedSet({1, 2}), 1);
  EXPECT_EQ(setsOf(s), (std::vector<ParticipantSet>{{1, 2}}));
  // Here {2} and the empty set return -1 and change nothing.
  EXPECT_EQ(s.addQualifiedSet({2}), -1);
  EXPECT_EQ(s.addQualifiedSet({}), -1);
  EXPECT_EQ(setsOf(s), (std::vector<ParticipantSet>{{1, 2}}));

  const std::vector<ParticipantSet> sets = {{1, 2, 3}, {1, 2}, {2, 3}, {1, 3, 4}, {3, 4}};
  const std::vector<ParticipantSet> minimal = {{1, 2}, {2, 3}, {3, 4}};
  // {1,2,3} gives way to {1,2} and {1,3,4} to {3,4}.
  EXPECT_EQ(setsOf(AccessStructure::fromSets(sets)), minimal);
  // Any adding order gives the same family.
  std::vector<ParticipantSet> shuffled = sets;
  std::mt19937 engine(3);
  for (int i = 0; i < 20; ++i) {
    std::shuffle(shuffled.begin(), shuffled.end(), engine);
    EXPECT_EQ(setsOf(AccessStructure::fromSets(shuffled)), minimal);
  }
}

// fromSets keeps the minimal sets on bit masks; adding the sets one by one
// is the literal definition it must agree with.
TEST(AccessStructureTest, FromSetsAgreesWithAddingOneByOne) {
  std::mt19937 engine(11);
  for (int round = 0; round < 300; ++round) {
    // Each round makes 0 to 11 sets, each from up to 4 draws in 1..8; repeated draws collapse, so
    // a set may be smaller than its draws or empty.
    std::vector<ParticipantSet> sets(engine() % 12);
    for (ParticipantSet& set : sets) {
      const int size = static_cast<int>(engine() % 5);
      for (int i = 0; i < size; ++i) set.insert(static_cast<int>(engine() % 8) + 1);
    }
    AccessStructure added;
    for (const ParticipantSet& set : sets) added.addQualifiedSet(set);
    EXPECT_EQ(setsOf(AccessStructure::fromSets(sets)), setsOf(added)) << "round " << round;
  }
}

// A share's description is outside input: a list of sets longer than any
// structure that can be shared is refused before it is parsed; the longest
// that can be is parsed (and reduced) at once.
TEST(AccessStructureTest, ListsBeyondTheLimitsAreRefusedUnparsed) {
  QStringList many;
  // 20000 sets is beyond the 4096 allowed, so no structure is built and the reason names the
  // limit.
  for (int i = 0; i < 20000; ++i) many << "1,2";
  const ParsedSets refused = parseQualifiedSets(many.join(';'), 64);
  EXPECT_FALSE(refused.structure);
  EXPECT_TRUE(refused.outcome.reason.contains("at most 4096"))
      << refused.outcome.reason.toStdString();
  const ParsedSets tooLong = parseQualifiedSets(QString(300000, '1'), 64);
  EXPECT_FALSE(tooLong.structure);
  QStringList most;
  // The pairs (i%63+1, i%63+2) cycle through the 63 sets {1,2} to {63,64}, so the longest allowed
  // list reduces to 63 sets.
  for (int i = 0; i < limits::kMaxQualifiedSets; ++i)
    most << QStringLiteral("%1,%2").arg(i % 63 + 1).arg(i % 63 + 2);
  const ParsedSets parsed = parseQualifiedSets(most.join(';'), 64);
  ASSERT_TRUE(parsed.structure) << parsed.outcome.reason.toStdString();
  EXPECT_EQ(parsed.structure->size(), 63u);
}

TEST(AccessStructureTest, EssentialParticipants) {
  struct Case {
    std::vector<ParticipantSet> sets;
    int n;
    int essential;
  };
  // checkEssential gives 1 in these cases and -1 when some number up to maxParticipant is in no
  // set; maxParticipant is the largest number in any set, 0 when there are none.
  const Case cases[] = {
      {{{1, 2}, {1, 3}, {1, 4}, {2, 3, 4}}, 4, 1},
      {{{1, 3}, {3, 4}}, 4, -1},  // 2 takes part in nothing
      {{{0, 1}, {0, 3}}, 3, 1},   // three numbers, though 0 is none
      {{}, 0, 1},
  };
  for (const Case& c : cases) {
    const AccessStructure s = AccessStructure::fromSets(c.sets);
    EXPECT_EQ(s.maxParticipant(), c.n);
    EXPECT_EQ(s.checkEssential(), c.essential);
  }
}

TEST(AccessStructureTest, MaximalForbiddenSetsAndCumulativeArray) {
  const AccessStructure s = AccessStructure::fromSets({{1, 2}, {1, 3}, {1, 4}, {2, 3, 4}});
  EXPECT_EQ(setsOf(s.maximalForbiddenSets()),
            (std::vector<ParticipantSet>{{1}, {2, 3}, {2, 4}, {3, 4}}));
  // One row per forbidden set and one column per participant, 1 where the participant is outside
  // the set: for {2,3}, participants 1 and 4 are outside, giving "1001".
  EXPECT_EQ(rowsOf(s.cumulativeArray()),
            (std::vector<std::string>{"0111", "1001", "1010", "1100"}));

  AccessStructure threshold;
  // All ten triples of 1..5 make a 3-of-5 threshold, whose maximal forbidden sets are the ten
  // pairs.
  for (int a = 1; a <= 5; ++a)
    for (int b = a + 1; b <= 5; ++b)
      for (int c = b + 1; c <= 5; ++c) threshold.addQualifiedSet({a, b, c});
  EXPECT_EQ(setsOf(threshold.maximalForbiddenSets()),
            (std::vector<ParticipantSet>{
                {1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}}));
}

TEST(AccessStructureTest, ZeroAndEmptyStructures) {
  const AccessStructure zero = AccessStructure::fromSets({{0, 1}, {0, 3}});
  EXPECT_EQ(setsOf(zero.maximalForbiddenSets()), (std::vector<ParticipantSet>{{1, 2, 3}}));
  // Participants 1..3 all lie in the only forbidden set, so its one row is all zeros.
  EXPECT_EQ(rowsOf(zero.cumulativeArray()), (std::vector<std::string>{"000"}));

  const AccessStructure empty;
  EXPECT_EQ(setsOf(empty.maximalForbiddenSets()), (std::vector<ParticipantSet>{{}}));
  const Matrix array = empty.cumulativeArray();
  EXPECT_EQ(array.rows(), 0u);
  EXPECT_EQ(array.cols(), 0u);
}

TEST(AccessStructureTest, ForbiddenSetsAreMaximalAndAvoidEveryQualifiedSet) {
  // Checked against the definition by brute force over all subsets.
  std::mt19937 engine(21);
  for (int trial = 0; trial < 200; ++trial) {
    const AccessStructure s = randomStructure(engine, 4);
    const int max = s.maxParticipant();
    auto qualified = [&](const ParticipantSet& g) {
      return std::any_of(s.sets().begin(), s.sets().end(),
                         [&](const ParticipantSet& q) { return AccessStructure::isSubset(q, g); });
    };
    AccessStructure::Family expected;
    // Bit p-1 of mask stands for participant p; a set is expected when it holds no qualified set
    // but adding any absent participant makes it qualified.
    for (unsigned mask = 0; mask < (1u << max); ++mask) {
      ParticipantSet g;
      for (int p = 1; p <= max; ++p)
        if ((mask >> (p - 1)) & 1u) g.insert(p);
      if (qualified(g)) continue;
      bool maximal = true;
      for (int p = 1; p <= max && maximal; ++p) {
        if (g.count(p)) continue;
        ParticipantSet bigger = g;
        bigger.insert(p);
        maximal = qualified(bigger);
      }
      if (maximal) expected.insert(g);
    }
    EXPECT_EQ(s.maximalForbiddenSets().sets(), expected) << "trial " << trial;
  }
}

}  // namespace

namespace {

TEST(AccessStructureTest, ParsesRowsOfText) {
  struct Case {
    const char* text;
    ParticipantSet expected;
  };
  const Case cases[] = {
      {"3, 1 2;3", {1, 2, 3}}, {"12abc5", {5, 12}},      {"letters only", {}}, {"", {}}, {"7", {7}},
      {"0,4", {0, 4}},         {"99999999999 3", {0, 3}}};
  for (const Case& c : cases)
    EXPECT_EQ(AccessStructure::parseParticipants(c.text), c.expected) << c.text;
}

}  // namespace

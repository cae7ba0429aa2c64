/*
 * Keeps a family of qualified participant sets in which none contains another, and derives from it
 * the maximal forbidden sets and a 0/1 cumulative array. parseParticipants turns text into a set,
 * and addQualifiedSet keeps only the smallest qualified sets. maximalForbiddenSets starts from
 * every participant up to maxParticipant() and splits each set that still holds a qualified set,
 * under an optional size limit. cumulativeArray builds on that result, with one row per maximal
 * forbidden set.
 */
#include "core/accessstructure.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

// Any run of non-digits separates numbers, so "1, 2;3" gives {1,2,3} and repeats collapse; a run
// too long for int is inserted as 0.
ParticipantSet AccessStructure::parseParticipants(const QString& text) {
  static const QRegularExpression nonDigits(QStringLiteral("[^0-9]+"));
  ParticipantSet set;
  for (const QString& part : text.split(nonDigits, Qt::SkipEmptyParts)) {
    bool ok = false;
    const int value = part.toInt(&ok, 10);
    set.insert(ok ? value : 0);
  }
  return set;
}

bool AccessStructure::isSubset(const ParticipantSet& a, const ParticipantSet& b) {
  return std::includes(b.begin(), b.end(), a.begin(), a.end());
}

int AccessStructure::maxParticipant() const {
  int n = 0;
  for (const auto& set : family)
    if (!set.empty()) n = std::max(n, *set.rbegin());
  return n;
}

// Gives -1 for fewer than two members, otherwise 1. A set that holds an existing member changes
// nothing; otherwise every existing member that holds it is removed first, so family {1,2,3} plus
// {1,2} becomes {1,2}.
int AccessStructure::addQualifiedSet(const ParticipantSet& set) {
  if (set.size() < 2) return -1;
  for (const auto& member : family)
    if (isSubset(member, set)) return 1;
  std::erase_if(family, [&](const ParticipantSet& member) { return isSubset(set, member); });
  family.insert(set);
  return 1;
}

int AccessStructure::checkEssential() const {
  ParticipantSet all;
  for (const auto& set : family) all.insert(set.begin(), set.end());
  // Counts the distinct participants named: {1,2} and {2,4} name 3 participants against a largest
  // of 4, so the result is -1.
  return all.size() == static_cast<std::size_t>(maxParticipant()) ? 1 : -1;
}

void AccessStructure::addMaximalSet(Family& result, const ParticipantSet& s) {
  for (const auto& member : result)
    if (isSubset(s, member)) return;
  std::erase_if(result, [&](const ParticipantSet& member) { return isSubset(member, s); });
  result.insert(s);
}

// Each forbidden set that holds a qualified set is replaced by its copies missing one member of
// that set. For example, with 3 participants, {1,2} turns {1,2,3} into {2,3} and {1,3}; then {2,3}
// turns {2,3} into {3}, which {1,3} already holds, and {2}, leaving {1,3} and {2}.
std::optional<AccessStructure> AccessStructure::maximalForbiddenSets(std::size_t limit) const {
  ParticipantSet everyone;
  for (int p = 1; p <= maxParticipant(); ++p) everyone.insert(p);
  AccessStructure result;
  result.family.insert(everyone);
  for (const auto& qualified : family) {
    std::vector<ParticipantSet> containing;
    for (auto it = result.family.begin(); it != result.family.end();) {
      if (isSubset(qualified, *it)) {
        containing.push_back(*it);
        it = result.family.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& forbidden : containing) {
      for (int x : qualified) {
        ParticipantSet smaller = forbidden;
        smaller.erase(x);
        addMaximalSet(result.family, smaller);
      }
      // The family can grow quickly, so the limit is checked after each replaced set, and going
      // past it gives nullopt.
      if (result.family.size() > limit) return std::nullopt;
    }
  }
  return result;
}

AccessStructure AccessStructure::maximalForbiddenSets() const {
  // The largest size_t as the limit means no nullopt is ever returned, so the dereference always
  // has a value.
  return *maximalForbiddenSets(static_cast<std::size_t>(-1));
}

Matrix AccessStructure::cumulativeArray() const {
  const int n = maxParticipant();
  const AccessStructure forbidden = maximalForbiddenSets();
  Matrix array(static_cast<std::uint32_t>(forbidden.size()), static_cast<std::uint32_t>(n));
  std::uint32_t row = 0;
  for (const auto& set : forbidden.family) {
    for (int p = 1; p <= n; ++p)
      array.set(row, static_cast<std::uint32_t>(p - 1), set.count(p) ? 0 : 1);
    ++row;
  }
  return array;
}

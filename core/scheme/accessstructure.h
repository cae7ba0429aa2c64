// SPDX-License-Identifier: GPL-3.0-or-later
// ParticipantSet and AccessStructure: who may see the secret.
//
// A general access structure is held as its family of minimal qualified
// sets: a group is qualified exactly when it contains one of them.
// Participants are numbered from 1 to n, n being the largest number in the
// family. Sets are ordered lexicographically over their ascending members,
// a proper prefix first ({1,2} < {1,2,3} < {1,3} < {2}); this order fixes
// which column of the t-out-of-t basis each maximal forbidden set receives.
#ifndef TESSELLON_CORE_SCHEME_ACCESSSTRUCTURE_H
#define TESSELLON_CORE_SCHEME_ACCESSSTRUCTURE_H

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/base/outcome.h"
#include "core/scheme/matrix.h"

// Participant numbers in ascending order without duplicates. std::set's
// ordering of sets is the lexicographic order above.
using ParticipantSet = std::set<std::int32_t>;

// Why a structure cannot be shared, in words for the user: a title for
// the message and the refusal itself.
struct StructureRefusal {
  StructureRefusal(QString title, const QString& reason)
      : title(std::move(title)), outcome(Outcome::refused(reason)) {}
  QString title;
  Outcome outcome;
};

class AccessStructure {
 public:
  using Family = std::set<ParticipantSet>;

  AccessStructure() = default;
  // The structure of `sets` added in order with addQualifiedSet (so sets
  // of fewer than two participants do not enter).
  static AccessStructure fromSets(const std::vector<ParticipantSet>& sets);

  // The participant numbers in a row of text: the runs of decimal digits,
  // each read in base 10 (0 when too large for a 32-bit number), without
  // duplicates. "3, 1 2;3" gives {1, 2, 3}; text without digits, {}.
  static ParticipantSet parseParticipants(const QString& text);

  // The participants 1 .. maxParticipant() that are in no set.
  std::vector<int> missingParticipants() const;

  // True when every member of a is in b (a == b included).
  static bool isSubset(const ParticipantSet& a, const ParticipantSet& b);

  // The largest participant number in any set; 0 for an empty structure.
  int maxParticipant() const;

  // Adds a qualified set, keeping the family minimal: -1 (and no change)
  // for a set of fewer than two participants; 1 otherwise, also when a
  // subset is already present.
  int addQualifiedSet(const ParticipantSet& set);

  // 1 when the sets together name exactly maxParticipant() distinct
  // numbers (every participant 1 .. n takes part), -1 otherwise.
  int checkEssential() const;

  // The maximal subsets of {1 .. n} that contain no qualified set, in the
  // family order. Their number can grow exponentially with n: with `limit`,
  // gives nothing once the working family grows past it.
  AccessStructure maximalForbiddenSets() const;
  std::optional<AccessStructure> maximalForbiddenSets(std::size_t limit) const;

  // One row per maximal forbidden set (in order), one column per
  // participant: cell (k, p - 1) is 0 when p lies in the k-th set, else 1.
  Matrix cumulativeArray() const;

  const Family& sets() const { return family; }
  std::size_t size() const { return family.size(); }
  bool empty() const { return family.empty(); }
  void clear() { family.clear(); }

  friend bool operator==(const AccessStructure&, const AccessStructure&) = default;

 private:
  // Adds s to a family of maximal sets unless a member contains it,
  // dropping the members it contains.
  static void addMaximalSet(Family& family, const ParticipantSet& s);

  Family family;
};

// Qualified sets written as "1,2;2,3 4": sets separated by ';', members by
// commas or spaces. A text that is not written so (any other character, a
// number too large to read) is malformed; a participant 0 or above
// `maxParticipant`, or a set of fewer than two participants, makes an
// invalid structure. Either way the problem names the offending text.
struct ParsedSets {
  std::optional<AccessStructure> structure;
  std::vector<ParticipantSet> rows;  // the sets as written, when valid
  Outcome outcome;                   // Refused, naming the offending text
  bool malformed = false;
};
ParsedSets parseQualifiedSets(const QString& text, int maxParticipant);

#endif  // TESSELLON_CORE_SCHEME_ACCESSSTRUCTURE_H

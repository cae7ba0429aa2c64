// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/accessstructure.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

#include "core/base/limits.h"

// Non-digit runs, a minus sign included, separate numbers: "-3" reads as 3.
ParticipantSet AccessStructure::parseParticipants(const QString& text) {
  static const QRegularExpression nonDigits(QStringLiteral("[^0-9]+"));
  ParticipantSet set;
  for (const QString& part : text.split(nonDigits, Qt::SkipEmptyParts)) {
    bool ok = false;
    const int value = part.toInt(&ok, 10);
    // A run too long for an int enters as 0; repeats collapse in the set.
    set.insert(ok ? value : 0);
  }
  return set;
}

ParsedSets parseQualifiedSets(const QString& text, int maxParticipant) {
  static const QRegularExpression allowed(QStringLiteral("^[0-9, ]*$"));
  static const QRegularExpression separators(QStringLiteral("[, ]+"));
  ParsedSets parsed;
  auto refuse = [&](bool malformed, const QString& problem) {
    parsed.malformed = malformed;
    parsed.outcome = Outcome::refused(problem);
    return parsed;
  };
  // Judged before anything is parsed, so that a share file's description
  // (outside input) costs a bounded time whatever it says.
  if (text.size() > limits::kMaxQualifiedSetsText)
    return refuse(false, QStringLiteral("the qualified sets take %1 characters; at most %2 can "
                                        "be shared")
                             .arg(text.size())
                             .arg(limits::kMaxQualifiedSetsText));
  // Semicolons plus one: an empty text or a trailing ';' counts an empty set, refused below for
  // its fewer than two members.
  if (const qsizetype sets = text.count(QLatin1Char(';')) + 1; sets > limits::kMaxQualifiedSets)
    return refuse(false, QStringLiteral("%1 qualified sets are listed; at most %2 can be shared")
                             .arg(sets)
                             .arg(limits::kMaxQualifiedSets));
  for (const QString& written : text.split(QLatin1Char(';'))) {
    const QString set = written.trimmed();
    // The pattern allows spaces, so the untrimmed text gets the same verdict as the trimmed one.
    if (!allowed.match(written).hasMatch()) {
      return refuse(true, QStringLiteral("\"%1\" is not a set: write participant numbers "
                                         "separated by commas, and ';' between sets")
                              .arg(written));
    }
    ParticipantSet members;
    for (const QString& number : set.split(separators, Qt::SkipEmptyParts)) {
      bool ok = false;
      // Only digits reach here, so this fails only on overflow; a value read is held to 1 ..
      // maxParticipant, which keeps the cast below lossless.
      const qlonglong value = number.toLongLong(&ok, 10);
      if (!ok) return refuse(true, QStringLiteral("the number %1 is too large").arg(number));
      if (value == 0) {
        return refuse(
            false,
            QStringLiteral("participants are numbered from 1: remove 0 from \"%1\"").arg(set));
      }
      if (value > maxParticipant) {
        return refuse(false, QStringLiteral("participant %1 in \"%2\" is beyond the limit: at "
                                            "most %3 participants can share")
                                 .arg(number, set)
                                 .arg(maxParticipant));
      }
      members.insert(static_cast<std::int32_t>(value));
    }
    if (members.size() < 2) {
      return refuse(false, QStringLiteral("\"%1\" is not a qualified set: a set needs two or "
                                          "more participants")
                               .arg(set));
    }
    // Rows keep the sets as written, repeats and supersets included; fromSets reduces them to the
    // minimal family.
    parsed.rows.push_back(members);
  }
  parsed.structure = AccessStructure::fromSets(parsed.rows);
  return parsed;
}

AccessStructure AccessStructure::fromSets(const std::vector<ParticipantSet>& sets) {
  AccessStructure structure;
  // Masks need every member in 1 .. 64, one bit each; an empty set does not block them, being
  // skipped below.
  const bool fitMasks = std::all_of(sets.begin(), sets.end(), [](const ParticipantSet& set) {
    return set.empty() || (*set.begin() >= 1 && *set.rbegin() <= 64);
  });
  if (!fitMasks) {
    for (const ParticipantSet& set : sets) structure.addQualifiedSet(set);
    return structure;
  }
  // Adding one by one keeps exactly the minimal sets among those of two or
  // more members; found here on bit masks, smallest first, so that a long
  // list costs a mask test per pair instead of a set walk.
  std::vector<std::pair<int, std::uint64_t>> masks;
  masks.reserve(sets.size());
  for (const ParticipantSet& set : sets) {
    if (set.size() < 2) continue;
    std::uint64_t mask = 0;
    for (int p : set) mask |= std::uint64_t{1} << (p - 1);
    masks.emplace_back(static_cast<int>(set.size()), mask);
  }
  // Sorted by (size, mask), every proper subset of a set comes before it and unique drops equal
  // ones, so each set is tested only against those kept. Example: {1,2} (mask 3) is kept; {1,2,3}
  // (mask 7) has 7 & 3 == 3 and is dropped.
  std::sort(masks.begin(), masks.end());
  masks.erase(std::unique(masks.begin(), masks.end()), masks.end());
  std::vector<std::uint64_t> minimal;
  for (const auto& [size, mask] : masks) {
    const bool covered = std::any_of(minimal.begin(), minimal.end(),
                                     [mask](std::uint64_t m) { return (m & mask) == m; });
    if (covered) continue;
    minimal.push_back(mask);
    ParticipantSet members;
    for (int p = 1; p <= 64; ++p)
      if (mask >> (p - 1) & 1) members.insert(p);
    structure.family.insert(std::move(members));
  }
  return structure;
}

std::vector<int> AccessStructure::missingParticipants() const {
  // Indexed by participant number, with slot 0 unused; negative members are passed over.
  std::vector<bool> present(static_cast<std::size_t>(maxParticipant()) + 1, false);
  for (const auto& set : family)
    for (int p : set)
      if (p >= 0) present[static_cast<std::size_t>(p)] = true;
  std::vector<int> missing;
  for (std::size_t p = 1; p < present.size(); ++p)
    if (!present[p]) missing.push_back(static_cast<int>(p));
  return missing;
}

bool AccessStructure::isSubset(const ParticipantSet& a, const ParticipantSet& b) {
  // std::includes over the two sorted sets: an empty a is a subset of any b.
  return std::includes(b.begin(), b.end(), a.begin(), a.end());
}

int AccessStructure::maxParticipant() const {
  int n = 0;
  for (const auto& set : family)
    if (!set.empty()) n = std::max(n, *set.rbegin());
  return n;
}

int AccessStructure::addQualifiedSet(const ParticipantSet& set) {
  if (set.size() < 2) return -1;
  // A set equal to or containing a member changes nothing; otherwise the members containing it go,
  // so no member contains another.
  for (const auto& member : family)
    if (isSubset(member, set)) return 1;
  std::erase_if(family, [&](const ParticipantSet& member) { return isSubset(set, member); });
  family.insert(set);
  return 1;
}

int AccessStructure::checkEssential() const {
  ParticipantSet all;
  for (const auto& set : family) all.insert(set.begin(), set.end());
  return all.size() == static_cast<std::size_t>(maxParticipant()) ? 1 : -1;
}

void AccessStructure::addMaximalSet(Family& result, const ParticipantSet& s) {
  // Mirrors addQualifiedSet for maximal sets: skipped when inside a member, else the members
  // inside s are dropped.
  for (const auto& member : result)
    if (isSubset(s, member)) return;
  std::erase_if(result, [&](const ParticipantSet& member) { return isSubset(member, s); });
  result.insert(s);
}

std::optional<AccessStructure> AccessStructure::maximalForbiddenSets(std::size_t limit) const {
  ParticipantSet everyone;
  // Everyone is the only maximal forbidden set before any qualified set is seen; an empty
  // structure thus gives one empty set.
  for (int p = 1; p <= maxParticipant(); ++p) everyone.insert(p);
  AccessStructure result;
  result.family.insert(everyone);
  // Each working set that contains this qualified set is replaced by its copies each lacking one
  // member of the qualified set. Example, {1,2} then {2,3} with n = 3: {1,2,3} gives {2,3} and
  // {1,3}; {2,3} then gives {3}, dropped inside {1,3}, and {2}: {{1,3},{2}}.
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
      // Checked after each removed set's copies, so the family may pass the limit by up to the
      // qualified set's size before nothing is returned.
      if (result.family.size() > limit) return std::nullopt;
    }
  }
  return result;
}

AccessStructure AccessStructure::maximalForbiddenSets() const {
  // No family reaches the largest size_t, so the optional always holds a value.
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

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/gasvcs.h"

#include <QStringList>
#include <bit>
#include <vector>

#include "core/base/largevector.h"
#include "core/base/limits.h"

// The checks run in a fixed order and only the first failure is returned. A structure with several
// faults therefore reports just the earliest of: empty, a set naming 0, a participant above
// kMaxGasParticipants, checkEssential answering -1, or too many maximal forbidden sets.
std::optional<GasVCS::Refusal> GasVCS::refusal(const AccessStructure& structure) {
  if (structure.empty()) {
    return Refusal{QStringLiteral("No qualified sets"),
                   QStringLiteral("Enter at least one qualified set of two or more participants, "
                                  "for example 1,2.")};
  }
  for (const auto& set : structure.sets()) {
    if (set.count(0) != 0) {
      return Refusal{QStringLiteral("Invalid GAS"),
                     QStringLiteral("Participants are numbered from 1. Remove 0 from the "
                                    "qualified sets.")};
    }
  }
  // maxParticipant also becomes the scheme's participant count in the constructor, so this bound
  // is what keeps that count within the limit.
  if (structure.maxParticipant() > limits::kMaxGasParticipants) {
    return Refusal{QStringLiteral("Too many participants"),
                   QStringLiteral("Participant %1 is named; at most %2 participants can share.")
                       .arg(structure.maxParticipant())
                       .arg(limits::kMaxGasParticipants)};
  }
  if (structure.checkEssential() == -1) {
    QStringList missing;
    for (int p : structure.missingParticipants()) missing << QString::number(p);
    return Refusal{
        QStringLiteral("Invalid GAS"),
        QStringLiteral("There are non essential participants (are not member in any "
                       "qualified set)! This is not allowed!") +
            QStringLiteral(" Not in any set: %1.").arg(missing.join(QStringLiteral(", ")))};
  }
  // The working family may pass the final count on the way; give up only
  // far beyond the limit, where no structure could come back within it.
  constexpr std::size_t kGiveUp = 1024;
  // The search returns nothing once it passes kGiveUp sets. That case and a finished count above
  // kMaxForbiddenSets get the same refusal; the message reads "more than 1024" when no exact count
  // is known.
  const auto forbidden = structure.maximalForbiddenSets(kGiveUp);
  if (!forbidden || forbidden->size() > kMaxForbiddenSets) {
    const QString count = forbidden ? QString::number(forbidden->size())
                                    : QStringLiteral("more than %1").arg(kGiveUp);
    return Refusal{QStringLiteral("Too many forbidden sets"),
                   QStringLiteral("This access structure has %1 maximal forbidden sets; at most "
                                  "%2 can be shared, since each one doubles the size of the "
                                  "basis.")
                       .arg(count)
                       .arg(kMaxForbiddenSets)};
  }
  return std::nullopt;
}

// Faults of the structure itself are reported first. Only after that are participants collected
// who are named in some row but absent from every set of the structure that fromSets builds.
std::optional<GasVCS::Refusal> GasVCS::refusal(const std::vector<ParticipantSet>& rows) {
  const AccessStructure structure = AccessStructure::fromSets(rows);
  if (auto refused = refusal(structure)) return refused;
  ParticipantSet sharing;
  for (const auto& set : structure.sets()) sharing.insert(set.begin(), set.end());
  ParticipantSet without;
  for (const ParticipantSet& row : rows)
    for (int p : row)
      if (sharing.count(p) == 0) without.insert(p);
  // An empty difference means every listed participant is in some set of the structure.
  if (without.empty()) return std::nullopt;
  QStringList names;
  for (int p : without) names << QString::number(p);
  // Only the wording changes between one and several participants: "Participant"/"Participants"
  // and "it"/"them".
  const bool one = without.size() == 1;
  return Refusal{
      QStringLiteral("Invalid GAS"),
      (one ? QStringLiteral("Participant %1 would get no share")
           : QStringLiteral("Participants %1 would get no share"))
              .arg(names.join(QStringLiteral(", "))) +
          QStringLiteral(": every set that lists %1 has only one participant or contains a "
                         "smaller qualified set. Remove %1, or list a qualified set that needs "
                         "%1.")
              .arg(one ? QStringLiteral("it") : QStringLiteral("them"))};
}

// The participant count is the highest participant number named. The structure is copied into
// storage this object owns.
GasVCS::GasVCS(const AccessStructure& structure)
    : VCryptScheme(static_cast<std::uint32_t>(structure.maxParticipant())),
      accessStructure(std::make_unique<AccessStructure>(structure)) {}

GasVCS::~GasVCS() = default;

// Only a description is made here; no rows are built. The sets are written as "1,2;2,3" for the
// scheme parameters. The qualified groups are turned 0-based, so participant 1 becomes index 0.
SchemeConstruction GasVCS::constructionFor(const AccessStructure& structure) {
  SchemeConstruction made;
  const auto n = static_cast<std::uint32_t>(structure.maxParticipant());
  made.participants = n;
  QStringList sets;
  for (const auto& set : structure.sets()) {
    QStringList members;
    for (int p : set) members << QString::number(p);
    sets << members.join(QLatin1Char(','));
  }
  made.scheme = SchemeParameters::gas(static_cast<int>(n), sets.join(QLatin1Char(';')));
  for (const auto& set : structure.sets()) {
    std::vector<std::uint32_t> group;
    for (int p : set)
      if (p >= 1) group.push_back(static_cast<std::uint32_t>(p - 1));
    made.qualifiedGroups.push_back(group);
  }
  // The cumulative array is all the rows need; it is made when they are.
  made.build = [structure = std::make_shared<const AccessStructure>(structure), n](
                   MaskRows& white, MaskRows& black, const std::function<bool()>& stillGoing) {
    // Row r of the t-out-of-t white basis is the r-th even-weight counter
    // value (bit k = forbidden set k), of the black basis the r-th odd one;
    // participant p is black in a row exactly when the row has a one among
    // the forbidden sets p lies outside of.
    const Matrix cumulative = structure->cumulativeArray();
    // There is one cumulative-array row per maximal forbidden set.
    const std::uint32_t t = cumulative.rows();
    white.clear();
    black.clear();
    // Past the limit refusal() names, the rows could not even be counted.
    if (t > kMaxForbiddenSets) return true;
    std::vector<std::uint64_t> outside(n, 0);
    for (std::uint32_t k = 0; k < t; ++k) {
      for (std::uint32_t p = 0; p < n; ++p) {
        std::int32_t cell = 0;
        cumulative.get(k, p, cell);
        // Bit k of outside[p] is set when cell (k, p) is non-zero.
        if (cell != 0) outside[p] |= std::uint64_t{1} << k;
      }
    }
    // The counters 0 .. 2^t - 1 split evenly by parity. With t = 3, the white rows come from 0, 3,
    // 5, 6 and the black rows from 1, 2, 4, 7. With t = 0 no rows are made.
    const std::uint64_t values = t == 0 ? 0 : std::uint64_t{1} << t;
    reserveLarge(white, values / 2);
    reserveLarge(black, values / 2);
    // With outside[p] = 0b101, participant p is black in counter 3 (0b011, a white row) because
    // bit 0 matches, and white in counter 2.
    for (std::uint64_t counter = 0; counter < values; ++counter) {
      std::uint64_t row = 0;
      for (std::uint32_t p = 0; p < n; ++p)
        if ((counter & outside[p]) != 0) row |= std::uint64_t{1} << p;
      (std::popcount(counter) % 2 == 1 ? black : white).push_back(row);
      // stillGoing is asked once every 65536 counters. When it answers false, the rows already
      // written stay partial.
      if ((counter & 0xFFFF) == 0xFFFF && stillGoing && !stillGoing()) return false;
    }
    return true;
  };
  return made;
}

// Each call builds a fresh description from the stored structure. qualifiedGroups also goes
// through here, but the rows are built only when the closure runs.
SchemeConstruction GasVCS::construction() const { return constructionFor(*accessStructure); }

void GasVCS::buildBasis() { buildFrom(construction()); }

std::vector<std::vector<std::uint32_t>> GasVCS::qualifiedGroups() const {
  return construction().qualifiedGroups;
}

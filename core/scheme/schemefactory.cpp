// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/schemefactory.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/base/canceltoken.h"
#include "core/base/limits.h"
#include "core/scheme/accessstructure.h"
#include "core/scheme/gasvcs.h"
#include "core/scheme/kausn.h"
#include "core/scheme/nausn.h"
#include "core/scheme/optimalthreshold.h"
#include "core/scheme/rowreduction.h"

namespace {

// The threshold schemes' participant count, or why not.
Outcome participantRange(const char* scheme, int n) {
  // Both ends are inclusive: n equal to kMinParticipants or to kMaxParticipants is accepted, and
  // anything outside gets a refusal naming the scheme, the range and the rejected n.
  if (n >= limits::kMinParticipants && n <= limits::kMaxParticipants) return Outcome::done();
  return Outcome::refused(QStringLiteral("%1 takes %2 to %3 participants, not %4")
                              .arg(QLatin1String(scheme))
                              .arg(limits::kMinParticipants)
                              .arg(limits::kMaxParticipants)
                              .arg(n));
}

// The least favoured qualified group's chances over `basis`'s rows.
void fillChances(Basis& b, const std::vector<std::vector<std::uint32_t>>& groups) {
  // An empty white basis leaves the chances and contrast at whatever the Basis already holds.
  if (b.white.empty()) return;
  auto stackedBlack = [](const std::vector<std::uint64_t>& rows, std::uint64_t group) {
    return std::count_if(rows.begin(), rows.end(),
                         [group](std::uint64_t row) { return (row & group) != 0; });
  };
  // Holds the white and black counts of the group with the smallest gap between black and white;
  // on a tie the earlier group is kept.
  std::optional<std::pair<std::int64_t, std::int64_t>> least;
  for (const auto& members : groups) {
    std::uint64_t group = 0;
    // One bit per member, so a row stacks black for the group when it has any bit in common with
    // this mask.
    for (std::uint32_t p : members) group |= std::uint64_t{1} << p;
    const std::pair<std::int64_t, std::int64_t> counts{stackedBlack(b.white, group),
                                                       stackedBlack(b.black, group)};
    // Example: group A with counts (2, 5) has gap 3 and group B with (1, 3) has gap 2, so B
    // becomes the least favoured group.
    if (!least || counts.second - counts.first < least->second - least->first) least = counts;
  }
  // With no qualified groups there is nothing to measure, and the basis keeps its prior values.
  if (!least) return;
  // White and black have the same number of rows, even after the common-row reduction, so one
  // divisor serves both. Example: 4 rows and least (1, 3) give 0.25, 0.75 and contrast 0.5.
  const auto m = static_cast<double>(b.white.size());
  b.whiteStacksBlack = static_cast<double>(least->first) / m;
  b.blackStacksBlack = static_cast<double>(least->second) / m;
  b.contrast = static_cast<double>(least->second - least->first) / m;
}

AccessStructure structureOf(const SchemeParameters& parameters) {
  // The parsed structure is dereferenced, so the sets must parse; checkScheme refuses those that
  // don't.
  return *parseQualifiedSets(parameters.sets, limits::kMaxGasParticipants).structure;
}

}  // namespace

Outcome checkScheme(const SchemeParameters& parameters) {
  using limits::kMinParticipants;
  switch (parameters.kind) {
    case SchemeParameters::Kind::KofK:
      return participantRange("k out of k", parameters.n);
    case SchemeParameters::Kind::KofN:
      if (const Outcome range = participantRange("k out of n", parameters.n); !range.ok())
        return range;
      if (parameters.k < kMinParticipants || parameters.k > parameters.n)
        return Outcome::refused(QStringLiteral("k out of n needs k from %1 to n = %2, not %3")
                                    .arg(kMinParticipants)
                                    .arg(parameters.n)
                                    .arg(parameters.k));
      return Outcome::done();
    case SchemeParameters::Kind::Gas: {
      const ParsedSets parsed = parseQualifiedSets(parameters.sets, limits::kMaxGasParticipants);
      if (!parsed.structure)
        return Outcome::refused(QStringLiteral("Invalid GAS: ") + parsed.outcome.reason);
      if (const auto refusal = GasVCS::refusal(parsed.rows))
        return Outcome::refused(refusal->title + QStringLiteral(": ") + refusal->outcome.reason);
      // n of 0 accepts whatever participant count the sets name; any other n must match it
      // exactly.
      if (parameters.n != 0 && parsed.structure->maxParticipant() != parameters.n)
        return Outcome::refused(QStringLiteral("the sets name %1 participants, not %2")
                                    .arg(parsed.structure->maxParticipant())
                                    .arg(parameters.n));
      return Outcome::done();
    }
  }
  // Reached only for a kind value outside the enumerators handled above.
  return Outcome::refused(QStringLiteral("unknown scheme"));
}

std::uint32_t participantsOf(const SchemeParameters& parameters) {
  // Parameters that checkScheme refuses report 0 participants rather than a partial count.
  if (!checkScheme(parameters).ok()) return 0;
  if (parameters.kind == SchemeParameters::Kind::Gas)
    return static_cast<std::uint32_t>(structureOf(parameters).maxParticipant());
  return static_cast<std::uint32_t>(parameters.n);
}

SchemeConstruction constructionOf(const SchemeParameters& parameters) {
  const auto n = static_cast<std::uint32_t>(parameters.n);
  const auto k = static_cast<std::uint32_t>(parameters.k);
  switch (parameters.kind) {
    case SchemeParameters::Kind::KofK:
      return NausN::constructionFor(n);
    case SchemeParameters::Kind::KofN:
      // weightClasses asks for every column of the best weight classes, so it turns off the
      // smallest-basis search.
      if (parameters.optimal)
        return OptimalThreshold::constructionFor(k, n, !parameters.weightClasses);
      return KausN::constructionFor(k, n);
    case SchemeParameters::Kind::Gas:
      return GasVCS::constructionFor(structureOf(parameters));
  }
  // A default construction with 0 participants and no builder, for a kind outside the enumerators.
  return {};
}

BasisResult assembleBasis(const SchemeConstruction& made, ShareLayout layout,
                          const std::function<bool()>& stillGoing) {
  // The direct path needs both the size-invariant layout and a direct-row drawer. Otherwise the
  // expanded basis is built even for a scheme that could draw rows.
  if (layout == ShareLayout::SizeInvariant && made.directRow) {
    // Rows are drawn directly: no basis is built at all.
    auto direct = std::make_shared<Basis>();
    direct->participants = made.participants;
    direct->directRow = made.directRow;
    direct->whiteStacksBlack = made.directChances.first;
    direct->blackStacksBlack = made.directChances.second;
    direct->contrast = made.directChances.second - made.directChances.first;
    direct->scheme = made.scheme;
    return {std::move(direct), Outcome::done()};
  }
  if (!made.outcome.ok()) {
    Outcome refused = made.outcome;
    // The refusal suggests shares the size of the secret only when this construction can draw rows
    // directly.
    refused.suggestion.sizeOfSecret = static_cast<bool>(made.directRow);
    return {nullptr, refused};
  }
  auto built = std::make_shared<Basis>();
  built->participants = made.participants;
  // builtRows records the count before the common-row reduction, so it can differ from the final
  // white.size().
  if (!made.build(built->white, built->black, stillGoing)) return {nullptr, Outcome::cancelled()};
  built->builtRows = static_cast<std::uint32_t>(built->white.size());
  if (!removeCommonMaskRows(built->white, built->black, stillGoing))
    return {nullptr, Outcome::cancelled()};
  // Chances are measured on the reduced rows, so their divisor is the row count after removal.
  fillChances(*built, made.qualifiedGroups);
  built->scheme = made.scheme;
  return {std::move(built), Outcome::done()};
}

BasisResult buildBasis(const SchemeParameters& parameters, ShareLayout layout,
                       const CancelToken* token, const std::function<void()>& working) {
  if (Outcome checked = checkScheme(parameters); !checked.ok()) return {nullptr, checked};
  if (CancelToken::stopped(token)) return {nullptr, Outcome::cancelled()};
  const SchemeConstruction made = constructionOf(parameters);
  // Each poll reports progress through `working`, then asks the token. `working` is captured by
  // reference and lives only for this call.
  return assembleBasis(made, layout, [token, &working] {
    if (working) working();
    return !CancelToken::stopped(token);
  });
}

std::unique_ptr<VCryptScheme> makeScheme(const SchemeParameters& parameters, Outcome* outcome) {
  *outcome = checkScheme(parameters);
  if (!outcome->ok()) return nullptr;
  const auto n = static_cast<std::uint32_t>(parameters.n);
  const auto k = static_cast<std::uint32_t>(parameters.k);
  switch (parameters.kind) {
    case SchemeParameters::Kind::KofK:
      return std::make_unique<NausN>(n);
    case SchemeParameters::Kind::KofN:
      // This constructor solves the linear program at once, unlike the construction path, which
      // defers building to the builder.
      if (parameters.optimal) return std::make_unique<OptimalThreshold>(k, n);
      return std::make_unique<KausN>(k, n);
    case SchemeParameters::Kind::Gas:
      return std::make_unique<GasVCS>(structureOf(parameters));
  }
  return nullptr;
}

std::optional<StructureRefusal> refusalOfListedSets(const std::vector<ParticipantSet>& rows) {
  return GasVCS::refusal(rows);
}

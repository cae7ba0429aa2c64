// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/schemefactory.h"

#include "core/accessstructure.h"
#include "core/gasvcs.h"
#include "core/kausn.h"
#include "core/limits.h"
#include "core/nausn.h"
#include "core/optimalthreshold.h"

// Any scheme name other than "kofk" or "kofn" is read as a general structure. For k of k the
// description's k is replaced by n. Best contrast is chosen only for the construction "optimal",
// and weightClasses stays false.
SchemeParameters SchemeParameters::of(const ShareDescription& d) {
  SchemeParameters parameters;
  parameters.n = d.n;
  parameters.k = d.k;
  if (d.scheme == QLatin1String("kofk")) {
    parameters.kind = Kind::KofK;
    parameters.k = d.n;
  } else if (d.scheme == QLatin1String("kofn")) {
    parameters.kind = Kind::KofN;
    parameters.optimal = d.construction == QLatin1String("optimal");
  } else {
    parameters.kind = Kind::Gas;
    parameters.sets = d.sets;
  }
  return parameters;
}

namespace {

// The threshold schemes' participant count, or why not.
Outcome participantRange(const char* scheme, int n) {
  // Both ends of the range are accepted.
  if (n >= limits::kMinParticipants && n <= limits::kMaxParticipants) return Outcome::done();
  return Outcome::refused(QStringLiteral("%1 takes %2 to %3 participants, not %4")
                              .arg(QLatin1String(scheme))
                              .arg(limits::kMinParticipants)
                              .arg(limits::kMaxParticipants)
                              .arg(n));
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
      // k may equal n; a k above n, or below the least participant count, is refused with both
      // figures in the message.
      if (parameters.k < kMinParticipants || parameters.k > parameters.n)
        return Outcome::refused(QStringLiteral("k out of n needs k from %1 to n = %2, not %3")
                                    .arg(kMinParticipants)
                                    .arg(parameters.n)
                                    .arg(parameters.k));
      return Outcome::done();
    case SchemeParameters::Kind::Gas: {
      const ParsedSets parsed = parseQualifiedSets(parameters.sets, limits::kMaxGasParticipants);
      if (!parsed.structure)
        return Outcome::refused(QStringLiteral("Invalid GAS: ") + parsed.reason);
      // The refusal is judged on the rows as parsed, before the participant count is compared.
      if (const auto refusal = GasVCS::refusal(parsed.rows))
        return Outcome::refused(refusal->title + QStringLiteral(": ") + refusal->text);
      // An n of 0 takes the count from the sets. Any other n must equal the highest participant
      // named, so a larger n is refused as well.
      if (parameters.n != 0 && parsed.structure->maxParticipant() != parameters.n)
        return Outcome::refused(QStringLiteral("the sets name %1 participants, not %2")
                                    .arg(parsed.structure->maxParticipant())
                                    .arg(parameters.n));
      return Outcome::done();
    }
  }
  // Reached only for a kind value outside the enumeration.
  return Outcome::refused(QStringLiteral("unknown scheme"));
}

std::unique_ptr<VCryptScheme> makeScheme(const SchemeParameters& parameters, Outcome* outcome) {
  *outcome = checkScheme(parameters);
  if (!outcome->ok()) return nullptr;
  // For k of k and k of n the check has already held n and k within their ranges; for a general
  // structure neither value is used here.
  const auto n = static_cast<std::uint32_t>(parameters.n);
  const auto k = static_cast<std::uint32_t>(parameters.k);
  switch (parameters.kind) {
    case SchemeParameters::Kind::KofK:
      return std::make_unique<NausN>(n);
    case SchemeParameters::Kind::KofN:
      if (parameters.optimal) return std::make_unique<OptimalThreshold>(k, n);
      return std::make_unique<KausN>(k, n);
    case SchemeParameters::Kind::Gas:
      // The sets are parsed a second time. The check above has already found a structure in them,
      // so dereferencing it holds.
      return std::make_unique<GasVCS>(
          *parseQualifiedSets(parameters.sets, limits::kMaxGasParticipants).structure);
  }
  return nullptr;
}

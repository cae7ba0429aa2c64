// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/schemefactory.h"

#include "core/accessstructure.h"
#include "core/gasvcs.h"
#include "core/kausn.h"
#include "core/limits.h"
#include "core/nausn.h"
#include "core/optimalthreshold.h"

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

Outcome checkScheme(const SchemeParameters& parameters) {
  using limits::kMaxParticipants;
  using limits::kMinParticipants;
  switch (parameters.kind) {
    case SchemeParameters::Kind::KofK:
      if (parameters.n < kMinParticipants || parameters.n > kMaxParticipants)
        return Outcome::refused(
            QStringLiteral("k out of k takes %1 to %2 participants, not %3")
                .arg(kMinParticipants)
                .arg(kMaxParticipants)
                .arg(parameters.n));
      return Outcome::done();
    case SchemeParameters::Kind::KofN:
      if (parameters.n < kMinParticipants || parameters.n > kMaxParticipants)
        return Outcome::refused(
            QStringLiteral("k out of n takes %1 to %2 participants, not %3")
                .arg(kMinParticipants)
                .arg(kMaxParticipants)
                .arg(parameters.n));
      if (parameters.k < kMinParticipants || parameters.k > parameters.n)
        return Outcome::refused(QStringLiteral("k out of n needs k from %1 to n = %2, not %3")
                                    .arg(kMinParticipants)
                                    .arg(parameters.n)
                                    .arg(parameters.k));
      return Outcome::done();
    case SchemeParameters::Kind::Gas: {
      const ParsedSets parsed = parseQualifiedSets(parameters.sets, limits::kMaxGasParticipants);
      if (!parsed.structure) return Outcome::refused(QStringLiteral("Invalid GAS: ") + parsed.problem);
      if (const auto refusal = GasVCS::refusal(parsed.rows))
        return Outcome::refused(refusal->title + QStringLiteral(": ") + refusal->text);
      if (parameters.n != 0 && parsed.structure->maxParticipant() != parameters.n)
        return Outcome::refused(QStringLiteral("the sets name %1 participants, not %2")
                                    .arg(parsed.structure->maxParticipant())
                                    .arg(parameters.n));
      return Outcome::done();
    }
  }
  return Outcome::refused(QStringLiteral("unknown scheme"));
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
      if (parameters.optimal) return std::make_unique<OptimalThreshold>(k, n);
      return std::make_unique<KausN>(k, n);
    case SchemeParameters::Kind::Gas:
      return std::make_unique<GasVCS>(
          *parseQualifiedSets(parameters.sets, limits::kMaxGasParticipants).structure);
  }
  return nullptr;
}

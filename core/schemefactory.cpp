// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/schemefactory.h"

#include "core/accessstructure.h"
#include "core/gasvcs.h"
#include "core/kausn.h"
#include "core/limits.h"
#include "core/nausn.h"
#include "core/optimalthreshold.h"

SchemeSpec SchemeSpec::of(const ShareDescription& d) {
  SchemeSpec spec;
  spec.n = d.n;
  spec.k = d.k;
  if (d.scheme == QLatin1String("kofk")) {
    spec.kind = Kind::KofK;
    spec.k = d.n;
  } else if (d.scheme == QLatin1String("kofn")) {
    spec.kind = Kind::KofN;
    spec.optimal = d.construction == QLatin1String("optimal");
  } else {
    spec.kind = Kind::Gas;
    spec.sets = d.sets;
  }
  return spec;
}

Outcome checkScheme(const SchemeSpec& spec) {
  using limits::kMaxParticipants;
  using limits::kMinParticipants;
  switch (spec.kind) {
    case SchemeSpec::Kind::KofK:
      if (spec.n < kMinParticipants || spec.n > kMaxParticipants)
        return Outcome::refused(
            QStringLiteral("k out of k takes %1 to %2 participants, not %3")
                .arg(kMinParticipants)
                .arg(kMaxParticipants)
                .arg(spec.n));
      return Outcome::done();
    case SchemeSpec::Kind::KofN:
      if (spec.n < kMinParticipants || spec.n > kMaxParticipants)
        return Outcome::refused(
            QStringLiteral("k out of n takes %1 to %2 participants, not %3")
                .arg(kMinParticipants)
                .arg(kMaxParticipants)
                .arg(spec.n));
      if (spec.k < kMinParticipants || spec.k > spec.n)
        return Outcome::refused(QStringLiteral("k out of n needs k from %1 to n = %2, not %3")
                                    .arg(kMinParticipants)
                                    .arg(spec.n)
                                    .arg(spec.k));
      return Outcome::done();
    case SchemeSpec::Kind::Gas: {
      const ParsedSets parsed = parseQualifiedSets(spec.sets, limits::kMaxGasParticipants);
      if (!parsed.structure) return Outcome::refused(QStringLiteral("Invalid GAS: ") + parsed.problem);
      if (const auto refusal = GasVCS::refusal(parsed.rows))
        return Outcome::refused(refusal->title + QStringLiteral(": ") + refusal->text);
      if (spec.n != 0 && parsed.structure->maxParticipant() != spec.n)
        return Outcome::refused(QStringLiteral("the sets name %1 participants, not %2")
                                    .arg(parsed.structure->maxParticipant())
                                    .arg(spec.n));
      return Outcome::done();
    }
  }
  return Outcome::refused(QStringLiteral("unknown scheme"));
}

std::unique_ptr<VCryptScheme> makeScheme(const SchemeSpec& spec, Outcome* outcome) {
  *outcome = checkScheme(spec);
  if (!outcome->ok()) return nullptr;
  const auto n = static_cast<std::uint32_t>(spec.n);
  const auto k = static_cast<std::uint32_t>(spec.k);
  switch (spec.kind) {
    case SchemeSpec::Kind::KofK:
      return std::make_unique<NausN>(n);
    case SchemeSpec::Kind::KofN:
      if (spec.optimal) return std::make_unique<OptimalThreshold>(k, n);
      return std::make_unique<KausN>(k, n);
    case SchemeSpec::Kind::Gas:
      return std::make_unique<GasVCS>(
          *parseQualifiedSets(spec.sets, limits::kMaxGasParticipants).structure);
  }
  return nullptr;
}

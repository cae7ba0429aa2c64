// SPDX-License-Identifier: GPL-3.0-or-later
// The one place schemes are made, and the limits of each scheme.
//
// A scheme description (kind, k, n, sets, construction) comes from a
// dialog, the command line, the benchmark or a share's own description;
// here it is checked against every limit before anything is built, so a
// crafted share file cannot make the program build a basis of 2^39 rows.
// Jobs build the basis straight from the description (buildBasis); no
// scheme object is made on their way.
#ifndef TESSELLON_CORE_SCHEME_SCHEMEFACTORY_H
#define TESSELLON_CORE_SCHEME_SCHEMEFACTORY_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/outcome.h"
#include "core/base/shareformat.h"
#include "core/scheme/accessstructure.h"
#include "core/scheme/basis.h"
#include "core/scheme/schemeconstruction.h"
#include "core/scheme/schemeparameters.h"

class CancelToken;
class VCryptScheme;

// Done when `parameters` is within every limit; otherwise refused with the
// reason. Cheap: no basis is built (a general structure's forbidden sets
// are counted, with a bound).
Outcome checkScheme(const SchemeParameters& parameters);

// The participants `parameters` shares among (a general structure: its
// highest participant), or 0 when checkScheme() refuses it.
std::uint32_t participantsOf(const SchemeParameters& parameters);

// What the scheme is made of. Cheap but for the best-contrast k of n,
// which solves its linear program here. REQUIRES: checkScheme() is done.
SchemeConstruction constructionOf(const SchemeParameters& parameters);

// The basis `made` gives for shares in `layout`: for size-invariant
// shares of a scheme that draws its rows directly, a value that does so
// (nothing is built); otherwise the built and reduced basis, with the
// least favoured qualified group's chances. Cancelled as soon as
// `stillGoing` says stop, refused when the construction refuses.
BasisResult assembleBasis(const SchemeConstruction& made, ShareLayout layout,
                          const std::function<bool()>& stillGoing = {});

// checkScheme(), constructionOf() and assembleBasis() in one, asking
// `token` (when given) between small pieces of work and calling `working`
// (when given) as it does, for a face that shows it is busy.
BasisResult buildBasis(const SchemeParameters& parameters, ShareLayout layout,
                       const CancelToken* token = nullptr,
                       const std::function<void()>& working = {});

// Why sets as a user lists them, one set a row, cannot be shared as a
// general access structure (GasVCS::refusal); nothing when they can.
std::optional<StructureRefusal> refusalOfListedSets(const std::vector<ParticipantSet>& rows);

// The scheme object of the original interface, or nothing and the refusal
// in *outcome.
std::unique_ptr<VCryptScheme> makeScheme(const SchemeParameters& parameters, Outcome* outcome);

#endif  // TESSELLON_CORE_SCHEME_SCHEMEFACTORY_H

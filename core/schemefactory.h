// SPDX-License-Identifier: GPL-3.0-or-later
// The one place schemes are made, and the limits of each scheme.
//
// A scheme description (kind, k, n, sets, construction) comes from a
// dialog, the command line, the benchmark or a share's own description;
// here it is checked against every limit before anything is built, so a
// crafted share file cannot make the program build a basis of 2^39 rows.
#ifndef TESSELLON_CORE_SCHEMEFACTORY_H
#define TESSELLON_CORE_SCHEMEFACTORY_H

#include <QString>
#include <memory>

#include "core/outcome.h"
#include "core/sharerequest.h"
#include "core/vcryptscheme.h"

// Done when `parameters` is within every limit; otherwise refused with the
// reason. Cheap: no basis is built (a general structure's forbidden sets
// are counted, with a bound).
Outcome checkScheme(const SchemeParameters& parameters);

// The scheme, or nothing and the refusal in *outcome.
std::unique_ptr<VCryptScheme> makeScheme(const SchemeParameters& parameters, Outcome* outcome);

#endif  // TESSELLON_CORE_SCHEMEFACTORY_H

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
#include "core/sharedescription.h"
#include "core/vcryptscheme.h"

struct SchemeParameters {
  enum class Kind { KofK, KofN, Gas };
  Kind kind = Kind::KofK;
  int k = 0;           // k of n (k of k: equal to n)
  int n = 0;           // participants (gas: taken from the sets)
  QString sets;        // gas: "1,2;2,3", read like the GAS dialog's rows
  bool optimal = false;  // k of n: the best-contrast construction

  // The scheme a share's description names (participant and layout aside).
  static SchemeParameters of(const ShareDescription& description);
};

// Done when `parameters` is within every limit; otherwise refused with the
// reason. Cheap: no basis is built (a general structure's forbidden sets
// are counted, with a bound).
Outcome checkScheme(const SchemeParameters& parameters);

// The scheme, or nothing and the refusal in *outcome.
std::unique_ptr<VCryptScheme> makeScheme(const SchemeParameters& parameters, Outcome* outcome);

#endif  // TESSELLON_CORE_SCHEMEFACTORY_H

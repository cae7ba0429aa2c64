// SPDX-License-Identifier: GPL-3.0-or-later
// SchemeParameters: which scheme, as a face or a share's description names
// it. A sharing request carries one; the scheme factory checks it against
// every limit and builds the basis from it.
#ifndef TESSELLON_CORE_SCHEME_SCHEMEPARAMETERS_H
#define TESSELLON_CORE_SCHEME_SCHEMEPARAMETERS_H

#include <QString>
#include <utility>

struct ShareDescription;

struct SchemeParameters {
  enum class Kind { KofK, KofN, Gas };
  Kind kind = Kind::KofK;
  int k = 0;             // k of n (k of k: equal to n)
  int n = 0;             // participants (gas: taken from the sets when 0)
  QString sets;          // gas: "1,2;2,3", read like the GAS dialog's rows
  bool optimal = false;  // k of n: the best-contrast construction
  // With `optimal`: every column of the best weight classes, as shares made
  // before the smaller bases name it, rather than the smallest basis known.
  bool weightClasses = false;

  static SchemeParameters kOfK(int n) { return {Kind::KofK, n, n, {}, false}; }
  static SchemeParameters kOfN(int k, int n, bool optimal = false) {
    return {Kind::KofN, k, n, {}, optimal};
  }
  static SchemeParameters gas(int n, QString sets) {
    return {Kind::Gas, 0, n, std::move(sets), false};
  }

  // The scheme a share's description names (participant and layout aside).
  static SchemeParameters of(const ShareDescription& description);
  bool operator==(const SchemeParameters&) const = default;
};

#endif  // TESSELLON_CORE_SCHEME_SCHEMEPARAMETERS_H

// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/basiscache.h"

#include "core/base/canceltoken.h"
#include "core/scheme/schemefactory.h"
#include "gui/jobrunner.h"

namespace {
// Bases kept per dialog: stepping through a few choices costs no rebuild,
// and stepping through every n of 20 does not keep them all.
constexpr std::size_t kKept = 6;
}  // namespace

BasisCache::BasisCache(QObject* parent) : QObject(parent), builds(new JobRunner(this)) {}

// The runner goes first: its build may not end into a cache half gone.
BasisCache::~BasisCache() { delete builds; }

bool BasisCache::busy() const { return builds->busy(); }

QString BasisCache::keyOf(const SchemeParameters& p, ShareLayout layout) {
  return QStringLiteral("%1/%2/%3/%4/%5%6/%7")
      .arg(static_cast<int>(p.kind))
      .arg(p.k)
      .arg(p.n)
      .arg(p.sets)
      .arg(p.optimal)
      .arg(p.weightClasses)
      .arg(layout == ShareLayout::SizeInvariant);  // square blocks use the expanded basis
}

std::optional<BasisResult> BasisCache::find(const SchemeParameters& parameters,
                                            ShareLayout layout) const {
  const auto found = results.find(keyOf(parameters, layout));
  if (found == results.end()) return std::nullopt;
  return found->second;
}

void BasisCache::build(const SchemeParameters& parameters, ShareLayout layout) {
  const QString key = keyOf(parameters, layout);
  if (results.count(key) != 0 || (builds->busy() && building == key)) return;
  building = key;
  builds->start<BasisResult>(
      [parameters, layout](const CancelToken& token) {
        return buildBasis(parameters, layout, &token);
      },
      [this, key](const BasisResult& result) { built(key, result); });
}

void BasisCache::built(const QString& key, const BasisResult& result) {
  if (result.outcome.kind != Outcome::Kind::Cancelled) {
    results[key] = result;
    order.push_back(key);
    while (order.size() > kKept) {
      results.erase(order.front());
      order.pop_front();
    }
  }
  emit ready();
}

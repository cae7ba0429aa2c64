// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/basiscache.h"

#include <QThread>

#include "core/canceltoken.h"
#include "core/schemefactory.h"

namespace {
// Bases kept per dialog: stepping through a few choices costs no rebuild,
// and stepping through every n of 20 does not keep them all.
constexpr std::size_t kKept = 6;
}  // namespace

struct BasisCache::Build {
  CancelToken token;
  BasisResult result;
  std::unique_ptr<QThread> thread;
};

BasisCache::BasisCache(QObject* parent) : QObject(parent) {}

BasisCache::~BasisCache() {
  for (auto& [key, build] : running) build->token.cancel();
  for (auto& [key, build] : running) {
    build->thread->disconnect(this);
    build->thread->wait();
  }
}

QString BasisCache::keyOf(const SchemeParameters& p, ShareLayout layout) {
  return QStringLiteral("%1/%2/%3/%4/%5/%6")
      .arg(static_cast<int>(p.kind))
      .arg(p.k)
      .arg(p.n)
      .arg(p.sets)
      .arg(p.optimal)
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
  for (auto& [other, build] : running)
    if (other != key) build->token.cancel();
  if (results.count(key) != 0 || running.count(key) != 0) return;
  auto build = std::make_shared<Build>();
  build->thread.reset(QThread::create([build = build.get(), parameters, layout] {
    build->result = buildBasis(parameters, layout, &build->token);
  }));
  connect(build->thread.get(), &QThread::finished, this, [this, key] { finished(key); });
  running[key] = build;
  build->thread->start();
}

void BasisCache::finished(const QString& key) {
  const auto found = running.find(key);
  if (found == running.end()) return;
  const std::shared_ptr<Build> build = found->second;
  running.erase(found);
  build->thread->wait();
  if (build->result.outcome.kind != Outcome::Kind::Cancelled) {
    results[key] = build->result;
    order.push_back(key);
    while (order.size() > kKept) {
      results.erase(order.front());
      order.pop_front();
    }
  }
  emit ready();
}

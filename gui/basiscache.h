// SPDX-License-Identifier: GPL-3.0-or-later
// BasisCache: the bases a dialog has built, and builds on a worker thread.
//
// Planning a request needs the scheme's basis, which for 16 of 20 takes
// seconds to build. A dialog asks here: a basis built before comes back at
// once; otherwise the build starts as a job of the cache's JobRunner and
// `ready` is emitted when it ends, so the window never waits. A newer
// request supersedes the build nobody wants any more. Bases are immutable,
// so a value handed out stays valid while a job uses it on another thread.
#ifndef TESSELLON_GUI_BASISCACHE_H
#define TESSELLON_GUI_BASISCACHE_H

#include <QObject>
#include <QString>
#include <deque>
#include <map>
#include <optional>

#include "core/scheme/basis.h"
#include "core/scheme/schemeparameters.h"
#include "core/sharing/shareplan.h"

class JobRunner;

class BasisCache : public QObject {
  Q_OBJECT

 public:
  explicit BasisCache(QObject* parent = nullptr);
  // Stops the build and waits for it (a fraction of a second).
  ~BasisCache() override;

  // The basis (or the reason there is none) for `parameters` in `layout`
  // when it has been built; nothing while it is not.
  std::optional<BasisResult> find(const SchemeParameters& parameters, ShareLayout layout) const;
  // Starts building it on a worker thread unless it is built or being
  // built; stops the build of anything else. `ready` follows.
  void build(const SchemeParameters& parameters, ShareLayout layout);
  // True while a build runs.
  bool busy() const;

 signals:
  // A build ended (its result is now found by find()).
  void ready();

 private:
  static QString keyOf(const SchemeParameters& parameters, ShareLayout layout);
  void built(const QString& key, const BasisResult& result);

  std::map<QString, BasisResult> results;
  std::deque<QString> order;  // oldest first, to keep only a few
  JobRunner* const builds;
  QString building;  // the key of the build running, if any
};

#endif  // TESSELLON_GUI_BASISCACHE_H

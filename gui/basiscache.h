// SPDX-License-Identifier: GPL-3.0-or-later
// BasisCache: the bases a dialog has built, and builds on a worker thread.
//
// Planning a request needs the scheme's basis, which for 16 of 20 takes
// seconds to build. A dialog asks here: a basis built before comes back at
// once; otherwise the build starts on a worker thread and `ready` is
// emitted when it ends, so the window never waits. A newer request stops
// the builds nobody wants any more. Bases are immutable, so a value handed
// out stays valid while a job uses it on another thread.
#ifndef TESSELLON_GUI_BASISCACHE_H
#define TESSELLON_GUI_BASISCACHE_H

#include <QObject>
#include <QString>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "core/basis.h"
#include "core/schemeparameters.h"
#include "core/shareplan.h"

class BasisCache : public QObject {
  Q_OBJECT

 public:
  explicit BasisCache(QObject* parent = nullptr);
  // Stops every build and waits for it (a fraction of a second).
  ~BasisCache() override;

  // The basis (or the reason there is none) for `parameters` in `layout`
  // when it has been built; nothing while it is not.
  std::optional<BasisResult> find(const SchemeParameters& parameters, ShareLayout layout) const;
  // Starts building it on a worker thread unless it is built or being
  // built; stops the builds of anything else. `ready` follows.
  void build(const SchemeParameters& parameters, ShareLayout layout);
  // True while a build runs.
  bool busy() const { return !running.empty(); }

 signals:
  // A build ended (its result is now found by find()).
  void ready();

 private:
  struct Build;
  static QString keyOf(const SchemeParameters& parameters, ShareLayout layout);
  void finished(const QString& key);

  std::map<QString, BasisResult> results;
  std::deque<QString> order;  // oldest first, to keep only a few
  std::map<QString, std::shared_ptr<Build>> running;
};

#endif  // TESSELLON_GUI_BASISCACHE_H

// SPDX-License-Identifier: GPL-3.0-or-later
// JobRunner: one kind of job of a window, run off the window's thread.
//
// start() runs the work on a worker thread with a cancel token and hands
// its result to `done` on the window's thread. A newer start() supersedes
// the job before it: that one is cancelled and its result dropped, so a
// slider dragged through twenty zooms shows only the last. The window
// never waits, except when the runner is destroyed, which cancels the
// jobs and waits for them to stop (each answers its token within a
// fraction of a second).
#ifndef TESSELLON_GUI_JOBRUNNER_H
#define TESSELLON_GUI_JOBRUNNER_H

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/canceltoken.h"

class JobRunner : public QObject {
  Q_OBJECT

 public:
  explicit JobRunner(QObject* parent = nullptr) : QObject(parent) {}
  ~JobRunner() override;

  template <class Result>
  void start(std::function<Result(const CancelToken&)> work, std::function<void(Result)> done) {
    auto job = std::make_shared<Job>();
    auto result = std::make_shared<Result>();
    job->thread.reset(QThread::create(
        [job = job.get(), result, work = std::move(work)] { *result = work(job->token); }));
    job->deliver = [result, done = std::move(done)] { done(std::move(*result)); };
    launch(job);
  }

  // Cancels the running job; its result is dropped.
  void cancel();
  // True while the latest job runs.
  bool busy() const { return current != nullptr; }
  // True while cancelled or superseded jobs are still winding down (their
  // results will be dropped, but they may still touch files).
  bool stopping() const { return !superseded.empty(); }

 signals:
  // The latest job ended and its result was handed over (or it was
  // cancelled).
  void finished();
  // No job runs or winds down any more: the last cancelled one has let go
  // of its files too.
  void idle();

 private:
  struct Job {
    CancelToken token;
    std::unique_ptr<QThread> thread;
    std::function<void()> deliver;
  };
  void launch(const std::shared_ptr<Job>& job);
  void ended(Job* job);

  std::shared_ptr<Job> current;
  std::vector<std::shared_ptr<Job>> superseded;  // still stopping
};

#endif  // TESSELLON_GUI_JOBRUNNER_H

// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/jobrunner.h"

#include <QPointer>
#include <algorithm>

JobRunner::~JobRunner() {
  cancel();
  for (const auto& job : superseded) {
    job->thread->disconnect(this);
    job->thread->wait();
  }
}

void JobRunner::cancel() {
  if (!current) return;
  current->token.cancel();
  superseded.push_back(std::move(current));
  current.reset();
}

void JobRunner::launch(const std::shared_ptr<Job>& job) {
  cancel();
  current = job;
  Job* raw = job.get();
  connect(job->thread.get(), &QThread::finished, this, [this, raw] { ended(raw); });
  job->thread->start();
}

void JobRunner::ended(Job* job) {
  job->thread->wait();
  if (current.get() == job) {
    const std::shared_ptr<Job> done = std::move(current);
    current.reset();
    // The result may close what owns this runner (a progress dialog that
    // goes once its job has ended, even from within a message box's own
    // event loop): nothing of this runner is touched after a deletion.
    const QPointer<JobRunner> self(this);
    if (!done->token.cancelled()) done->deliver();
    if (!self) return;
    emit finished();
    if (self && !current && superseded.empty()) emit idle();
    return;
  }
  superseded.erase(std::remove_if(superseded.begin(), superseded.end(),
                                  [job](const auto& other) { return other.get() == job; }),
                   superseded.end());
  if (!current && superseded.empty()) emit idle();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// CancelToken: one way to stop a job.
//
// The face that starts a job keeps the token; every long step of the job
// asks it between small pieces of work and stops, writing nothing, once it
// is cancelled. cancel() is safe to call from a signal handler and from
// any thread. A token cannot be reset: a new job takes a new token.
#ifndef TESSELLON_CORE_BASE_CANCELTOKEN_H
#define TESSELLON_CORE_BASE_CANCELTOKEN_H

#include <atomic>
#include <functional>

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void cancel() { flag.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return flag.load(std::memory_order_relaxed); }

  // For steps that take a "keep going?" callback. The token must outlive
  // the callback.
  std::function<bool()> stillGoing() const {
    return [this] { return !cancelled(); };
  }

  // True when `token` is given and cancelled: steps take an optional one.
  static bool stopped(const CancelToken* token) { return token && token->cancelled(); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free, "cancel() must be signal-safe");
  std::atomic<bool> flag{false};
};

#endif  // TESSELLON_CORE_BASE_CANCELTOKEN_H

// EarlyInstall: the reply to a bridge install posted as a context appeared,
// handed from the I/O thread (where the reply lands) to the GUI thread (the
// first call into the context, which takes it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "host/chromium/cdp_session.h"

namespace host::chromium {

class EarlyInstall {
 public:
  enum class State {
    kNone,      // none posted: the context installs on its first call
    kInFlight,  // posted, no reply yet
    kAnswered,  // the reply waits to be taken
    kTaken,     // the first call took the reply (or dropped it)
  };

  // I/O thread: an install was posted (before its reply can arrive).
  void posted() {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::kInFlight;
  }
  // I/O thread: its reply arrived, or the session ended first. Only kept
  // while the context lives: the object id of a dead context is of no use.
  void answered(Reply reply, bool contextAlive) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::kInFlight) return;
    if (contextAlive) {
      reply_ = std::move(reply);
      state_ = State::kAnswered;
    } else {
      state_ = State::kTaken;
    }
    ready_.notify_all();
  }
  // The context died: a waiting take() stops waiting, a reply still to come
  // is dropped.
  void contextGone() {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_.reset();
    if (state_ != State::kNone) state_ = State::kTaken;
    ready_.notify_all();
  }

  // GUI thread. The reply of the install posted early, waiting up to
  // `timeoutMs` while it is in flight. `*inFlight` tells why there is none:
  // true when it is still in flight (the deadline passed; it stays pending
  // for the next call), false when none was posted, it was taken or dropped.
  std::optional<Reply> take(int timeoutMs, bool* inFlight) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return state_ != State::kInFlight; });
    *inFlight = state_ == State::kInFlight;
    if (state_ != State::kAnswered) return std::nullopt;
    state_ = State::kTaken;
    std::optional<Reply> reply = std::move(reply_);
    reply_.reset();
    return reply;
  }

  State state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
  }

 private:
  mutable std::mutex mutex_;  // guards: state_, reply_
  std::condition_variable ready_;
  State state_ = State::kNone;
  std::optional<Reply> reply_;
};

}  // namespace host::chromium

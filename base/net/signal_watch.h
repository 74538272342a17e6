// SignalWatch: SIGINT and SIGTERM as a readable descriptor (signalfd), so a
// poll() loop can stop cleanly without a signal handler.
#pragma once

#include <signal.h>

#include "base/unique_fd.h"

namespace base {

using base::UniqueFd;

class SignalWatch {
 public:
  // Blocks SIGINT and SIGTERM for the calling thread and opens the signalfd.
  // Call before any other thread starts so they inherit the mask. The
  // previous mask is restored on destruction, after pending SIGINT and
  // SIGTERM are consumed (they have been seen through fd()).
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable when a signal is pending; -1 when the signalfd could not be made.
  int fd() const { return fd_.get(); }
  // Consumes one pending signal; returns its number, 0 when none was pending.
  int take();

 private:
  UniqueFd fd_;
  bool masked_ = false;
  sigset_t previousMask_{};
};

}  // namespace base

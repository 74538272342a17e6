#include "base/net/signal_watch.h"

#include <signal.h>
#include <sys/signalfd.h>

namespace base {

SignalWatch::SignalWatch() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  masked_ = pthread_sigmask(SIG_BLOCK, &set, &previousMask_) == 0;
  fd_.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
}

SignalWatch::~SignalWatch() {
  // A signal still pending would strike as soon as the mask is lifted.
  while (take() != 0) {
  }
  fd_.reset();
  if (masked_) pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

int SignalWatch::take() {
  if (!fd_.valid()) return 0;
  signalfd_siginfo info{};
  ssize_t n = ::read(fd_.get(), &info, sizeof info);
  return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace base

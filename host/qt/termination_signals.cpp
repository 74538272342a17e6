/*
 * A signal travels to the event loop through a pipe: the handler writes one byte, the notifier on
 * the read end wakes, drains the pipe and runs the callback. The write descriptor is file-wide
 * state that the constructor sets and the destructor clears.
 */
#include "host/qt/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace host::qt {
namespace {

// The write end of the running instance's pipe: all a signal handler may touch.
volatile sig_atomic_t signalWriteFd = -1;

void onTerminationSignal(int) {
  const int fd = signalWriteFd;
  if (fd < 0) return;
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(fd, &byte, 1);
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
  // Non-blocking, so the drain loop ends once the pipe is empty and a handler never stalls on a
  // full one. On failure the signals keep their previous action.
  if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  signalWriteFd = fds_[1];
  notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
    char buffer[64];
    while (::read(fds_[0], buffer, sizeof buffer) > 0) {
    }
    if (onSignal_) onSignal_();
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  // Handlers go first, so none can write to a descriptor that is already closed.
  for (int signal : kSignals) ::signal(signal, SIG_DFL);
  signalWriteFd = -1;
  notifier_.reset();
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

}  // namespace host::qt

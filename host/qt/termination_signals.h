// TerminationSignals: SIGTERM, SIGINT and SIGHUP turned into a call on the GUI
// thread, so that the program can close its windows and end as it would when
// the user closes them.
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace host::qt {

// One instance per process at a time; installs the handlers for its life and
// restores the default ones afterwards. `onSignal` runs from the event loop.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  int fds_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onSignal_;
};

}  // namespace host::qt

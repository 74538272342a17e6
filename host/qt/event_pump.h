// EventPump: dispatches the GUI thread's pending events, and waits a bounded
// time for the next one when nothing was pending, so that loops over it do not
// spin a core.
#pragma once

#include <QTimer>

namespace host::qt {

// GUI thread only; needs a QCoreApplication. Re-entrant: a handler run from a
// pump may pump again.
class EventPump {
 public:
  EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  // Dispatches every pending event. When there was none, waits up to
  // `maxWaitMs` for one (returning as soon as one has been dispatched).
  void pump(int maxWaitMs);

 private:
  QTimer wake_;  // bounds the wait; firing is itself the event that ends it
};

}  // namespace host::qt

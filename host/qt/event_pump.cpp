/*
 * Runs the GUI thread's event dispatcher directly, in one pass or two.
 */
#include "host/qt/event_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace host::qt {

EventPump::EventPump() {
  wake_.setSingleShot(true);
  wake_.setTimerType(Qt::PreciseTimer);
}

void EventPump::pump(int maxWaitMs) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher) return;
  // A true result means something was dispatched, so the timed wait is entered only after an idle
  // pass.
  if (dispatcher->processEvents(QEventLoop::AllEvents) || maxWaitMs <= 0) return;
  wake_.start(maxWaitMs);
  dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  wake_.stop();
}

}  // namespace host::qt

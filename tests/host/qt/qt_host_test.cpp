// The Qt host's event loop: modal windows, timers, waits and the program's end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>

#include "host/qt/qt_host.h"
#include "host/qt/qt_window.h"

namespace {

using Clock = std::chrono::steady_clock;

// Timers are named here without a period, so a test has to set a positive one before its timer
// handler can run. The two default names are the ones the handlers below pass to setTimerPeriod.
host::WindowForm form(std::string name, std::vector<std::string> timers = {"时钟1", "时钟2"}) {
  host::WindowForm result;
  result.name = std::move(name);
  result.width = 200;
  result.height = 100;
  result.controls = {{"按钮1", host::ControlKind::kButton, 10, 10, 80, 24, "", host::ScrollBars::kNone, false, ""}};
  result.timers = std::move(timers);
  return result;
}

// The static_cast is unchecked, so the window passed in must be one that a QtHost loaded.
QWidget* widgetOf(const std::shared_ptr<host::Window>& window) {
  return static_cast<host::qt::QtWindow&>(*window).widget();
}

// Pumps until `done` or a generous bound passes.
template <typename Predicate>
bool pumpUntil(host::qt::QtHost& host, Predicate done, int boundMs = 10000) {
  // The bound uses a steady clock, so setting the system time during a run neither shortens nor
  // stretches it.
  const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
  while (!done() && Clock::now() < end) host.processPendingEvents();
  // The predicate is asked once more, so a condition met by the last pump counts even if the bound
  // passed during it.
  return done();
}

// The modal load blocks, so what happens meanwhile can be seen only from the handlers. They append
// to `steps`, and comparing the whole vector checks both the states and their order.
TEST(QtHostModal, ReturnsOnlyAfterDestroyAndDisablesTheOtherWindows) {
  host::qt::QtHost host;
  auto owner = host.loadWindow(form("Owner"), {}, false);
  auto bystander = host.loadWindow(form("Bystander"), {}, false);
  widgetOf(bystander)->setEnabled(false);  // already disabled: stays so afterwards

  std::vector<std::string> steps;
  host::WindowHandlers handlers;
  handlers.created = [&](host::Window& self) {
    steps.push_back("created");
    // The timer has to start in the creation handler: the load does not return until the window is
    // destroyed, and this timer's handler is what destroys it.
    self.setTimerPeriod("时钟1", 20);
  };
  handlers.timer = [&](host::Window& self, std::string_view) {
    self.setTimerPeriod("时钟1", 0);
    steps.push_back(owner->isEnabled() ? "owner enabled" : "owner disabled");
    steps.push_back(self.isEnabled() ? "self enabled" : "self disabled");
    steps.push_back(static_cast<host::qt::QtWindow&>(self).widget()->isVisible() ? "shown" : "hidden");
    // The destroy call comes back into the handler first, which is why "destroyed" is expected
    // before "returned".
    host.destroyWindow(self);
    steps.push_back("destroyed");
  };
  auto modal = host.loadWindow(form("Modal"), std::move(handlers), true);
  steps.push_back("returned");

  EXPECT_EQ(steps, (std::vector<std::string>{"created", "owner disabled", "self enabled", "shown", "destroyed",
                                             "returned"}));
  // The shared pointer keeps the window object usable after its destruction, so it can still be
  // asked for its state.
  EXPECT_TRUE(modal->isDestroyed());
  EXPECT_TRUE(owner->isEnabled());
  EXPECT_FALSE(bystander->isEnabled());
  // Owner and Bystander are still loaded, so the end of the modal window is not the end of the
  // program.
  EXPECT_FALSE(host.hasExited());
}

TEST(QtHostModal, WindowIsShownOnlyAfterItsCreationHandler) {
  host::qt::QtHost host;
  auto keeper = host.loadWindow(form("Keeper"), {}, false);
  // Starts as true so that the test also fails if the creation handler is never called.
  bool visibleDuringCreation = true;
  host::WindowHandlers handlers;
  handlers.created = [&](host::Window& self) {
    visibleDuringCreation = static_cast<host::qt::QtWindow&>(self).widget()->isVisible();
  };
  auto window = host.loadWindow(form("Late"), std::move(handlers), false);
  EXPECT_FALSE(visibleDuringCreation);
  EXPECT_TRUE(widgetOf(window)->isVisible());
}

TEST(QtHostModal, ClosingTheModalWindowByTheWindowSystemEndsTheCall) {
  host::qt::QtHost host;
  auto owner = host.loadWindow(form("Owner"), {}, false);
  host::WindowHandlers handlers;
  handlers.created = [&](host::Window& self) {
    auto* widget = static_cast<host::qt::QtWindow&>(self).widget();
    // The delay lets the creation handler return before the close arrives from the event loop.
    // With the widget as context, Qt drops the call if the widget is gone by then.
    QTimer::singleShot(20, widget, [widget] { widget->close(); });
  };
  auto modal = host.loadWindow(form("Modal"), std::move(handlers), true);
  EXPECT_TRUE(modal->isDestroyed());
  EXPECT_TRUE(owner->isEnabled());
  EXPECT_FALSE(host.hasExited());
}

TEST(QtHostTimers, AllStoppedWhenTheWindowOpensAndOneShotByTheirOwnStop) {
  host::qt::QtHost host;
  int once = 0, repeating = 0;
  host::WindowHandlers handlers;
  handlers.created = [&](host::Window& self) {
    EXPECT_EQ(self.timerPeriod("时钟1"), 0);
    EXPECT_EQ(self.timerPeriod("时钟2"), 0);
  };
  handlers.timer = [&](host::Window& self, std::string_view timer) {
    if (timer == "时钟1") {
      // The period is 10 ms, so without this line the timer would tick again during the waits
      // below and `once` would pass 1.
      self.setTimerPeriod("时钟1", 0);  // the handler's own stop makes it one-shot
      ++once;
    } else {
      ++repeating;
    }
  };
  auto window = host.loadWindow(form("Timers"), std::move(handlers), false);
  window->setTimerPeriod("时钟1", 10);
  window->setTimerPeriod("时钟2", 10);
  EXPECT_EQ(window->timerPeriod("时钟2"), 10);
  // Five ticks at 10 ms take about 50 ms, time enough for the other timer to tick again if its
  // stop had not held.
  ASSERT_TRUE(pumpUntil(host, [&] { return repeating >= 5; }));
  host.delayWithEvents(50);
  EXPECT_EQ(once, 1);
  window->setTimerPeriod("时钟2", 0);
  EXPECT_EQ(window->timerPeriod("时钟2"), 0);
  // The count is taken after the stop. The next 50 ms leave room for about five more ticks, so a
  // timer still running would show.
  const int stoppedAt = repeating;
  host.delayWithEvents(50);
  EXPECT_EQ(repeating, stoppedAt);

  window->setTimerPeriod("时钟1", 10);  // a positive period starts it again
  // `once` stood at 1, so reaching 2 means one more tick since the restart; the handler stops the
  // timer again in that tick.
  ASSERT_TRUE(pumpUntil(host, [&] { return once == 2; }));
}

TEST(QtHostWaits, DelayReturnsAtOnceForZeroOrLessAndDispatchesWhileItWaits) {
  host::qt::QtHost host;
  int ticks = 0;
  host::WindowHandlers handlers;
  handlers.timer = [&](host::Window&, std::string_view) { ++ticks; };
  auto window = host.loadWindow(form("Waits"), std::move(handlers), false);
  window->setTimerPeriod("时钟1", 1);
  // Let the timer come due, so a wait that dispatched anything would count it.
  const auto due = Clock::now() + std::chrono::milliseconds(20);
  // This spins without running the event loop, so the 1 ms timer falls due but its handler cannot
  // run, and `ticks` is still 0 when the short waits begin.
  while (Clock::now() < due) {
  }
  for (int ms : {0, -1, -1000}) {
    host.delayWithEvents(ms);
    EXPECT_EQ(ticks, 0) << ms;
  }

  const uint32_t start = host.tickCount();
  host.delayWithEvents(100);
  EXPECT_GT(host.tickCount() - start, 100u);
  EXPECT_GT(ticks, 0);
}

TEST(QtHostWaits, ProcessPendingEventsDispatchesPostedWork) {
  host::qt::QtHost host;
  QObject context;
  bool ran = false;
  // A zero timer does not run its function inside this call but leaves it to the event loop, so
  // `ran` can only be set by the pumps below.
  QTimer::singleShot(0, &context, [&] { ran = true; });
  host.processPendingEvents();
  host.processPendingEvents();
  EXPECT_TRUE(ran);
}

TEST(QtHostEnd, LastWindowDestroyedRunsEndOfProgramOnceAndEndsTheLoop) {
  host::qt::QtHost host;
  int ends = 0;
  std::vector<std::string> order;
  host.setEndOfProgram([&] {
    ++ends;
    order.push_back("end");
  });
  host::WindowHandlers handlers;
  handlers.destroyed = [&](host::Window& self) { order.push_back(std::string(self.name())); };
  // The handlers are passed without a move because the second window needs them too; both windows
  // then report into the same `order`.
  auto first = host.loadWindow(form("First"), handlers, false);
  auto second = host.loadWindow(form("Second"), handlers, false);
  // The two windows end in different ways, First through the host at 10 ms and Second through a
  // close of its widget at 30 ms. The destroyed handler has to run for both.
  QTimer::singleShot(10, widgetOf(first), [&] { host.destroyWindow(*first); });
  QTimer::singleShot(30, widgetOf(second), [&] { widgetOf(second)->close(); });

  // No exit is requested in this test: the loop ends because the last window has gone, and the
  // result is then 0.
  EXPECT_EQ(host.runEventLoop(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"First", "Second", "end"}));
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(host.hasExited());
  EXPECT_TRUE(host.endOfProgramRan());
}

TEST(QtHostEnd, ExitProgramRunsEndOfProgramFirstThenUnwindsEveryLoop) {
  host::qt::QtHost host;
  bool windowAliveAtEnd = false;
  auto main = host.loadWindow(form("Main"), {}, false);
  // The window's state is read inside the end-of-program function, so it is true only if that
  // function runs before the windows are destroyed.
  host.setEndOfProgram([&] { windowAliveAtEnd = !main->isDestroyed(); });

  bool modalReturned = false;
  host::WindowHandlers modalHandlers;
  modalHandlers.created = [&](host::Window& self) { self.setTimerPeriod("时钟1", 10); };
  modalHandlers.timer = [&](host::Window& self, std::string_view) {
    self.setTimerPeriod("时钟1", 0);
    // The call returns into this handler, which still runs inside two nested waits, the modal load
    // and runEventLoop. Both have to unwind once the handler is done.
    host.exitProgram(3);
    host.delayWithEvents(10000);  // returns at once after the end
    // A load after the end still gives a window that can be dereferenced, but one already
    // destroyed.
    EXPECT_EQ(host.loadWindow(form("TooLate"), {}, false)->isDestroyed(), true);
  };
  // Starting the modal load from a timer puts it inside runEventLoop; called directly, it would
  // block before that loop had begun.
  QTimer::singleShot(0, widgetOf(main), [&] {
    host.loadWindow(form("Modal"), modalHandlers, true);
    modalReturned = true;
  });

  const auto start = Clock::now();
  EXPECT_EQ(host.runEventLoop(), 3);
  // The delay in the timer handler asks for 10 s, so staying under 5 s shows that it was cut
  // short.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(modalReturned);
  EXPECT_TRUE(windowAliveAtEnd);
  EXPECT_TRUE(main->isDestroyed());
  EXPECT_TRUE(host.hasExited());
  host.exitProgram(4);  // once only
  // The first exit code stays: the later 4 is ignored, and running the loop again gives 3.
  EXPECT_EQ(host.runEventLoop(), 3);
}

TEST(QtHostValues, ProcessIdAndDateTime) {
  host::qt::QtHost host;
  EXPECT_EQ(host.processId(), static_cast<int>(QCoreApplication::applicationPid()));
  base::DateTime now = host.currentDateTime();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
}

}  // namespace

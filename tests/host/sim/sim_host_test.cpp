/*
 * Checks the simulated host that programs run on: its virtual clock, windows with timers and
 * handlers, the end of the program and the clipboard. Time is a millisecond counter that starts at
 * 0 and moves through waits and event processing, so the tests compare exact times. Handlers run
 * inside those waits, on the same thread, and may themselves wait or destroy windows. Once the
 * program has ended, waits no longer move the clock and new windows come back already destroyed.
 */
#include "host/sim/sim_host.h"

#include <gtest/gtest.h>

#include "base/codepage.h"

namespace host::sim {
namespace {

// The timer has no period yet, so it stays stopped until a test calls setTimerPeriod. The button
// keeps the default control kind, and the click test relies on that default being clickable.
WindowForm formWithTimer(std::string name) {
  WindowForm form;
  form.name = std::move(name);
  ControlForm box;
  box.name = "box";
  box.kind = ControlKind::kEditBox;
  ControlForm button;
  button.name = "button";
  form.controls = {box, button};
  form.timers = {"tick"};
  return form;
}

TEST(SimHostClock, WaitsMoveVirtualTimeExactly) {
  SimHost host;
  std::vector<uint64_t> ran;
  host.at(150, [&] { ran.push_back(host.now()); });
  host.at(400, [&] { ran.push_back(host.now()); });

  // The wait covers 0 to 300: the event at 150 runs while the clock reads 150, and the one at 400
  // stays queued.
  host.delayWithEvents(300);
  EXPECT_EQ(host.now(), 300u);
  EXPECT_EQ(ran, std::vector<uint64_t>{150});

  host.sleep(200);  // dispatches nothing, even past a due event
  EXPECT_EQ(host.now(), 500u);
  EXPECT_EQ(ran.size(), 1u);
  host.processPendingEvents();  // the overdue event runs now, at once
  EXPECT_EQ(ran, (std::vector<uint64_t>{150, 500}));

  // Zero and negative waits leave the clock alone. The 500 checked next also shows that running
  // the overdue event cost no idle millisecond.
  host.delayWithEvents(0);
  host.delayWithEvents(-5);
  EXPECT_EQ(host.now(), 500u);
  EXPECT_EQ(host.tickCount(), 500u);
}

// With nothing due, processPendingEvents moves the clock by 1 ms, so a program that polls in a
// loop still gets ahead in time. It does not jump to the next event.
TEST(SimHostClock, IdleProcessingStepsAtMostOneMillisecond) {
  SimHost host;
  host.processPendingEvents();  // nothing queued
  EXPECT_EQ(host.now(), 1u);
  bool ran = false;
  host.at(1000, [&] { ran = true; });
  host.processPendingEvents();
  EXPECT_EQ(host.now(), 2u);
  EXPECT_FALSE(ran);
  // at takes an absolute time, so the event runs at 1000 although it was queued at 1. runUntil
  // stops as soon as the condition holds, well before its limit of 5000.
  EXPECT_TRUE(host.runUntil([&] { return ran; }, 5000));
  EXPECT_EQ(host.now(), 1000u);
}

TEST(SimHostClock, DateTimeFollowsTheClock) {
  SimHost host;
  host.setStartTime({2024, 12, 31, 23, 59, 30});
  // 31.5 s after 23:59:30 is 00:00:01.5 on the next day, which carries into the month and the
  // year; the seconds field drops the half.
  host.runFor(31500);
  base::DateTime t = host.currentDateTime();
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
            (std::vector<int>{2025, 1, 1, 0, 0, 1}));
}

TEST(SimHostWindows, TimersRepeatUntilStoppedAndStartStopped) {
  SimHost host;
  std::vector<uint64_t> ticks;
  WindowHandlers handlers;
  // Starts at -1, a value the timer does not report here, so a created handler that never ran
  // cannot pass for a stopped timer.
  int periodWhenCreated = -1;
  handlers.created = [&](Window& window) { periodWhenCreated = window.timerPeriod("tick"); };
  handlers.timer = [&](Window&, std::string_view) { ticks.push_back(host.now()); };
  auto window = host.loadWindow(formWithTimer("W"), handlers, false);
  EXPECT_EQ(periodWhenCreated, 0);

  window->setTimerPeriod("tick", 200);
  host.runFor(450);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{200, 400}));
  // At 450 the old period would next have fired at 600. The restart counts from 450 instead, so
  // the third tick comes at 550 and the fourth would be due at 650, after this wait ends at 600.
  window->setTimerPeriod("tick", 100);  // restarting resets the phase
  host.runFor(150);
  EXPECT_EQ(ticks.back(), 550u);
  window->setTimerPeriod("tick", 0);
  host.runFor(1000);
  EXPECT_EQ(ticks.size(), 3u);
}

TEST(SimHostWindows, ModalWindowDisablesOthersUntilDestroyed) {
  SimHost host;
  auto main = host.loadWindow(formWithTimer("Main"), {}, false);
  bool mainEnabledInside = true;
  WindowHandlers modalHandlers;
  // A modal loadWindow returns only when the window is gone, so the timer that ends it has to be
  // started from inside, in the created handler.
  modalHandlers.created = [&](Window& window) { window.setTimerPeriod("tick", 300); };
  modalHandlers.timer = [&](Window& window, std::string_view) {
    mainEnabledInside = main->isEnabled();
    // The window is destroyed from within its own timer event. Main is still there, so this does
    // not end the program.
    host.destroyWindow(window);
  };
  auto dialog = host.loadWindow(formWithTimer("Dialog"), modalHandlers, true);

  EXPECT_EQ(host.now(), 300u);  // returned once the dialog was gone
  EXPECT_TRUE(dialog->isDestroyed());
  EXPECT_FALSE(mainEnabledInside);
  EXPECT_TRUE(main->isEnabled());
  EXPECT_FALSE(host.hasExited());
  // A destroyed window does nothing and answers empty values.
  dialog->setText("box", "x");
  EXPECT_EQ(dialog->text("box"), "");
  EXPECT_EQ(dialog->controlHandle("box"), 0);
}

TEST(SimHostWindows, CreationHandlerRunsBeforeTheWindowIsShown) {
  SimHost host;
  WindowHandlers handlers;
  // The handler waits 100 ms before the window is shown. The created event is stamped before the
  // handler runs, at 0, and the shown event after it returns, at 100.
  handlers.created = [&](Window&) { host.runFor(100); };
  host.loadWindow(formWithTimer("W"), handlers, false);
  const auto& events = host.windowEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, WindowEvent::Kind::kCreated);
  EXPECT_EQ(events[0].time, 0u);
  EXPECT_EQ(events[1].kind, WindowEvent::Kind::kShown);
  EXPECT_EQ(events[1].time, 100u);
}

TEST(SimHostWindows, UserClicksReachOnlyShownEnabledButtons) {
  SimHost host;
  std::vector<std::string> clicks;
  WindowHandlers handlers;
  handlers.clicked = [&](Window&, std::string_view button) { clicks.emplace_back(button); };
  auto window = host.loadWindow(formWithTimer("W"), handlers, false);
  EXPECT_TRUE(host.window("W")->click("button"));
  EXPECT_FALSE(host.window("W")->click("box"));  // not a button
  // Disabling the whole window is enough to block its button, and the refused click does not reach
  // the handler.
  host.window("W")->setEnabled(false);
  EXPECT_FALSE(host.window("W")->click("button"));
  EXPECT_EQ(clicks, std::vector<std::string>{"button"});
}

TEST(SimHostProgramEnd, LastWindowDestroyedRunsEndOfProgramOnce) {
  SimHost host;
  int ends = 0;
  host.setEndOfProgram([&] { ++ends; });
  auto first = host.loadWindow(formWithTimer("A"), {}, false);
  auto second = host.loadWindow(formWithTimer("B"), {}, false);
  host.destroyWindow(*first);
  EXPECT_EQ(ends, 0);
  host.destroyWindow(*second);
  // Destroying the same window again must not count as another last window, or the end-of-program
  // function would run twice.
  host.destroyWindow(*second);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(host.hasExited());
  EXPECT_EQ(host.runEventLoop(), 0);
}

TEST(SimHostProgramEnd, ExitProgramEndsEverythingAtOnce) {
  SimHost host;
  int ends = 0;
  bool windowLiveDuringEnd = false;
  auto window = host.loadWindow(formWithTimer("A"), {}, false);
  host.setEndOfProgram([&] {
    ++ends;
    windowLiveDuringEnd = !window->isDestroyed();
  });
  host.exitProgram(3);
  // The first exit wins: the second call neither changes the code to 4 nor runs the end-of-program
  // function again.
  host.exitProgram(4);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(windowLiveDuringEnd);  // endOfProgram first, then the windows go
  EXPECT_TRUE(window->isDestroyed());
  EXPECT_EQ(host.exitCode(), 3);
  const uint64_t then = host.now();
  host.delayWithEvents(5000);  // waits return at once
  host.processPendingEvents();
  EXPECT_EQ(host.now(), then);
  // Asked for as modal, yet the call returns at once with a destroyed window, not with null, so
  // callers can still use the pointer.
  EXPECT_TRUE(host.loadWindow(formWithTimer("late"), {}, true)->isDestroyed());
}

TEST(SimHostProgramEnd, TimeLimitEndsARunawayProgram) {
  SimHost host;
  host.setTimeLimit(1000);
  auto window = host.loadWindow(formWithTimer("A"), {}, false);
  // The repeating timer keeps the loop supplied with events, so only the time limit can end it; -1
  // reports that. The bound of 1100 allows one timer period past the limit.
  window->setTimerPeriod("tick", 100);
  EXPECT_EQ(host.runEventLoop(), -1);
  EXPECT_LE(host.now(), 1100u);
}

// The clipboard's bitmap form is that of every host: a 40-byte header, three
// colour masks, then bottom-up 32-bit rows, whatever the BMP put on it held.
TEST(SimHostClipboard, BitmapsReadInTheDeviceIndependentForm) {
  SimHost host;
  // A 1x1 24-bit BMP: file header, 40-byte info header, one padded row.
  const std::vector<uint8_t> bmp = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                                    40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                                    4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0x10, 0x20, 0x30, 0};
  host.clipboard().setText("text");
  // Putting a bitmap on the clipboard replaces the text that was there.
  host.clipboard().setBitmap(bmp);
  EXPECT_EQ(host.clipboard().text(), "");
  const std::vector<uint8_t> dib = host.clipboard().deviceIndependentBitmap();
  // The 40-byte header, three masks of 4 bytes and one pixel of 4 bytes.
  ASSERT_EQ(dib.size(), 40u + 12u + 4u);
  EXPECT_EQ(dib[14], 32);  // bits per pixel
  EXPECT_EQ(dib[16], 3);   // BI_BITFIELDS
  // The three colour bytes come through unchanged, while the fourth byte is 0xFF although the row
  // padding in the BMP is 0.
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 40, dib.end()),
            (std::vector<uint8_t>{0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0x10, 0x20, 0x30, 0xFF}));
  // Too short to hold the BMP headers. The result is empty and not the bitmap set before.
  host.clipboard().setBitmap({'B', 'M', 1, 2});
  EXPECT_TRUE(host.clipboard().deviceIndependentBitmap().empty());
}

}  // namespace
}  // namespace host::sim

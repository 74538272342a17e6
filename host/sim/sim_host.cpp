/*
 * Runs the simulated program by alternating two steps: dispatch what is due with runDue, then move
 * the clock with advance. The waits differ in how far one advance may go and in what ends them.
 * Handlers may call back into the host, opening windows or waiting inside a wait, so the loops
 * test finished_ again after dispatching. The last window's end, an exit call, an empty event loop
 * and the time limit all lead to finish.
 */
#include "host/sim/sim_host.h"

#include <algorithm>
#include <chrono>

namespace host::sim {

SimHost::SimHost() = default;

// Windows go first (their timers, clients and browsers use the queue, the
// registry and the peer); no handler runs while the host goes away.
SimHost::~SimHost() { windows_.clear(); }

void SimHost::record(const SimWindow& window, WindowEvent::Kind kind) {
  windowEvents_.push_back({queue_.now(), std::string(window.name()), kind});
}

// At time 100 with the next event due at 250, a call with oneStep goes to 101, and one without it
// and with deadline 200 stops at 200. Passing the time limit ends the program here, so callers
// must look at finished_ afterwards.
void SimHost::advance(uint64_t deadline, bool oneStep) {
  std::optional<uint64_t> next = queue_.nextDue();
  uint64_t target = next ? *next : queue_.now() + 1;
  if (oneStep && target > queue_.now() + 1) target = queue_.now() + 1;
  if (target > deadline) target = deadline;
  queue_.advanceTo(target);
  if (queue_.now() > timeLimit_) finish(-1);
}

void SimHost::processPendingEvents() {
  if (finished_) return;
  auto stop = [this] { return stopped(); };
  // If something ran, the clock stays, so a caller's loop can test its own condition before time
  // moves.
  if (queue_.runDue(stop) > 0) return;
  advance(UINT64_MAX, /*oneStep=*/true);
  queue_.runDue(stop);
}

void SimHost::delayWithEvents(int ms) {
  if (ms <= 0 || finished_) return;
  const uint64_t deadline = queue_.now() + static_cast<uint64_t>(ms);
  auto stop = [this] { return stopped(); };
  for (;;) {
    // Dispatching comes before the deadline test so that events due exactly at the deadline still
    // run.
    queue_.runDue(stop);
    if (finished_ || queue_.now() >= deadline) return;
    advance(deadline, /*oneStep=*/false);
  }
}

void SimHost::waitForEvents(int maxMs) {
  if (finished_) return;
  auto stop = [this] { return stopped(); };
  if (queue_.runDue(stop) > 0) return;
  advance(queue_.now() + static_cast<uint64_t>(std::max(maxMs, 0)), /*oneStep=*/false);
  queue_.runDue(stop);
}

void SimHost::sleep(int ms) {
  // Nothing is dispatched here: events that fall due meanwhile wait for the next call that runs
  // the queue.
  if (ms > 0) queue_.advanceTo(queue_.now() + static_cast<uint64_t>(ms));
}

bool SimHost::runUntil(const std::function<bool()>& condition, int maxMs) {
  const uint64_t deadline = queue_.now() + static_cast<uint64_t>(maxMs < 0 ? 0 : maxMs);
  // The condition is also a stop test, so dispatching can halt once it holds instead of running
  // the other due events.
  auto stop = [this, &condition] { return stopped() || condition(); };
  for (;;) {
    if (condition()) return true;
    queue_.runDue(stop);
    if (condition()) return true;
    if (finished_ || queue_.now() >= deadline) return false;
    advance(deadline, /*oneStep=*/false);
  }
}

void SimHost::at(uint64_t time, std::function<void()> action) {
  queue_.schedule(time < queue_.now() ? queue_.now() : time, std::move(action));
}

std::shared_ptr<SimWindow> SimHost::window(std::string_view name) const {
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if ((*it)->name() == name) return *it;
  return nullptr;
}

std::shared_ptr<Window> SimHost::loadWindow(const WindowForm& form, WindowHandlers handlers, bool modal) {
  auto window = std::make_shared<SimWindow>(*this, form, std::move(handlers));
  windows_.push_back(window);
  // After the program's end the caller still gets a window, already destroyed, and not null.
  if (finished_) {
    window->destroy();
    return window;
  }
  window->create();
  window->runCreationHandler();  // before the window is shown
  if (window->isDestroyed() || finished_) return window;
  window->show();
  record(*window, WindowEvent::Kind::kShown);
  if (!modal) return window;

  // Only windows disabled here are enabled again. If A opens modal B and B opens modal C, C
  // disables B alone, and closing C leaves A disabled until B closes.
  std::vector<std::shared_ptr<SimWindow>> disabled;
  for (const auto& other : windows_) {
    if (other == window || other->isDestroyed() || !other->isEnabled()) continue;
    other->setEnabled(false);
    record(*other, WindowEvent::Kind::kDisabled);
    disabled.push_back(other);
  }
  while (!window->isDestroyed() && !finished_) processPendingEvents();
  for (const auto& other : disabled) {
    if (other->isDestroyed()) continue;
    other->setEnabled(true);
    record(*other, WindowEvent::Kind::kEnabled);
  }
  return window;
}

void SimHost::destroyWindow(Window& window) {
  for (const auto& own : windows_) {
    if (own.get() != &window || own->isDestroyed()) continue;
    own->destroy();
    if (finished_) return;
    for (const auto& other : windows_)
      if (!other->isDestroyed()) return;
    finish(0);  // the last window went away
    return;
  }
}

int SimHost::runEventLoop() {
  auto stop = [this] { return stopped(); };
  while (!finished_) {
    queue_.runDue(stop);
    if (finished_) break;
    // With an empty queue, advance would only creep on by 1 ms at a time until the time limit.
    if (queue_.empty()) finish(-1);  // nothing can ever happen again
    else advance(UINT64_MAX, /*oneStep=*/false);
  }
  return exitCode_;
}

void SimHost::finish(int code) {
  if (finished_) return;
  // Set before the handler runs, so an exit call from inside it returns at once and the first exit
  // code stands.
  finished_ = true;
  exitCode_ = code;
  if (endOfProgram_) {
    ++endOfProgramRuns_;
    std::function<void()> handler = std::move(endOfProgram_);
    handler();
  }
  for (const auto& window : windows_) window->destroy();
}

// Adds the whole seconds of virtual time to the start and lets the date roll over: from 09:30:00,
// 52,200,000 ms (14.5 hours) gives 00:00:00 of the next day.
base::DateTime SimHost::currentDateTime() {
  using namespace std::chrono;
  const sys_days startDay = year_month_day{year{startTime_.year}, month{static_cast<unsigned>(startTime_.month)},
                                           day{static_cast<unsigned>(startTime_.day)}};
  const sys_seconds moment = startDay + hours{startTime_.hour} + minutes{startTime_.minute} +
                             seconds{startTime_.second} + seconds{static_cast<int64_t>(queue_.now() / 1000)};
  const sys_days today = floor<days>(moment);
  const year_month_day date{today};
  const hh_mm_ss<seconds> clock{moment - today};
  return base::DateTime{static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                  static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count())};
}

}  // namespace host::sim

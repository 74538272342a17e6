// SimHost: the GUI host on a virtual clock, for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/gui_host.h"
#include "host/memory_clipboard.h"
#include "host/sim/virtual_time_queue.h"
#include "host/sim/sim_tcp.h"
#include "host/sim/sim_web.h"
#include "host/sim/sim_window.h"

namespace host::sim {

// Something that happened to a window, with its virtual time.
struct WindowEvent {
  enum class Kind { kCreated, kShown, kDestroyed, kDisabled, kEnabled };
  uint64_t time = 0;
  std::string window;
  Kind kind = Kind::kCreated;
};

// Time is virtual, in milliseconds from 0. processPendingEvents dispatches
// what is due now; when nothing is, it moves the clock towards the next due
// event (a timer, a browser step, a peer's batch, a test action) by at most
// 1 ms and dispatches what is due then, as a real loop that waits up to 1 ms
// for an event would; so every wait loop over it ends, and its timing does
// not depend on unrelated events further ahead. delayWithEvents, runFor and
// the event loop jump from event to event; delayWithEvents and sleep move the
// clock by exactly their time. The event loop ends the program with -1 when
// nothing is left to happen.
//
// The controller is a SimTcpPeer listening at 127.0.0.1:10052; pages come
// from a SimWeb shared by all browsers. After the program's end (the last
// window destroyed, exitProgram, or the time limit reached with code -1),
// host operations do nothing and waits return at once.
//
// Single thread. Windows live as long as the host; the host must outlive
// whatever it runs.
class SimHost : public GuiHost {
 public:
  SimHost();
  ~SimHost() override;
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  // Desktop.
  WindowRegistry& windows() override { return registry_; }
  void processPendingEvents() override;
  uint32_t tickCount() override { return static_cast<uint32_t>(queue_.now()); }
  void sleep(int ms) override;
  Clipboard& clipboard() override { return clipboard_; }

  // GuiHost.
  std::shared_ptr<Window> loadWindow(const WindowForm& form, WindowHandlers handlers, bool modal) override;
  void destroyWindow(Window& window) override;
  void delayWithEvents(int ms) override;
  // Jumps to the next due event (at most `maxMs` ahead) when nothing is due.
  void waitForEvents(int maxMs) override;
  void exitProgram(int code) override { finish(code); }
  int runEventLoop() override;
  void setEndOfProgram(std::function<void()> handler) override { endOfProgram_ = std::move(handler); }
  bool hasExited() const override { return finished_; }
  base::DateTime currentDateTime() override;
  int processId() override { return processId_; }

  // Test side.
  uint64_t now() const { return queue_.now(); }
  VirtualTimeQueue& queue() { return queue_; }
  SimWeb& web() { return web_; }
  SimTcpPeer& peer() { return peer_; }
  const SimTcpPeer& peer() const { return peer_; }
  // Runs events for exactly `ms` of virtual time (as delayWithEvents).
  void runFor(int ms) { delayWithEvents(ms); }
  // Runs events until the condition holds, at most `maxMs` of virtual time.
  // True when it holds.
  bool runUntil(const std::function<bool()>& condition, int maxMs);
  // A test action at an absolute virtual time (now when already past).
  void at(uint64_t time, std::function<void()> action);
  // The window of that name opened last (also when destroyed); null if none.
  std::shared_ptr<SimWindow> window(std::string_view name) const;
  const std::vector<WindowEvent>& windowEvents() const { return windowEvents_; }
  int endOfProgramRuns() const { return endOfProgramRuns_; }
  int exitCode() const { return exitCode_; }
  void setProcessId(int id) { processId_ = id; }
  // The local time at virtual time 0.
  void setStartTime(const base::DateTime& time) { startTime_ = time; }
  // Past this virtual time the program ends with code -1 (a test that would
  // run forever). One virtual day unless set.
  void setTimeLimit(uint64_t ms) { timeLimit_ = ms; }

  // Used by SimWindow.
  void record(const SimWindow& window, WindowEvent::Kind kind);

 private:
  void finish(int code);
  // Moves the clock to the next due event (by 1 ms when none is queued),
  // never past `deadline`, and with `oneStep` by at most 1 ms.
  void advance(uint64_t deadline, bool oneStep);
  bool stopped() const { return finished_; }

  // Declared first: outlive the windows, whose parts use them.
  VirtualTimeQueue queue_;
  WindowRegistry registry_;
  SimWeb web_;
  SimTcpPeer peer_{queue_};
  MemoryClipboard clipboard_;
  std::vector<std::shared_ptr<SimWindow>> windows_;
  std::vector<WindowEvent> windowEvents_;
  std::function<void()> endOfProgram_;
  int endOfProgramRuns_ = 0;
  bool finished_ = false;
  int exitCode_ = 0;
  int processId_ = 4321;
  base::DateTime startTime_{2024, 5, 17, 9, 30, 0};
  uint64_t timeLimit_ = 24ull * 3600 * 1000;
};

}  // namespace host::sim

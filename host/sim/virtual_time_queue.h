// VirtualTimeQueue: the simulated host's virtual clock and its queue of due events.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace host::sim {

// Events run in order of due time, then of scheduling. Running an event may
// schedule or cancel others and may run the queue again (nested waits); an
// event is taken off the queue before it runs. Single thread.
class VirtualTimeQueue {
 public:
  using EventId = uint64_t;

  uint64_t now() const { return now_; }
  // Moves the clock forward to `time`; earlier times are ignored.
  void advanceTo(uint64_t time) {
    if (time > now_) now_ = time;
  }

  EventId schedule(uint64_t due, std::function<void()> action);
  EventId scheduleAfter(uint64_t delay, std::function<void()> action) { return schedule(now_ + delay, std::move(action)); }
  // Unknown or already run ids are ignored.
  void cancel(EventId id);

  // Runs every event due at the current time, including those that become due
  // while running. Returns how many ran. `stop` is checked before each event.
  int runDue(const std::function<bool()>& stop);
  std::optional<uint64_t> nextDue() const;
  bool empty() const { return events_.empty(); }

 private:
  using Key = std::pair<uint64_t, EventId>;
  uint64_t now_ = 0;
  EventId nextId_ = 1;
  std::map<Key, std::function<void()>> events_;
  std::map<EventId, uint64_t> dueById_;
};

}  // namespace host::sim

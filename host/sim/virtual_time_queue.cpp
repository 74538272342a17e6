/*
 * Keeps callbacks ordered by due time and then by id, with a second map from id to due time so
 * that cancel() can rebuild the key of an event.
 */
#include "host/sim/virtual_time_queue.h"

namespace host::sim {

VirtualTimeQueue::EventId VirtualTimeQueue::schedule(uint64_t due, std::function<void()> action) {
  EventId id = nextId_++;
  events_.emplace(Key{due, id}, std::move(action));
  dueById_[id] = due;
  return id;
}

void VirtualTimeQueue::cancel(EventId id) {
  auto it = dueById_.find(id);
  if (it == dueById_.end()) return;
  events_.erase(Key{it->second, id});
  dueById_.erase(it);
}

int VirtualTimeQueue::runDue(const std::function<bool()>& stop) {
  int ran = 0;
  while (!events_.empty() && events_.begin()->first.first <= now_) {
    if (stop && stop()) break;
    auto first = events_.begin();
    // The action is moved out and its entries erased before the call, so a nested runDue() cannot
    // run it twice.
    std::function<void()> action = std::move(first->second);
    dueById_.erase(first->first.second);
    events_.erase(first);
    action();
    ++ran;
  }
  return ran;
}

std::optional<uint64_t> VirtualTimeQueue::nextDue() const {
  if (events_.empty()) return std::nullopt;
  return events_.begin()->first.first;
}

}  // namespace host::sim

// GuiThreadQueue: work handed from the I/O thread to the GUI thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "base/unique_fd.h"

namespace host::chromium {

// Tasks are queued from any thread and run only inside dispatch(), on the GUI
// thread, in order. fd() becomes readable while tasks are pending (for a
// QSocketNotifier or poll); dispatch() resets it. Never runs a task inside
// post(), so nothing happens in the middle of a blocking call.
class GuiThreadQueue {
 public:
  GuiThreadQueue();
  GuiThreadQueue(const GuiThreadQueue&) = delete;
  GuiThreadQueue& operator=(const GuiThreadQueue&) = delete;

  void post(std::function<void()> task);
  // Runs the tasks pending now (not those they queue). Returns how many ran.
  int dispatch();
  bool hasPending() const;
  int fd() const { return signal_.get(); }
  // Waits up to `ms` for a task to be pending. True when one is.
  bool waitForPending(int ms) const;

 private:
  mutable std::mutex mutex_;  // guards: tasks_
  std::deque<std::function<void()>> tasks_;
  base::UniqueFd signal_;
};

}  // namespace host::chromium

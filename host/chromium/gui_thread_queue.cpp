/*
 * Tasks cross threads through a mutex-guarded deque, with an eventfd as wake-up signal, written
 * only when the deque goes from empty to non-empty.
 */
#include "host/chromium/gui_thread_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace host::chromium {

GuiThreadQueue::GuiThreadQueue() : signal_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void GuiThreadQueue::post(std::function<void()> task) {
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasEmpty = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  if (wasEmpty) {
    uint64_t one = 1;
    (void)!::write(signal_.get(), &one, sizeof one);
  }
}

int GuiThreadQueue::dispatch() {
  std::deque<std::function<void()>> batch;
  {
    // Taking the batch and resetting the counter under one lock keeps a later post's signal from
    // being swallowed. Tasks run unlocked, so they may post again.
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(tasks_);
    uint64_t value;
    (void)!::read(signal_.get(), &value, sizeof value);
  }
  for (auto& task : batch) task();
  return static_cast<int>(batch.size());
}

bool GuiThreadQueue::hasPending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !tasks_.empty();
}

bool GuiThreadQueue::waitForPending(int ms) const {
  if (hasPending()) return true;
  pollfd fd = {signal_.get(), POLLIN, 0};
  ::poll(&fd, 1, ms);
  // A signal can land after dispatch() already took its task, so the queue itself decides.
  return hasPending();
}

}  // namespace host::chromium

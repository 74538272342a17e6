#include "host/chromium/headless_desktop.h"

#include <time.h>

#include <thread>

namespace host::chromium {

void HeadlessDesktop::processPendingEvents() {
  if (!browser_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
  if (!browser_->hasPendingEvents() && !browser_->waitForEvents(1)) return;
  // Events that handlers cause are dispatched too, within a bound so that a
  // steady stream (screencast frames) cannot keep the caller here.
  for (int round = 0; round < 16 && browser_->dispatchEvents() > 0; ++round) {
  }
}

uint32_t HeadlessDesktop::tickCount() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // wraps like GetTickCount
}

void HeadlessDesktop::sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace host::chromium

// Desktop: what the page driver takes from its host besides automation
// objects: the window registry, the event pump, the clock and the clipboard.
#pragma once

#include <cstdint>

#include "host/clipboard.h"
#include "host/window_registry.h"

namespace host {

// Implemented by the Qt host (the real program), the simulated host (tests)
// and a plain headless host (tools and browser tests). GUI thread only.
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual WindowRegistry& windows() = 0;
  // Dispatches every pending event; returns when none is left.
  virtual void processPendingEvents() = 0;
  // Milliseconds since an arbitrary start; wraps at 2^32 like GetTickCount.
  virtual uint32_t tickCount() = 0;
  // Blocks the thread for `ms` milliseconds and dispatches nothing.
  virtual void sleep(int ms) = 0;
  virtual Clipboard& clipboard() = 0;
};

}  // namespace host

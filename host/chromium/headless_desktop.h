// HeadlessDesktop: the Desktop of tools and browser tests, without Qt.
#pragma once

#include <chrono>

#include "host/chromium/browser.h"
#include "host/desktop.h"
#include "host/memory_clipboard.h"
#include "host/window_registry.h"

namespace host::chromium {

// A window registry, a real millisecond clock, plain sleeps and an in-memory
// clipboard; processPendingEvents dispatches the browser's queued events and,
// when none are pending, waits up to about 1 ms for one. The browser may be
// null (nothing to dispatch then). GUI thread.
class HeadlessDesktop : public Desktop {
 public:
  explicit HeadlessDesktop(Browser* browser = nullptr) : browser_(browser) {}
  void setBrowser(Browser* browser) { browser_ = browser; }

  WindowRegistry& windows() override { return registry_; }
  void processPendingEvents() override;
  uint32_t tickCount() override;
  void sleep(int ms) override;
  Clipboard& clipboard() override { return clipboard_; }

 private:
  Browser* browser_;
  WindowRegistry registry_;
  MemoryClipboard clipboard_;
};

}  // namespace host::chromium

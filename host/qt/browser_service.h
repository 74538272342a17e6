// BrowserService: the one browser of a QtHost, started on first use, and the
// browser controls built on it.
#pragma once

#include <memory>
#include <string>

#include "host/browser_control.h"
#include "host/window_registry.h"

class QWidget;

namespace host::qt {

// GUI thread only. The browser's events are dispatched from the Qt event loop
// as they arrive, and from dispatchEvents().
class BrowserService {
 public:
  BrowserService(std::string executable, std::string profileDirectory);
  ~BrowserService();
  BrowserService(const BrowserService&) = delete;
  BrowserService& operator=(const BrowserService&) = delete;

  // Starts the browser unless it runs; false with the reason otherwise.
  bool start(std::string* error);
  // A browser control whose page shows in `view` (sized to it) and whose
  // rendering window is registered as a child of `controlHandle`. Null when
  // the browser cannot be started.
  std::unique_ptr<BrowserControl> createControl(WindowRegistry& registry, QWidget* view, WindowHandle controlHandle);
  void dispatchEvents();

 private:
  std::string executable_;
  std::string profileDirectory_;
};

}  // namespace host::qt

// BrowserService: the one browser of a QtHost, its events dispatched from the
// Qt event loop, and the browser controls built on it.
#pragma once

#include <QSocketNotifier>
#include <memory>
#include <string>

#include "host/browser_control.h"
#include "host/chromium/browser.h"
#include "host/window_registry.h"

class QWidget;

namespace host::qt {

// GUI thread only. The browser starts on first use.
class BrowserService {
 public:
  explicit BrowserService(host::chromium::BrowserSettings settings);
  ~BrowserService();
  BrowserService(const BrowserService&) = delete;
  BrowserService& operator=(const BrowserService&) = delete;

  // Starts the browser unless it runs; false with the reason otherwise.
  bool start(std::string* error);
  // A browser control whose page shows in a view filling `container` and
  // whose rendering window is registered as a child of `controlHandle`; a
  // non-empty `snapshotPath` keeps the view's newest picture in that file.
  // `seen` says whether someone can see the view (see BrowserView).
  std::unique_ptr<BrowserControl> createControl(WindowRegistry& registry, QWidget* container,
                                                WindowHandle controlHandle, const std::string& snapshotPath,
                                                bool seen = true);
  // Runs the browser's pending events (they also run as they arrive).
  void dispatchEvents() { browser_.dispatchEvents(); }
  host::chromium::Browser& browser() { return browser_; }

 private:
  host::chromium::Browser browser_;
  QSocketNotifier notifier_;
};

}  // namespace host::qt

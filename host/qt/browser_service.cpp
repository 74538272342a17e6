#include "host/qt/browser_service.h"

#include "host/qt/viewed_browser_control.h"

namespace host::qt {
// browser_ must stay declared before notifier_, which needs its descriptor here and must be
// destroyed first.
BrowserService::BrowserService(host::chromium::BrowserSettings settings)
    : browser_(std::move(settings)),
      notifier_(browser_.eventFd(), QSocketNotifier::Read) {
  QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { browser_.dispatchEvents(); });
}

BrowserService::~BrowserService() = default;

bool BrowserService::start(std::string* error) { return browser_.start(error); }

std::unique_ptr<BrowserControl> BrowserService::createControl(WindowRegistry& registry, QWidget* container,
                                                              WindowHandle controlHandle,
                                                              const std::string& snapshotPath, bool seen) {
  return std::make_unique<ViewedBrowserControl>(browser_, registry, container, controlHandle, snapshotPath, seen);
}

}  // namespace host::qt

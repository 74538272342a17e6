#include "host/qt/browser_service.h"

#include "host/qt/viewed_browser_control.h"

namespace host::qt {
namespace {

host::chromium::BrowserSettings settings(std::string executable, std::string profileDirectory) {
  host::chromium::BrowserSettings result;
  result.executable = std::move(executable);
  result.profileDirectory = std::move(profileDirectory);
  return result;
}

}  // namespace

BrowserService::BrowserService(std::string executable, std::string profileDirectory)
    : browser_(settings(std::move(executable), std::move(profileDirectory))),
      notifier_(browser_.eventFd(), QSocketNotifier::Read) {
  QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { browser_.dispatchEvents(); });
}

BrowserService::~BrowserService() = default;

bool BrowserService::start(std::string* error) {
  if (browser_.start()) return true;
  if (error) *error = browser_.lastError();
  return false;
}

std::unique_ptr<BrowserControl> BrowserService::createControl(WindowRegistry& registry, QWidget* container,
                                                              WindowHandle controlHandle) {
  return std::make_unique<ViewedBrowserControl>(browser_, registry, container, controlHandle);
}

}  // namespace host::qt

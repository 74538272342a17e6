#include "host/qt/browser_service.h"

namespace host::qt {

BrowserService::BrowserService(std::string executable, std::string profileDirectory)
    : executable_(std::move(executable)), profileDirectory_(std::move(profileDirectory)) {}

BrowserService::~BrowserService() = default;

std::unique_ptr<BrowserControl> BrowserService::createControl(WindowRegistry&, QWidget*, WindowHandle) {
  return nullptr;  // the Chromium browser is not wired in yet
}

bool BrowserService::start(std::string* error) {
  if (error) *error = "the browser is not wired in yet";
  return false;
}

void BrowserService::dispatchEvents() {}

}  // namespace host::qt

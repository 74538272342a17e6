// Lifecycle, binding, the re-binding check and the element caches.
#include "page/page_driver.h"

#include <cstdio>

#include "host/platform_names.h"

namespace page {
namespace {

// Ties a driver to the document of a browser window and keeps that tie usable. bindToWindow either
// takes a document from the caller or finds the rendering window with findBrowserServerWindow and
// has documentFromWindow ask it for one. The window handle is kept so that ensureDocument can bind
// again later. Each binding drops the element caches, since their entries belong to the earlier
// document.
constexpr int kGetObjectTimeoutMs = 1000;
// GetClassNameA into a 255-byte buffer.
constexpr int kClassNameBuffer = 256;

}  // namespace

PageDriver::PageDriver(host::Desktop& desktop) : desktop_(desktop) { host::automationInitialize(); }

// scriptWindow_ is not copied and starts as null, so a copy needs its own setScriptWindow call.
// The automation layer is initialised again because the copy's destructor ends it once too.
PageDriver::PageDriver(const PageDriver& other)
    : desktop_(other.desktop_),
      document_(other.document_),
      windowHandle_(other.windowHandle_),
      elementCacheTag_(other.elementCacheTag_),
      elementCache_(other.elementCache_),
      collectionCacheTag_(other.collectionCacheTag_),
      collectionCache_(other.collectionCache_) {
  host::automationInitialize();
}

PageDriver::~PageDriver() {
  // The holders must let go of their references while the automation layer is still running, so
  // they are emptied before it is ended.
  document_.clear();
  elementCache_.clear();
  collectionCache_.clear();
  elementCacheTag_.clear();
  collectionCacheTag_.clear();
  host::automationUninitialize();
}

PageDriver PageDriver::clone() const { return PageDriver(*this); }

bool PageDriver::bindToWindow(host::WindowHandle window, std::optional<host::ObjectHolder> document) {
  bool bound;
  if (document) {
    document_ = std::move(*document);
    windowHandle_ = window;
    bound = true;
  } else {
    host::WindowHandle target = findBrowserServerWindow(window);
    bound = documentFromWindow(target, document_);
    // The handle is replaced even when the search found nothing; it is then 0, and the next
    // re-binding searches every top-level window.
    windowHandle_ = target;
  }
  clearElementCaches();
  return bound;
}

host::WindowHandle PageDriver::boundWindow() const { return windowHandle_; }

host::ObjectHolder PageDriver::boundDocument() const { return document_; }

host::WindowHandle PageDriver::findBrowserServerWindow(host::WindowHandle window) {
  host::WindowRegistry& windows = desktop_.windows();
  if (windows.className(window, kClassNameBuffer) == host::kRenderingWindowClass) return window;
  host::WindowHandle child = windows.nextChild(window, 0);
  while (child > 0) {
    if (windows.className(child, kClassNameBuffer) == host::kRenderingWindowClass) return child;
    if (host::WindowHandle found = findBrowserServerWindow(child)) return found;
    child = windows.nextChild(window, child);
    // Handlers may run (and use this driver) between siblings.
    desktop_.processPendingEvents();
  }
  return 0;
}

bool PageDriver::documentFromWindow(host::WindowHandle window, host::ObjectHolder& target) {
  host::WindowRegistry& windows = desktop_.windows();
  uint32_t message = windows.registerMessage(host::kGetObjectMessage);
  // Stays 0 if the window does not answer within the timeout.
  intptr_t result = 0;
  windows.sendMessageTimeout(window, message, 0, 0, kGetObjectTimeoutMs, &result);
  std::string iid = interfaceText(host::iid::kHtmlDocument);
  target.clear();
  return windows.objectFromLresult(result, iid, target);
}

std::string PageDriver::guidFromText(std::string_view text) { return host::guidBytes(text); }

std::string PageDriver::interfaceText(std::string_view text) {
  std::string bytes = guidFromText(text);
  if (bytes.size() != 16) return std::string();
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended and printed with
  // extra digits.
  auto b = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
  char buffer[40];
  // The first three groups are stored low byte first, hence the reversed indexes: bytes 33 22 11
  // 00 print as 00112233. The text takes 38 characters plus the terminator.
  std::snprintf(buffer, sizeof buffer, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b(3),
                b(2), b(1), b(0), b(5), b(4), b(7), b(6), b(8), b(9), b(10), b(11), b(12), b(13), b(14), b(15));
  return buffer;
}

void PageDriver::ensureDocument() {
  // The error text is that of the thread's last operation, so this check has to run before another
  // late-bound call replaces it.
  if (host::lastErrorText() == host::automationErrorText(host::AutomationError::kEmptyObject) ||
      document_.isEmpty())
    bindToWindow(windowHandle_);
}

void PageDriver::clearElementCaches() {
  elementCacheTag_.clear();
  elementCache_.clear();
  collectionCacheTag_.clear();
  collectionCache_.clear();
}

}  // namespace page

// Lifecycle, binding, the re-binding check and the element caches.
#include "page/page_driver.h"

#include <cstdio>

#include "base/number_text.h"

namespace page {
namespace {

constexpr std::string_view kRenderingWindowClass = "Internet Explorer_Server";
constexpr std::string_view kGetObjectMessage = "WM_HTML_GETOBJECT";
constexpr std::string_view kHtmlDocumentInterface = "{626FC520-A41E-11CF-A731-00A0C9082637}";
constexpr int kGetObjectTimeoutMs = 1000;
// GetClassNameA into a 255-byte buffer.
constexpr int kClassNameBuffer = 256;

}  // namespace

PageDriver::PageDriver(host::Desktop& desktop) : desktop_(desktop) { host::automationInitialize(); }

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
    windowHandle_ = target;
  }
  clearElementCaches();
  return bound;
}

host::WindowHandle PageDriver::boundWindow() const { return windowHandle_; }

host::ObjectHolder PageDriver::boundDocument() const { return document_; }

host::WindowHandle PageDriver::findBrowserServerWindow(host::WindowHandle window) {
  host::WindowRegistry& windows = desktop_.windows();
  if (windows.className(window, kClassNameBuffer) == kRenderingWindowClass) return window;
  host::WindowHandle child = windows.nextChild(window, 0);
  while (child > 0) {
    if (windows.className(child, kClassNameBuffer) == kRenderingWindowClass) return child;
    if (host::WindowHandle found = findBrowserServerWindow(child)) return found;
    child = windows.nextChild(window, child);
    // Handlers may run (and use this driver) between siblings.
    desktop_.processPendingEvents();
  }
  return 0;
}

bool PageDriver::documentFromWindow(host::WindowHandle window, host::ObjectHolder& target) {
  host::WindowRegistry& windows = desktop_.windows();
  uint32_t message = windows.registerMessage(kGetObjectMessage);
  intptr_t result = 0;
  windows.sendMessageTimeout(window, message, 0, 0, kGetObjectTimeoutMs, &result);
  std::string iid = interfaceText(kHtmlDocumentInterface);
  target.clear();
  return windows.objectFromLresult(result, iid, target);
}

std::string PageDriver::guidFromText(std::string_view text) {
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits in either case.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::string();
  std::string digits;
  for (size_t i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return std::string();
      continue;
    }
    if (base::hexDigitValue(text[i]) < 0) return std::string();
    digits.push_back(text[i]);
  }
  auto byteAt = [&](size_t digit) {
    return static_cast<char>(base::hexDigitValue(digits[digit]) * 16 + base::hexDigitValue(digits[digit + 1]));
  };
  // Data1, Data2 and Data3 are stored little-endian, Data4 as written.
  std::string bytes;
  for (size_t digit : {6, 4, 2, 0, 10, 8, 14, 12}) bytes.push_back(byteAt(digit));
  for (size_t digit = 16; digit < 32; digit += 2) bytes.push_back(byteAt(digit));
  return bytes;
}

std::string PageDriver::interfaceText(std::string_view text) {
  std::string bytes = guidFromText(text);
  if (bytes.size() != 16) return std::string();
  auto b = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b(3),
                b(2), b(1), b(0), b(5), b(4), b(7), b(6), b(8), b(9), b(10), b(11), b(12), b(13), b(14), b(15));
  return buffer;
}

void PageDriver::ensureDocument() {
  if (host::lastErrorText() == host::automationErrorText(host::AutomationError::EmptyObject) ||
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

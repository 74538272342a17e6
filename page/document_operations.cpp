// Document-level operations: identity, navigation, bodies of the document
// list, scrolling, page text and mark-up, cookie, writing, and the two waits.
#include "page/page_driver.h"
#include "page/query_text.h"

namespace page {
namespace {

constexpr int kDefaultWaitMs = 5000;
constexpr int kWaitPauseMs = 300;
constexpr std::string_view kBodyTag = "body";

// The list entry at a 1-based index; null below 1 or beyond the list.
const host::ObjectHolder* entryAt(const ObjectList& list, int index) {
  if (index < 1 || static_cast<size_t>(index) > list.size()) return nullptr;
  return &list[static_cast<size_t>(index) - 1];
}

}  // namespace

std::string PageDriver::getDomain() { return document_.readText("domain"); }

std::string PageDriver::getLocation() { return document_.readText("location"); }

void PageDriver::navigate(std::string_view url) {
  host::ObjectHolder window = document_.readObject("parentWindow");
  window.invoke("navigate", {url});
  window.clear();
  clearElementCaches();
}

bool PageDriver::setBodyHtml(int index, std::string_view html) {
  ObjectList bodies;
  collectElements(kBodyTag, bodies);
  const host::ObjectHolder* body = entryAt(bodies, index);
  if (body) propertyText(*body, "innerHTML", html);
  return body != nullptr;
}

std::string PageDriver::getBodyHtml(int index) {
  ObjectList bodies;
  collectElements(kBodyTag, bodies);
  const host::ObjectHolder* body = entryAt(bodies, index);
  return body ? body->readText("innerHTML") : std::string();
}

int PageDriver::getBodyCount() {
  ObjectList bodies;
  return collectElements(kBodyTag, bodies);
}

host::ObjectHolder PageDriver::rootElement() const { return document_.readObject("documentElement"); }

void PageDriver::scrollBy(int delta, std::optional<int> direction) {
  std::string_view property;
  switch (direction.value_or(0)) {
    case 0: property = "scrollTop"; break;
    case 1: property = "scrollLeft"; break;
    default: return;
  }
  int position = truncatedInt(rootElement().readNumber(property) + delta);
  rootElement().writeProperty(property, host::Variant(position));
}

int PageDriver::verticalScrollPosition(std::optional<int> value) {
  host::ObjectHolder root = rootElement();
  if (value) root.writeProperty("scrollTop", host::Variant(*value));
  return truncatedInt(root.readNumber("scrollTop"));
}

int PageDriver::horizontalScrollPosition(std::optional<int> value) {
  host::ObjectHolder root = rootElement();
  if (value) root.writeProperty("scrollLeft", host::Variant(*value));
  return truncatedInt(root.readNumber("scrollLeft"));
}

std::string PageDriver::getPageText() { return rootElement().readText("innerText"); }

std::string PageDriver::getPageHtml() { return rootElement().readText("outerHTML"); }

void PageDriver::setCookie(std::string_view cookie) { document_.writeProperty("cookie", host::Variant(cookie)); }

std::string PageDriver::getCookie() { return document_.readText("cookie"); }

std::string PageDriver::getDocumentHtml(int index) {
  ObjectList documents;
  collectDocuments(documents);
  const host::ObjectHolder* document = entryAt(documents, index);
  if (!document) return std::string();
  return document->readObject("documentElement").readText("outerHTML");
}

std::string PageDriver::getTitle() { return document_.readText("title"); }

std::string PageDriver::getCharset() { return document_.readText("charset"); }

void PageDriver::getScrollSize(int& height, int& width) {
  height = truncatedInt(rootElement().readNumber("scrollHeight"));
  width = truncatedInt(rootElement().readNumber("scrollWidth"));
}

void PageDriver::writeDocument(std::string_view text) { document_.invoke("write", {text}); }

namespace {

// Milliseconds since `start` on the wrapping 32-bit uptime counter.
int64_t elapsedSince(host::Desktop& desktop, uint32_t start) {
  return static_cast<uint32_t>(desktop.tickCount() - start);
}

}  // namespace

bool PageDriver::waitForText(std::string_view text, std::optional<int> timeoutMs) {
  // A page that replaced the bound one is bound first: a holder of a page
  // that is gone reads as empty, yet the window shows a document.
  ensureDocument();
  if (document_.isEmpty()) return false;
  uint32_t start = desktop_.tickCount();
  int timeout = timeoutMs.value_or(kDefaultWaitMs);
  while (elapsedSince(desktop_, start) < timeout) {
    // Afresh each pass: frames that appeared meanwhile count, and a stale
    // document is bound again.
    ObjectList documents;
    collectDocuments(documents);
    for (const host::ObjectHolder& document : documents) {
      std::string html = document.readObject("documentElement").readText("outerHTML");
      // An empty text is found in any document that has mark-up at all.
      if (!html.empty() && findText(html, text) != std::string_view::npos) return true;
    }
    desktop_.sleep(kWaitPauseMs);
  }
  return false;
}

bool PageDriver::waitForDocumentComplete(std::optional<int> timeoutMs) {
  ensureDocument();
  if (document_.isEmpty()) return false;
  uint32_t start = desktop_.tickCount();
  int timeout = timeoutMs.value_or(kDefaultWaitMs);
  while (elapsedSince(desktop_, start) < timeout) {
    // The window's current document: one replaced during the wait is bound
    // again on the next pass.
    ensureDocument();
    if (document_.readText("readyState") == "complete") return true;
    desktop_.sleep(kWaitPauseMs);
  }
  return false;
}

}  // namespace page

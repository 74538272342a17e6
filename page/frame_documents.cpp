// The document list, the frame walk of collectDocumentElements, and frame
// documents reached through the frames' web browser service.
#include "page/page_driver.h"

#include <algorithm>

#include "host/platform_names.h"
#include "page/batch_reads.h"
#include "page/query_text.h"

namespace page {

int PageDriver::collectDocumentElements(const host::ObjectHolder& document, std::optional<std::string_view> tag,
                                        ObjectList* list) {
  if (list) list->clear();
  int appended = appendDocumentElements(document, tag.value_or(""), list);
  return list ? static_cast<int>(list->size()) : appended;
}

int PageDriver::appendDocumentElements(const host::ObjectHolder& document, std::string_view tag, ObjectList* list,
                                       bool* answered) {
  // A page too busy to answer ends the walk: the reads after it would only
  // wait out their deadlines in turn.
  auto unanswered = [answered] {
    if (!pageCouldNotAnswer()) return false;
    if (answered) *answered = false;
    return true;
  };
  // The reads up to the frames' count in one round trip.
  host::ObjectHolder planned = withPlannedReads(document, documentElementsPlan(tag, list != nullptr));
  if (unanswered()) return 0;
  host::ObjectHolder all = planned.readObject("all");
  if (unanswered()) return 0;
  host::ObjectHolder collection = tag.empty() || tag == "*" ? all : all.readObject("tags", host::Variant(tag));
  if (unanswered()) return 0;
  int count = truncatedInt(collection.readNumber("length"));
  if (unanswered()) return 0;
  int appended = count > 0 ? count : 0;
  if (list && appended > 0) {
    std::vector<host::ObjectHolder> items = collection.get()->items(count);
    // An item the page did not give at all (it could not answer in time);
    // an element whose page went away since is still an item.
    bool whole = std::none_of(items.begin(), items.end(), [](const host::ObjectHolder& item) { return !item.get(); });
    list->insert(list->end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    if (!whole) {
      if (answered) *answered = false;
      return appended;
    }
  }
  host::ObjectHolder frames = planned.readObject("frames");
  if (unanswered()) return appended;
  int frameCount = truncatedInt(frames.readNumber("length"));
  if (unanswered()) return appended;
  for (int i = 0; i < frameCount; ++i) {
    host::ObjectHolder window = frames.invokeObject("item", {static_cast<double>(i)});
    host::ObjectHolder frameDocument = window.readObject("document");
    // A window that refuses its document contributes nothing; walking the
    // empty holder would only mark the thread's outcome as "empty".
    if (unanswered()) return appended;
    if (frameDocument.isEmpty()) continue;
    appended += appendDocumentElements(frameDocument, tag, list, answered);
  }
  return appended;
}

int PageDriver::collectFrameDocuments(const host::ObjectHolder& document, ObjectList& list) {
  ObjectList frames;
  listFrames(document, frames);
  for (const host::ObjectHolder& frame : frames) {
    host::ObjectHolder current = frame;
    host::ObjectHolder viaContentWindow;
    if (contentWindowDocument(frame, viaContentWindow)) current = viaContentWindow;
    host::ObjectHolder viaFrame;
    if (frameDocument(current, viaFrame)) current = viaFrame;
    collectFrameDocuments(current, list);
    list.push_back(current);
  }
  return static_cast<int>(list.size());
}

bool PageDriver::frameDocument(const host::ObjectHolder& frame, host::ObjectHolder& out) {
  out = frame.readObject("contentDocument");
  if (!out.isEmpty()) return true;
  host::ObjectHolder browser;
  if (!webBrowserOf(frame, browser)) return false;
  out = browser.readObject("Document");
  browser.clear();
  return !out.isEmpty();
}

int PageDriver::listFrames(const host::ObjectHolder& document, ObjectList& list) {
  list.clear();
  host::ObjectHolder frames = withPlannedReads(document, framesPlan()).readObject("frames");
  int count = truncatedInt(frames.readNumber("length"));
  for (int i = 0; i < count; ++i) list.push_back(frames.invokeObject("item", {static_cast<double>(i)}));
  return count;
}

int PageDriver::collectDocuments(ObjectList& list) {
  ensureDocument();
  list.clear();
  list.push_back(document_);
  return collectFrameDocuments(document_, list);
}

bool PageDriver::webBrowserOf(const host::ObjectHolder& object, host::ObjectHolder& out) {
  if (object.isEmpty()) return false;
  host::ObjectHolder serviceProvider;
  if (!object.queryInterface(serviceProvider, interfaceText(host::iid::kServiceProvider))) return false;
  host::ObjectHolder browser =
      serviceProvider.invokeObject("QueryService", {interfaceText(host::iid::kWebBrowserApp), interfaceText(host::iid::kWebBrowser2)});
  serviceProvider.clear();
  if (browser.isEmpty()) return false;
  out = std::move(browser);
  return true;
}

bool PageDriver::contentWindowDocument(const host::ObjectHolder& frameElement, host::ObjectHolder& out) {
  host::ObjectHolder window = frameElement.readObject("contentwindow");
  if (window.isEmpty()) return false;
  host::ObjectHolder browser;
  if (!webBrowserOf(window, browser)) return false;
  out = browser.readObject("Document");
  browser.clear();
  return !out.isEmpty();
}

}  // namespace page

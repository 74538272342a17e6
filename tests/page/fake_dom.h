// A small in-memory page for PageDriver tests: documents with "all" (length,
// item, tags, namedItem) and "frames", frame windows reachable through the
// web browser service, elements with properties and "click". Collections are
// live: they answer from the document's current elements.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/automation.h"
#include "host/sim/memory_object.h"

namespace page::testing {

using host::sim::MemoryObject;

inline constexpr std::string_view kDocumentIid = "{626FC520-A41E-11CF-A731-00A0C9082637}";
inline constexpr std::string_view kServiceProviderIid = "{6D5140C1-7436-11CE-8034-00AA006009FA}";
inline constexpr std::string_view kWebBrowserAppIid = "{0002DF05-0000-0000-C000-000000000046}";
inline constexpr std::string_view kWebBrowser2Iid = "{D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}";

// How a frame's window hands out its document.
enum class FrameAccess {
  kOpen,        // "document" and the browser service both give it
  kCrossSite,   // "document" is refused; the browser service gives it
  kClosed,      // neither gives it
};

class FakeDocument {
 public:
  using Members = std::vector<std::pair<std::string, host::Variant>>;

  FakeDocument();
  FakeDocument(const FakeDocument&) = delete;
  FakeDocument& operator=(const FakeDocument&) = delete;

  // Appends an element of `tag` ("tagName" in capitals) to "all".
  std::shared_ptr<MemoryObject> add(std::string_view tag, Members members = {});
  // Inserts an element at `position` of "all".
  std::shared_ptr<MemoryObject> insert(size_t position, std::string_view tag, Members members = {});
  // Appends a frame window whose document is `frame`; the window object.
  std::shared_ptr<MemoryObject> addFrame(FakeDocument& frame, FrameAccess access = FrameAccess::kOpen);
  // When false, "namedItem" answers nothing (a lookup that finds no element).
  void setNamedItemAnswers(bool answers) { state_->namedItemAnswers = answers; }

  host::ObjectHolder holder() const { return host::ObjectHolder(object_); }
  const std::shared_ptr<MemoryObject>& object() const { return object_; }
  const std::shared_ptr<MemoryObject>& all() const { return all_; }
  // Tags asked of "all", in order.
  const std::vector<std::string>& tagsAsked() const { return state_->tagsAsked; }
  // "item" reads of every collection built from this document.
  int itemReads() const { return state_->itemReads; }
  int namedItemCalls() const { return state_->namedItemCalls; }
  // Collections made by "tags" that someone still holds.
  int liveTagCollections() const;

 private:
  struct State {
    std::vector<std::shared_ptr<MemoryObject>> elements;
    std::vector<std::shared_ptr<MemoryObject>> frames;
    std::vector<std::string> tagsAsked;
    std::vector<std::weak_ptr<MemoryObject>> tagCollections;
    int itemReads = 0;
    int namedItemCalls = 0;
    bool namedItemAnswers = true;
    int version = 0;  // counts changes of `elements`
  };
  std::shared_ptr<State> state_;
  std::shared_ptr<MemoryObject> object_;
  std::shared_ptr<MemoryObject> all_;
};

// The object held, for setup and for checks (null when empty or not ours).
inline MemoryObject* memoryObject(const host::ObjectHolder& holder) {
  return dynamic_cast<MemoryObject*>(holder.get());
}

// Leaves the thread's last automation outcome a success, as after any
// successful call: a test's first lookup then does not bind again because of
// what an earlier test left.
inline void resetLastOutcome() {
  auto [holder, object] = host::sim::makeMemoryObject();
  object->set("value", 1);
  holder.readVariant("value");
}

}  // namespace page::testing

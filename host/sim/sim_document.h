// SimDocument: a page's document as in-memory automation objects, with what
// the agent's tasks and the page driver read: the body's "innerHTML" and
// "innerText"; "all" with "length", "item", "tags" and "namedItem"; "frames"
// with "length" and "item"; elements with "click". The document answers the
// IHTMLDocument interface query with itself.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/sim/memory_object.h"

namespace host::sim {

class SimBrowser;

// Built by a test or a page definition; shown by a SimBrowser. Texts are ANSI
// code page. Single thread.
class SimDocument {
 public:
  using Members = std::initializer_list<std::pair<std::string, Variant>>;

  explicit SimDocument(std::string bodyHtml);
  static std::shared_ptr<SimDocument> create(std::string bodyHtml) { return std::make_shared<SimDocument>(std::move(bodyHtml)); }

  // Appends an element of `tag` to "all" (document order), with "tagName" in
  // capitals and the members given. The element's "click" does nothing but is
  // counted; replace it with MemoryObject::method to give it an effect.
  std::shared_ptr<MemoryObject> addElement(std::string_view tag, Members members = {});
  // An "a" element with the inner text whose "click" makes the browser that
  // shows this document load `href`, as a clicked link does.
  std::shared_ptr<MemoryObject> addLink(std::string innerText, std::string href);
  // Appends a frame window to "frames"; its "document" is the frame's document.
  void addFrame(const std::shared_ptr<SimDocument>& frame);

  // The body's "innerHTML"; "innerText" follows it with the tags left out.
  void setBodyHtml(std::string html);
  std::string bodyHtml() const;

  ObjectHolder holder() const { return ObjectHolder(object_); }
  const std::shared_ptr<MemoryObject>& object() const { return object_; }
  const std::shared_ptr<MemoryObject>& body() const { return body_; }
  const std::vector<std::shared_ptr<MemoryObject>>& elements() const { return *elements_; }

  // Called by the browser that loads the document.
  void attachTo(std::weak_ptr<SimBrowser> browser) { *owner_ = std::move(browser); }

 private:
  using ElementList = std::vector<std::shared_ptr<MemoryObject>>;
  std::shared_ptr<MemoryObject> object_;
  std::shared_ptr<MemoryObject> body_;
  std::shared_ptr<ElementList> elements_;
  std::shared_ptr<ElementList> frameWindows_;
  std::shared_ptr<std::weak_ptr<SimBrowser>> owner_;
};

// The text of HTML with its tags left out (no entity decoding).
std::string textOfHtml(std::string_view html);

}  // namespace host::sim

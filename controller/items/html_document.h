// Our own small interface to an HTML5 parser with CSS selectors: a parsed
// document, selectors compiled once, the elements a selector matches, and
// the text and attributes of an element. The one file pair that knows the
// parser library (modest); nothing else includes its headers.
//
// Texts are UTF-8. Documents, their nodes and selectors belong to one thread
// at a time (the library promises no more); the parser starts no threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/status/status.h"

namespace controller {

class HtmlDocument;

// An element of a document; valid while its document lives and is not
// parsed again.
class HtmlNode {
 public:
  HtmlNode() = default;
  bool valid() const { return node_ != nullptr; }

 private:
  friend class HtmlDocument;
  explicit HtmlNode(void* node) : node_(node) {}
  void* node_ = nullptr;
};

class CssSelector {
 public:
  // Compiles `text`. Fails (kUsage) with a one-line reason when the text is
  // not a selector list that can match elements: bad syntax, an unknown
  // pseudo-class, a pseudo-element, an empty selector.
  static StatusOr<CssSelector> compile(std::string_view text);

  CssSelector() = default;
  bool valid() const { return impl_ != nullptr; }
  const std::string& text() const { return text_; }

 private:
  friend class HtmlDocument;
  struct Impl;
  std::shared_ptr<const Impl> impl_;
  std::string text_;
};

class HtmlDocument {
 public:
  HtmlDocument();
  ~HtmlDocument();
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  // Parses `utf8` as a whole HTML document, as a browser would (malformed
  // and truncated mark-up included; bytes that are not UTF-8 read as
  // U+FFFD). Replaces what an earlier parse held, and invalidates its nodes.
  // False only when the parser could not run (out of memory).
  bool parse(std::string_view utf8);

  // The <html> element; invalid before a successful parse.
  HtmlNode root() const;

  // The elements inside `scope` (not `scope` itself) that `selector`
  // matches, in document order, each once.
  std::vector<HtmlNode> select(const CssSelector& selector, HtmlNode scope) const;

  // The first of them in document order; invalid when there is none.
  HtmlNode selectFirst(const CssSelector& selector, HtmlNode scope) const;

  // The text of `node`: its text nodes and those of its descendants in
  // document order (comments left out), runs of white space (ASCII white
  // space, no-break and ideographic spaces) collapsed to one space, trimmed.
  static std::string text(HtmlNode node);

  // The value of attribute `name` (ASCII, matched without regard to case);
  // nothing when the element has no such attribute.
  static std::optional<std::string> attribute(HtmlNode node, std::string_view name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace controller

#include "controller/items/html_document.h"

#include <algorithm>
#include <cstdint>

// myhtml/api.h together with the selector headers does not compile; these
// four are what the parser, the selectors and the finder need.
#include <modest/finder/finder.h>
#include <mycss/mycss.h>
#include <mycss/selectors/init.h>
#include <myhtml/myhtml.h>

#include "base/ascii.h"
#include "base/codepage.h"

namespace controller {

struct CssSelector::Impl {
  mycss_t* css = nullptr;
  mycss_entry_t* entry = nullptr;
  mycss_selectors_list_t* list = nullptr;

  ~Impl() {
    if (list) mycss_selectors_list_destroy(mycss_entry_selectors(entry), list, true);
    if (entry) mycss_entry_destroy(entry, true);
    if (css) mycss_destroy(css, true);
  }
};

namespace {

// The selector parser accepts unclosed brackets, parentheses and strings
// (".price[x" reads as ".price[x]"); a rules file with one is a typo.
Status balanced(std::string_view text) {
  std::string open;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' || c == '(') {
      open += c;
    } else if (c == ']' || c == ')') {
      if (open.empty() || open.back() != (c == ']' ? '[' : '(')) {
        return Status::usage(std::string("unexpected '") + c + "'");
      }
      open.pop_back();
    }
  }
  if (quote) return Status::usage("a string is not closed");
  if (!open.empty()) return Status::usage(std::string("'") + open.back() + "' is not closed");
  return {};
}

// What the parser took from each selector of a list: every compound present,
// nothing it flagged, no pseudo-element and no pseudo-class it does not know.
Status usable(const mycss_selectors_list_t* list) {
  if (list == nullptr || (list->flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD) || list->entries_list_length == 0) {
    return Status::usage("not a valid selector");
  }
  for (size_t i = 0; i < list->entries_list_length; ++i) {
    const mycss_selectors_entry_t* entry = list->entries_list[i].entry;
    if (entry == nullptr) {
      return Status::usage("an empty selector in the list");
    }
    for (; entry != nullptr; entry = entry->next) {
      if ((entry->flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD) || entry->type == MyCSS_SELECTORS_TYPE_UNDEF) {
        return Status::usage("not a valid selector");
      }
      switch (entry->type) {
        case MyCSS_SELECTORS_TYPE_PSEUDO_ELEMENT:
        case MyCSS_SELECTORS_TYPE_PSEUDO_ELEMENT_FUNCTION:
          return Status::usage("a pseudo-element selects no element");
        case MyCSS_SELECTORS_TYPE_PSEUDO_CLASS:
        case MyCSS_SELECTORS_TYPE_PSEUDO_CLASS_FUNCTION:
          if (entry->sub_type == MyCSS_SELECTORS_SUB_TYPE_UNKNOWN) {
            return Status::usage("an unknown pseudo-class");
          }
          if (entry->type == MyCSS_SELECTORS_TYPE_PSEUDO_CLASS_FUNCTION &&
              (entry->sub_type == MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_NOT ||
               entry->sub_type == MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_HAS ||
               entry->sub_type == MyCSS_SELECTORS_SUB_TYPE_PSEUDO_CLASS_FUNCTION_MATCHES)) {
            Status inner = usable(static_cast<const mycss_selectors_list_t*>(entry->value));
            if (!inner.ok()) return inner;
          }
          break;
        default:
          break;
      }
    }
  }
  return {};
}

myhtml_tree_node_t* treeNode(void* node) { return static_cast<myhtml_tree_node_t*>(node); }

// The next node after `node` in document order within the subtree of
// `scope`; null past its end.
myhtml_tree_node_t* nextInSubtree(myhtml_tree_node_t* node, const myhtml_tree_node_t* scope) {
  if (myhtml_tree_node_t* child = myhtml_node_child(node)) return child;
  while (node != nullptr && node != scope) {
    if (myhtml_tree_node_t* next = myhtml_node_next(node)) return next;
    node = myhtml_node_parent(node);
  }
  return nullptr;
}

bool isSpaceAt(std::string_view text, size_t at, size_t& length) {
  unsigned char c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
    length = 1;
    return true;
  }
  // No-break space (U+00A0) and ideographic space (U+3000).
  if (c == 0xC2 && text.substr(at, 2) == "\xC2\xA0") {
    length = 2;
    return true;
  }
  if (c == 0xE3 && text.substr(at, 3) == "\xE3\x80\x80") {
    length = 3;
    return true;
  }
  return false;
}

}  // namespace

StatusOr<CssSelector> CssSelector::compile(std::string_view text) {
  CssSelector selector;
  auto fail = [](std::string message) { return Status::usage(std::move(message)); };
  if (text.find_first_not_of(" \t\r\n\f") == std::string_view::npos) return fail("an empty selector");
  if (Status closed = balanced(text); !closed.ok()) return closed;
  auto impl = std::make_shared<Impl>();
  impl->css = mycss_create();
  if (impl->css == nullptr || mycss_init(impl->css) != MyCSS_STATUS_OK) return fail("the CSS parser did not start");
  impl->entry = mycss_entry_create();
  if (impl->entry == nullptr || mycss_entry_init(impl->css, impl->entry) != MyCSS_STATUS_OK) {
    return fail("the CSS parser did not start");
  }
  mystatus_t status = MyCSS_STATUS_OK;
  impl->list = mycss_selectors_parse(mycss_entry_selectors(impl->entry), MyENCODING_UTF_8, text.data(), text.size(),
                                     &status);
  if (status != MyCSS_STATUS_OK) return fail("not a valid selector");
  if (Status selects = usable(impl->list); !selects.ok()) return selects;
  selector.impl_ = std::move(impl);
  selector.text_ = std::string(text);
  return selector;
}

struct HtmlDocument::Impl {
  myhtml_t* parser = nullptr;
  myhtml_tree_t* tree = nullptr;
  modest_finder_t* finder = nullptr;
  bool parsed = false;
  // Each node's place in document order is kept in its user data once a
  // selection needs to sort; numbered afresh after each parse.
  bool numbered = false;

  ~Impl() {
    if (finder) modest_finder_destroy(finder, true);
    if (tree) myhtml_tree_destroy(tree);
    if (parser) myhtml_destroy(parser);
  }

  void numberNodes() {
    if (numbered) return;
    myhtml_tree_node_t* top = myhtml_tree_get_document(tree);
    uintptr_t order = 1;
    for (myhtml_tree_node_t* node = top; node != nullptr; node = nextInSubtree(node, top))
      myhtml_node_set_data(node, reinterpret_cast<void*>(order++));
    numbered = true;
  }
};

HtmlDocument::HtmlDocument() : impl_(std::make_unique<Impl>()) {}

HtmlDocument::~HtmlDocument() = default;

bool HtmlDocument::parse(std::string_view utf8) {
  Impl& d = *impl_;
  d.parsed = false;
  d.numbered = false;
  if (d.parser == nullptr) {
    d.parser = myhtml_create();
    // One thread: the parser starts none of its own.
    if (d.parser == nullptr || myhtml_init(d.parser, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) {
      return false;
    }
    d.tree = myhtml_tree_create();
    if (d.tree == nullptr || myhtml_tree_init(d.tree, d.parser) != MyHTML_STATUS_OK) return false;
    d.finder = modest_finder_create_simple();
    if (d.finder == nullptr) return false;
  } else {
    myhtml_tree_clean(d.tree);
  }
  // The parser passes bytes that are not UTF-8 through to texts as they
  // are, and loses count of a text's bytes around a NUL: both are replaced
  // by U+FFFD first.
  std::string text = base::validUtf8(utf8);
  for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 3)) text.replace(at, 1, "\xEF\xBF\xBD");
  // An empty text still makes the document's skeleton (html, head, body).
  std::string_view input = text.empty() ? std::string_view(" ") : std::string_view(text);
  if (myhtml_parse(d.tree, MyENCODING_UTF_8, input.data(), input.size()) != MyHTML_STATUS_OK) return false;
  d.parsed = true;
  return true;
}

HtmlNode HtmlDocument::root() const {
  if (!impl_->parsed) return HtmlNode();
  return HtmlNode(myhtml_tree_get_document(impl_->tree));
}

std::vector<HtmlNode> HtmlDocument::select(const CssSelector& selector, HtmlNode scope) const {
  std::vector<HtmlNode> nodes;
  if (!impl_->parsed || !selector.valid() || !scope.valid()) return nodes;
  myhtml_collection_t* found = nullptr;
  modest_finder_by_selectors_list(impl_->finder, treeNode(scope.node_), selector.impl_->list, &found);
  if (found == nullptr) return nodes;
  nodes.reserve(found->length);
  for (size_t i = 0; i < found->length; ++i)
    if (found->list[i] != scope.node_) nodes.push_back(HtmlNode(found->list[i]));
  myhtml_collection_destroy(found);
  if (nodes.size() > 1) {
    // The finder walks selector by selector, and a complex selector from
    // each of its starting points: results can come twice and out of order.
    impl_->numberNodes();
    auto order = [](const HtmlNode& node) { return reinterpret_cast<uintptr_t>(myhtml_node_get_data(treeNode(node.node_))); };
    std::sort(nodes.begin(), nodes.end(), [&](const HtmlNode& a, const HtmlNode& b) { return order(a) < order(b); });
    nodes.erase(std::unique(nodes.begin(), nodes.end(), [](const HtmlNode& a, const HtmlNode& b) { return a.node_ == b.node_; }),
                nodes.end());
  }
  return nodes;
}

HtmlNode HtmlDocument::selectFirst(const CssSelector& selector, HtmlNode scope) const {
  std::vector<HtmlNode> nodes = select(selector, scope);
  return nodes.empty() ? HtmlNode() : nodes.front();
}

std::string HtmlDocument::text(HtmlNode node) {
  std::string text;
  if (!node.valid()) return text;
  myhtml_tree_node_t* top = treeNode(node.node_);
  bool pendingSpace = false;
  for (myhtml_tree_node_t* at = top; at != nullptr; at = nextInSubtree(at, top)) {
    if (myhtml_node_tag_id(at) != MyHTML_TAG__TEXT) continue;
    size_t length = 0;
    const char* data = myhtml_node_text(at, &length);
    if (data == nullptr) continue;
    std::string_view piece(data, length);
    for (size_t i = 0; i < piece.size();) {
      size_t spaceLength = 0;
      if (isSpaceAt(piece, i, spaceLength)) {
        pendingSpace = true;
        i += spaceLength;
        continue;
      }
      if (pendingSpace && !text.empty()) text += ' ';
      pendingSpace = false;
      text += piece[i++];
    }
  }
  return text;
}

std::optional<std::string> HtmlDocument::attribute(HtmlNode node, std::string_view name) {
  if (!node.valid()) return std::nullopt;
  // The parser keeps attribute names in lower case, as HTML does.
  std::string key(name);
  for (char& c : key) c = base::asciiLower(c);
  myhtml_tree_attr_t* attribute = myhtml_attribute_by_key(treeNode(node.node_), key.data(), key.size());
  if (attribute == nullptr) return std::nullopt;
  size_t length = 0;
  const char* value = myhtml_attribute_value(attribute, &length);
  return value == nullptr ? std::string() : std::string(value, length);
}

}  // namespace controller

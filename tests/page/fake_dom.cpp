#include "fake_dom.h"

#include <functional>

namespace page::testing {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

// Gives -1 for a missing argument or one that is not a number, which the caller answers as out of
// range; fractions are cut, so 1.9 reads as 1.
int indexArgument(std::span<const host::Variant> arguments) {
  if (arguments.empty()) return -1;
  std::optional<double> number = arguments[0].toNumber();
  return number ? static_cast<int>(*number) : -1;
}

using Elements = std::vector<std::shared_ptr<MemoryObject>>;
// The elements a collection answers from, at the time of the call.
using ElementSource = std::function<const Elements&()>;

const Elements& noElements() {
  static const Elements none;
  return none;
}

// A live collection over what `source` gives at each call.
std::shared_ptr<MemoryObject> makeCollection(ElementSource source, std::function<void()> countItem = [] {}) {
  auto collection = MemoryObject::create();
  collection->method("length", [source](std::span<const host::Variant>) -> host::Result<host::Variant> {
    return host::Variant(static_cast<double>(source().size()));
  });
  collection->method("item", [source, countItem](std::span<const host::Variant> arguments) -> host::Result<host::Variant> {
    // Counted before the range check, so a read past the end is counted too.
    countItem();
    const Elements& elements = source();
    int i = indexArgument(arguments);
    if (i < 0 || i >= static_cast<int>(elements.size())) return host::Variant();
    return host::Variant(host::ObjectHolder(elements[static_cast<size_t>(i)]));
  });
  return collection;
}

}  // namespace

FakeDocument::FakeDocument()
    : state_(std::make_shared<State>()), object_(MemoryObject::create()), all_(MemoryObject::create()) {
  std::weak_ptr<State> weak = state_;
  // The state lives as long as this document; collections that outlive it
  // answer nothing.
  auto elements = [weak]() -> const Elements& {
    // The lock ends with this call; the returned reference stays valid because the document itself
    // holds the state.
    auto state = weak.lock();
    return state ? state->elements : noElements();
  };
  std::function<void()> itemReads = [weak] {
    if (auto state = weak.lock()) ++state->itemReads;
  };
  all_ = makeCollection(elements, itemReads);
  all_->method("tags", [weak, elements, itemReads](std::span<const host::Variant> arguments) -> host::Result<host::Variant> {
    std::string tag = arguments.empty() ? std::string() : arguments[0].toText().value_or("");
    if (auto state = weak.lock()) state->tagsAsked.push_back(tag);
    // Filtered again only when the document's elements changed.
    struct Filtered {
      // Versions start at 0, so -1 makes the first call fill the list. A dead document gives -2,
      // which differs from both and so empties a list filled earlier.
      int version = -1;
      std::vector<std::shared_ptr<MemoryObject>> elements;
    };
    // Shared by the copies of the source inside "length", "item" and "namedItem", so the list is
    // built once for all of them.
    auto cache = std::make_shared<Filtered>();
    ElementSource filtered = [weak, elements, tag, cache]() -> const Elements& {
      auto state = weak.lock();
      int version = state ? state->version : -2;
      if (cache->version != version) {
        cache->elements.clear();
        for (const auto& element : elements())
          if (tag == "*" || lower(element->value("tagName").toText().value_or("")) == lower(tag))
            cache->elements.push_back(element);
        cache->version = version;
      }
      return cache->elements;
    };
    auto collection = makeCollection(filtered, itemReads);
    if (auto state = weak.lock()) state->tagCollections.push_back(collection);
    // The closure captures the source and not the collection: a collection that held itself would
    // never expire and would stay in the count of liveTagCollections().
    collection->method("namedItem", [weak, filtered](std::span<const host::Variant> arguments) -> host::Result<host::Variant> {
      auto state = weak.lock();
      if (!state) return host::Variant();
      ++state->namedItemCalls;
      if (!state->namedItemAnswers || arguments.empty()) return host::Variant();
      std::string name = arguments[0].toText().value_or("");
      if (name.empty()) return host::Variant();  // as browsers answer ""
      auto found = std::make_shared<Elements>();
      // The comparison is exact, case included. An element whose id and name both match is added
      // once.
      for (const auto& element : filtered())
        if (element->value("id") == host::Variant(name) || element->value("name") == host::Variant(name))
          found->push_back(element);
      if (found->empty()) return host::Variant();
      if (found->size() == 1) return host::Variant(host::ObjectHolder(found->front()));
      // This collection keeps the elements found now and is not live; its "item" reads are not
      // counted.
      return host::Variant(host::ObjectHolder(makeCollection([found]() -> const Elements& { return *found; })));
    });
    return host::Variant(host::ObjectHolder(collection));
  });
  auto framesSource = [weak]() -> const Elements& {
    auto state = weak.lock();
    return state ? state->frames : noElements();
  };
  auto frames = makeCollection(framesSource);
  object_->set("all", host::ObjectHolder(all_));
  object_->set("frames", host::ObjectHolder(frames));
  object_->supports(std::string(kDocumentIid));
}

int FakeDocument::liveTagCollections() const {
  int live = 0;
  for (const auto& collection : state_->tagCollections) live += collection.expired() ? 0 : 1;
  return live;
}

std::shared_ptr<MemoryObject> FakeDocument::add(std::string_view tag, Members members) {
  return insert(state_->elements.size(), tag, std::move(members));
}

std::shared_ptr<MemoryObject> FakeDocument::insert(size_t position, std::string_view tag, Members members) {
  auto element = MemoryObject::create();
  element->set("tagName", upper(tag));
  element->set("nodeType", 1.0);
  for (auto& [name, value] : members) element->set(name, value);
  element->method("click", [](std::span<const host::Variant>) -> host::Result<host::Variant> { return host::Variant(); });
  state_->elements.insert(state_->elements.begin() + static_cast<long>(position), element);
  ++state_->version;
  return element;
}

// The window holds the frame's document object but not its state, so `frame` must live as long as
// its elements are to be found.
std::shared_ptr<MemoryObject> FakeDocument::addFrame(FakeDocument& frame, FrameAccess access) {
  auto window = MemoryObject::create();
  if (access == FrameAccess::kOpen) window->set("document", frame.holder());
  if (access != FrameAccess::kClosed) {
    auto browser = MemoryObject::create();
    browser->set("Document", frame.holder());
    auto serviceProvider = MemoryObject::create();
    serviceProvider->method("QueryService", [browser](std::span<const host::Variant> arguments) -> host::Result<host::Variant> {
      // The service id comes first and the interface id second; any other pair is refused.
      if (arguments.size() != 2 || arguments[0] != host::Variant(kWebBrowserAppIid) ||
          arguments[1] != host::Variant(kWebBrowser2Iid))
        return host::AutomationError::kNotSupported;
      return host::Variant(host::ObjectHolder(browser));
    });
    window->interface(std::string(kServiceProviderIid), serviceProvider);
  }
  state_->frames.push_back(window);
  return window;
}

}  // namespace page::testing

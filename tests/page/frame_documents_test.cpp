// The document list and the frame walk of collectDocumentElements.
#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "fake_dom.h"
#include "page/page_driver.h"

namespace page {
namespace {

using testing::FakeDesktop;
using testing::FakeDocument;
using testing::FrameAccess;

// Which of `expected` each entry of `list` is, by position; -1 for none.
std::vector<int> positionsIn(const ObjectList& list, const std::vector<const FakeDocument*>& expected) {
  std::vector<int> result;
  for (const host::ObjectHolder& entry : list) {
    // The search below does not stop at a hit, so if a document stood twice in the expected list
    // its last position would be reported.
    int found = -1;
    for (size_t i = 0; i < expected.size(); ++i)
      if (entry.sameObject(expected[i]->holder())) found = static_cast<int>(i);
    result.push_back(found);
  }
  return result;
}

TEST(DocumentList, PageWithoutFramesListsTheBoundDocumentOnly) {
  FakeDesktop desktop;
  FakeDocument page;
  PageDriver driver(desktop);
  // The desktop has no window 1. That does not matter, because a document handed over is bound
  // without looking at the handle.
  driver.bindToWindow(1, page.holder());
  // The last outcome belongs to no driver, and ensureDocument binds again when it says that the
  // object was empty. Clearing it keeps an outcome left by earlier calls from replacing the
  // document bound above.
  testing::resetLastOutcome();
  ObjectList documents;
  EXPECT_EQ(driver.collectDocuments(documents), 1);
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_TRUE(documents[0].sameObject(page.holder()));
}

TEST(DocumentList, NestedFramesComeDepthFirstChildrenBeforeTheirFrame) {
  FakeDesktop desktop;
  FakeDocument page, a, a1, b;
  page.addFrame(a);
  // Cross-site frames are mixed in, one nested and one direct, so the list has to reach their
  // documents too and not just their windows.
  a.addFrame(a1, FrameAccess::kCrossSite);
  page.addFrame(b, FrameAccess::kCrossSite);
  PageDriver driver(desktop);
  driver.bindToWindow(1, page.holder());
  testing::resetLastOutcome();
  ObjectList documents;
  EXPECT_EQ(driver.collectDocuments(documents), 4);
  // The bound page leads the list in spite of the order among frames. Then comes a1, ahead of the
  // frame a that holds it, and b last.
  EXPECT_EQ(positionsIn(documents, {&page, &a1, &a, &b}), (std::vector<int>{0, 1, 2, 3}));
}

TEST(DocumentList, FrameWithoutReachableDocumentStaysAsItsWindow) {
  FakeDesktop desktop;
  FakeDocument page, closed;
  auto window = page.addFrame(closed, FrameAccess::kClosed);
  PageDriver driver(desktop);
  driver.bindToWindow(1, page.holder());
  testing::resetLastOutcome();
  ObjectList documents;
  ASSERT_EQ(driver.collectDocuments(documents), 2);
  // A frame that gives no document still takes a place in the list, so an entry may be a window
  // and not a document. Callers have to expect both.
  EXPECT_EQ(testing::memoryObject(documents[1]), window.get());
  host::ObjectHolder document;
  // Asking again through the listed window fails as well and leaves the output empty.
  EXPECT_FALSE(driver.frameDocument(documents[1], document));
  EXPECT_TRUE(document.isEmpty());
}

TEST(DocumentList, CollectFrameDocumentsAppendsToWhatTheListHolds) {
  FakeDesktop desktop;
  FakeDocument page, a, b;
  page.addFrame(a);
  page.addFrame(b, FrameAccess::kCrossSite);
  PageDriver driver(desktop);
  // Starts with b already listed, to show what happens to earlier entries and to duplicates.
  ObjectList documents{b.holder()};
  // The result is the length of the whole list, 3, and not the 2 entries added by this call.
  EXPECT_EQ(driver.collectFrameDocuments(page.holder(), documents), 3);
  // The old b stays in front, then a and b are added. A document already present is listed a
  // second time, and the page whose frames were asked for is not listed itself.
  EXPECT_EQ(positionsIn(documents, {&page, &a, &b}), (std::vector<int>{2, 1, 2}));
}

TEST(DocumentList, FrameDocumentPrefersContentDocument) {
  FakeDesktop desktop;
  FakeDocument page, inner;
  auto [frameElement, frameObject] = host::sim::makeMemoryObject();
  // The object has no other property, so the document can come from nowhere else.
  frameObject->set("contentDocument", inner.holder());
  PageDriver driver(desktop);
  host::ObjectHolder document;
  EXPECT_TRUE(driver.frameDocument(frameElement, document));
  EXPECT_TRUE(document.sameObject(inner.holder()));
  // An empty frame is a plain failure, even with an output that still holds a document from the
  // call before.
  EXPECT_FALSE(driver.frameDocument(host::ObjectHolder(), document));
}

TEST(DocumentElements, TagsAndTheFramesTheDocumentReaches) {
  FakeDesktop desktop;
  FakeDocument page, open, crossSite;
  auto input = page.add("input");
  auto div = page.add("div");
  // Upper case on purpose: the query for "input" further down has to count this element too.
  auto frameInput = open.add("INPUT");
  crossSite.add("input");
  page.addFrame(open);
  page.addFrame(crossSite, FrameAccess::kCrossSite);
  PageDriver driver(desktop);

  // Three ways to ask for all tags, which must give the same elements.
  for (std::optional<std::string_view> all : {std::optional<std::string_view>("*"), std::optional<std::string_view>(""),
                                              std::optional<std::string_view>()}) {
    ObjectList list{host::ObjectHolder()};  // emptied first
    // Two elements of the page and one of the open frame. The input of the cross-site frame is
    // left out, although collectDocuments does list documents behind such frames.
    EXPECT_EQ(driver.collectDocumentElements(page.holder(), all, &list), 3);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(testing::memoryObject(list[0]), input.get());
    EXPECT_EQ(testing::memoryObject(list[1]), div.get());
    EXPECT_EQ(testing::memoryObject(list[2]), frameInput.get());
  }
  ObjectList inputs;
  EXPECT_EQ(driver.collectDocumentElements(page.holder(), "input", &inputs), 2);
  // The page's own elements come before those of its frames, so the frame's input is second.
  EXPECT_EQ(testing::memoryObject(inputs[1]), frameInput.get());
  EXPECT_EQ(driver.collectDocumentElements(page.holder(), "input"), 2);  // counted without a list
  // The cross-site window refusing its document leaves no "empty" outcome.
  EXPECT_NE(host::lastErrorText(), host::automationErrorText(host::AutomationError::kEmptyObject));
}

TEST(DocumentElements, DirectLookups) {
  FakeDesktop desktop;
  // A bare object plays the document, so the lookups can use just the three methods scripted
  // below; the other document merely supplies the collections.
  auto [document, object] = host::sim::makeMemoryObject();
  FakeDocument source;
  auto first = source.add("p"), second = source.add("p");
  // The argument is ignored and both paragraphs are returned whatever the tag, so this test checks
  // counts, order and list handling, not the name passed on.
  object->method("getElementsByTagName", [&](std::span<const host::Variant>) -> host::Result<host::Variant> {
    return source.all()->read("tags", std::vector<host::Variant>{host::Variant("p")}).value;
  });
  object->method("getElementsByName", [&](std::span<const host::Variant>) -> host::Result<host::Variant> {
    return source.all()->read("tags", std::vector<host::Variant>{host::Variant("p")}).value;
  });
  // An unknown id gives an empty value, which the driver has to turn into an empty holder.
  object->method("getElementById", [&](std::span<const host::Variant> arguments) -> host::Result<host::Variant> {
    return arguments[0] == host::Variant("b") ? host::Variant(host::ObjectHolder(second)) : host::Variant();
  });
  PageDriver driver(desktop);
  EXPECT_EQ(testing::memoryObject(driver.elementById(document, "b")), second.get());
  EXPECT_TRUE(driver.elementById(document, "c").isEmpty());

  ObjectList list;
  EXPECT_EQ(driver.elementsByTagName(document, "p", &list), 2);
  // The result is the number found by this call. It stays 2 although the list now holds 4, unlike
  // collectFrameDocuments, which returns the length of the list.
  EXPECT_EQ(driver.elementsByTagName(document, "p", &list), 2);
  EXPECT_EQ(list.size(), 4u);  // appended
  // The four entries from the tag lookups are dropped here, so this lookup must not be used to add
  // to a list.
  EXPECT_EQ(driver.elementsByName(document, "n", &list), 2);
  ASSERT_EQ(list.size(), 2u);  // replaced
  EXPECT_EQ(testing::memoryObject(list[0]), first.get());
  EXPECT_EQ(driver.elementsByName(document, "n"), 2);
}

}  // namespace
}  // namespace page

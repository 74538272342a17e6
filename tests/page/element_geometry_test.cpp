// Element positions up the offset parents, the simulated click's messages,
// and the element at a point over the document list.
#include <gtest/gtest.h>

#include "fake_dom.h"
#include "page/page_driver.h"
#include "toolkit_desktop.h"

namespace page {
namespace {

using host::sim::MemoryObject;
using testing::FakeDocument;
using testing::ToolkitDesktop;

// An element at (left, top) inside `parent` (empty: no offset parent).
host::ObjectHolder positioned(double left, double top, host::ObjectHolder parent = {}) {
  // Offsets are stored as doubles so that fractions can be tested.
  auto element = MemoryObject::create();
  element->set("offsetLeft", left).set("offsetTop", top);
  // Without a parent the property is left unset altogether, so the walk must also end when
  // "offsetParent" cannot be read.
  if (!parent.isEmpty()) element->set("offsetParent", parent);
  return host::ObjectHolder(element);
}

// The left offsets add up as 10 + 30 + 100 = 140. For the top, -3.5 becomes -3 and 7.9 becomes 7,
// giving 24; rounding down would turn -3.5 into -4 and give 23.
TEST(ElementGeometry, OffsetsAddUpTheChainOfOffsetParents) {
  ToolkitDesktop desktop;
  PageDriver driver(desktop);
  host::ObjectHolder outer = positioned(100, 7.9);
  host::ObjectHolder middle = positioned(30, 20, outer);
  host::ObjectHolder inner = positioned(10, -3.5, middle);
  EXPECT_EQ(driver.absoluteLeft(inner), 140);
  EXPECT_EQ(driver.absoluteTop(inner), 7 + 20 - 3);  // each level truncated toward zero
  EXPECT_EQ(driver.absoluteLeft(host::ObjectHolder()), 0);
  // An element without offset properties counts as 0 and is not an error.
  EXPECT_EQ(driver.absoluteTop(host::ObjectHolder(MemoryObject::create())), 0);
}

TEST(ElementGeometry, OffsetParentCycleEnds) {
  ToolkitDesktop desktop;
  PageDriver driver(desktop);
  auto a = MemoryObject::create();
  a->set("offsetLeft", 1.0);
  // The element is its own offset parent, so a walk that stops only at a missing parent would
  // never return.
  a->set("offsetParent", host::ObjectHolder(a));
  host::ObjectHolder element(a);
  // More than 1 shows that the parent link was followed at least once. The number of levels is
  // deliberately left open by this check.
  EXPECT_GT(driver.absoluteLeft(element), 1);
  a->set("offsetParent", host::Variant());  // break the cycle so the object can go
}

// `lParam` is the exact value sent, x + y * 65536, while `x` and `y` are its two halves read back
// as signed words. For x = -3 and y = 10 the sum is 655357, that is 9 * 65536 + 65533: the low
// word reads -3 and the high word 9.
struct ClickCase {
  double left, top;
  std::optional<int> dx, dy;
  intptr_t lParam;
  int x, y;  // as the window reads them back
};

TEST(ElementGeometry, ClickSendsMoveDownUpWithThePackedPosition) {
  const ClickCase cases[] = {
      {140, 60, {}, {}, 145 + 65 * 65536, 145, 65},    // default offsets 5, 5
      {140, 60, 0, 0, 140 + 60 * 65536, 140, 60},       // a given 0 is 0
      {0, 0, -3, 10, 10 * 65536 - 3, -3, 9},           // negative x borrows from y
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lParam));
    ToolkitDesktop desktop;
        FakeDocument page;
    PageDriver driver(desktop);
    driver.bindToWindow(desktop.addRenderingWindow(page.holder()));
    // The element is not part of the page, so the position comes from its own offsets alone.
    driver.clickAtElement(positioned(c.left, c.top), c.dx, c.dy);
    // Stops the test here on a wrong count, since the loop below indexes three messages.
    ASSERT_EQ(desktop.messages.size(), 3u);
    // Both arrays follow the order of sending, so a swapped pair of messages fails as well as a
    // wrong one.
    const uint32_t kinds[] = {host::kMouseMove, host::kLeftButtonDown, host::kLeftButtonUp};
    const uintptr_t keys[] = {2, 1, 0};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(desktop.messages[i].message, kinds[i]);
      EXPECT_EQ(desktop.messages[i].wParam, keys[i]);
      EXPECT_EQ(desktop.messages[i].lParam, c.lParam);
    }
    EXPECT_EQ(host::mouseX(desktop.messages[0].lParam), c.x);
    EXPECT_EQ(host::mouseY(desktop.messages[0].lParam), c.y);
  }
}

TEST(ElementGeometry, ClickAtQueryClicksTheFoundElementAndEmptiesTheCaches) {
  ToolkitDesktop desktop;
    FakeDocument page;
  page.add("div", {{"id", "a"}, {"offsetLeft", 20.0}, {"offsetTop", 40.0}});
  PageDriver driver(desktop);
  driver.bindToWindow(desktop.addRenderingWindow(page.holder()));

  // A query without a match must return before any message is sent.
  EXPECT_FALSE(driver.clickAtQuery("id=none", "div"));
  EXPECT_TRUE(desktop.messages.empty());

  ASSERT_TRUE(driver.clickAtQuery("?id=a", "div"));
  ASSERT_EQ(desktop.messages.size(), 3u);
  // The default offset of 5 is added to each coordinate: 20 + 5 and 40 + 5.
  EXPECT_EQ(desktop.messages[0].lParam, host::mousePositionParameter(25, 45));
  // The click may have changed the page: the next lookup collects afresh.
  size_t asked = page.tagsAsked().size();
  EXPECT_EQ(driver.countElements("div"), 1);
  // The query had already collected "div", so without emptying the caches this count would leave
  // the log unchanged.
  EXPECT_EQ(page.tagsAsked().size(), asked + 1);
}

TEST(ElementGeometry, ElementAtPointTakesTheFirstDocumentThatAnswers) {
  ToolkitDesktop desktop;
  FakeDocument top, frame;
  top.addFrame(frame);
  auto inFrame = MemoryObject::create();
  frame.object()->method("elementFromPoint", [&](std::span<const host::Variant> args) -> host::Result<host::Variant> {
    // Answers only for two 32-bit integers 5 and 6, so the frame must receive the caller's
    // coordinates unshifted and in this order.
    if (args.size() == 2 && args[0] == host::Variant(int32_t{5}) && args[1] == host::Variant(int32_t{6}))
      return host::Variant(host::ObjectHolder(inFrame));
    return host::Variant();
  });
  auto inTop = MemoryObject::create();
  // Captured by reference, so the top document can be switched to answering after the first
  // lookups.
  bool topAnswers = false;
  top.object()->method("elementFromPoint", [&](std::span<const host::Variant>) -> host::Result<host::Variant> {
    return topAnswers ? host::Variant(host::ObjectHolder(inTop)) : host::Variant();
  });
  PageDriver driver(desktop);
  driver.bindToWindow(desktop.addRenderingWindow(top.holder()));

  // The top document is asked first and gives an empty value, which sends the search on to the
  // frame.
  EXPECT_EQ(driver.elementAtPoint(5, 6).get(), inFrame.get());
  EXPECT_TRUE(driver.elementAtPoint(500, 600).isEmpty());  // outside every document

  topAnswers = true;
  int frameCalls = frame.object()->callCount("elementFromPoint");
  EXPECT_EQ(driver.elementAtPoint(5, 6).get(), inTop.get());
  // Once the top document answers, the search ends there and the frame is not asked again.
  EXPECT_EQ(frame.object()->callCount("elementFromPoint"), frameCalls);
}

}  // namespace
}  // namespace page

// Property access and the element operations, on in-memory pages.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "fake_desktop.h"
#include "fake_dom.h"
#include "base/codepage.h"
#include "page/page_driver.h"

namespace page {
namespace {

using base::ansi;
using testing::FakeDesktop;
using testing::FakeDocument;
using testing::FrameAccess;

TEST(PropertyAccess, WritesReturnNothingAndReadsConvert) {
  FakeDesktop desktop;
  PageDriver driver(desktop);
  // `element` is the holder given to the driver, `object` the same object seen from the test's
  // side for checking values and counts.
  auto [element, object] = host::sim::makeMemoryObject();
  object->set("checked", true).set("disabled", false).set("width", 120.0).set("label", "12.5");
  // Booleans follow the Automation convention in which true is -1, so their text is "-1" and "0"
  // instead of words.
  EXPECT_EQ(driver.propertyText(element, "checked"), "-1");
  EXPECT_EQ(driver.propertyText(element, "disabled"), "0");
  // The property was set as "width", so names are matched without regard to case.
  EXPECT_EQ(driver.propertyText(element, "WIDTH"), "120");
  EXPECT_EQ(driver.propertyNumber(element, "label"), 12.5);
  EXPECT_EQ(driver.propertyText(element, "missing"), "");
  EXPECT_EQ(driver.propertyNumber(element, "missing"), 0);

  // Passing a value turns the call into a write, and a write returns "" or 0, neither the old
  // value nor the new one.
  EXPECT_EQ(driver.propertyText(element, "title", "new"), "");
  EXPECT_EQ(object->value("title"), host::Variant("new"));
  EXPECT_EQ(driver.attributeText(element, "title", ""), "");  // "" is a value, not omitted
  EXPECT_EQ(object->value("title"), host::Variant(""));
  EXPECT_EQ(driver.propertyNumber(element, "width", 0.0), 0);  // 0 is a value too
  EXPECT_EQ(object->value("width"), host::Variant(0.0));
  // 33 is stored but the write itself returns 0; the next line has to read it back.
  EXPECT_EQ(driver.widthProperty(element, 33), 0);
  EXPECT_EQ(driver.widthProperty(element), 33);
  EXPECT_EQ(driver.srcProperty(element, "a.png"), "");
  EXPECT_EQ(object->writeCount("src"), 1);
  EXPECT_EQ(driver.srcProperty(element), "a.png");
  // The title is empty because "" was written to it above, not because the read failed.
  EXPECT_EQ(driver.getElementTitle(element), "");

  // An empty holder gives the same "" as a missing property, and only the last error text tells
  // the two apart.
  EXPECT_EQ(driver.propertyText(host::ObjectHolder(), "title"), "");
  EXPECT_EQ(host::lastErrorText(), ansi("对象为空"));
}

TEST(PropertyAccess, NamedAccessorsReadAndWriteTheirOwnProperty) {
  using TextAccessor = std::string (PageDriver::*)(const host::ObjectHolder&, std::optional<std::string_view>);
  using NumberAccessor = double (PageDriver::*)(const host::ObjectHolder&, std::optional<double>);
  // The accessors are called through member pointers, where default arguments do not apply, so a
  // read has to pass std::nullopt explicitly.
  const std::pair<const char*, TextAccessor> texts[] = {
      {"name", &PageDriver::nameProperty},           {"id", &PageDriver::idProperty},
      {"value", &PageDriver::valueProperty},         {"href", &PageDriver::hrefProperty},
      {"src", &PageDriver::srcProperty},             {"outerHTML", &PageDriver::outerHtmlProperty},
      {"outerText", &PageDriver::outerTextProperty}, {"innerHTML", &PageDriver::innerHtmlProperty},
      {"innerText", &PageDriver::innerTextProperty}, {"type", &PageDriver::typeProperty},
  };
  const std::pair<const char*, NumberAccessor> numbers[] = {
      {"width", &PageDriver::widthProperty},
      {"height", &PageDriver::heightProperty},
  };
  FakeDesktop desktop;
  PageDriver driver(desktop);
  // Every property at once, so that an accessor that used a neighbour's
  // name reads or writes the wrong one visibly.
  auto fresh = [&] {
    auto [element, object] = host::sim::makeMemoryObject();
    // Each old value carries its property's name, so reading a neighbour gives a visibly different
    // text.
    for (const auto& [property, accessor] : texts) object->set(property, std::string(property) + " old");
    object->set("width", 12.0).set("height", 34.0).set("title", "title old");
    return std::make_pair(element, object);
  };
  // True when `written` was written exactly once and the other properties in the tables, as well
  // as "title", not at all. The values set up by the test itself do not count as writes.
  auto writesOnly = [&](const testing::MemoryObject& object, std::string_view written) {
    int others = 0;
    for (const auto& [property, accessor] : texts) others += property == written ? 0 : object.writeCount(property);
    for (const char* property : {"width", "height", "title"})
      others += property == written ? 0 : object.writeCount(property);
    return others == 0 && object.writeCount(written) == 1;
  };
  for (const auto& [property, accessor] : texts) {
    SCOPED_TRACE(property);
    // A new element for each accessor keeps the write counts of earlier rounds out of this one.
    auto [element, object] = fresh();
    EXPECT_EQ((driver.*accessor)(element, std::nullopt), std::string(property) + " old");
    EXPECT_EQ((driver.*accessor)(element, "new"), "");
    EXPECT_EQ(object->value(property), host::Variant("new"));
    EXPECT_TRUE(writesOnly(*object, property));
  }
  for (const auto& [property, accessor] : numbers) {
    SCOPED_TRACE(property);
    auto [element, object] = fresh();
    // If the stored value had no number, -1 would be expected, which matches neither 12 nor 34.
    EXPECT_EQ((driver.*accessor)(element, std::nullopt), object->value(property).toNumber().value_or(-1));
    EXPECT_EQ((driver.*accessor)(element, 56.5), 0);
    EXPECT_EQ(object->value(property), host::Variant(56.5));
    EXPECT_TRUE(writesOnly(*object, property));
  }
  auto [element, object] = fresh();
  EXPECT_EQ(driver.getElementTitle(element), "title old");
}

TEST(ElementOperations, DisplayAndDisabledStatesCompareExactly) {
  FakeDesktop desktop;
  PageDriver driver(desktop);
  auto [element, object] = host::sim::makeMemoryObject();
  // Only the exact text "block" counts as displayed, so upper case reads as false.
  object->set("display", "BLOCK");
  EXPECT_FALSE(driver.displayState(element));
  EXPECT_TRUE(driver.displayState(element, true));
  EXPECT_EQ(object->value("display"), host::Variant("block"));
  // With an argument the result is the state after the write, so false here means hidden and not
  // failed.
  EXPECT_FALSE(driver.displayState(element, false));
  EXPECT_EQ(object->value("display"), host::Variant("none"));
  EXPECT_TRUE(driver.disabledState(element, true));
  // The state is stored as the text "-1" and not as a boolean. A real boolean also reads "-1", so
  // one comparison covers both forms.
  EXPECT_EQ(object->value("disabled"), host::Variant("-1"));
  EXPECT_FALSE(driver.disabledState(element, false));
  object->set("disabled", true);  // a boolean reads "-1"
  EXPECT_TRUE(driver.disabledState(element));
  EXPECT_FALSE(driver.displayState(host::ObjectHolder()));
}

TEST(ElementOperations, MethodCallsEmptyTheCaches) {
  FakeDesktop desktop;
  FakeDocument page;
  auto link = page.add("a", {{"innerText", "x"}});
  // A call on an empty holder makes the next lookup bind again: through a
  // real rendering window here.
  host::WindowHandle view = desktop.addRenderingWindow(0, [&] { return page.holder(); });
  PageDriver driver(desktop);
  driver.bindToWindow(view);
  const std::pair<const char*, std::function<void(const host::ObjectHolder&)>> calls[] = {
      {"clickElement", [&](const host::ObjectHolder& e) { driver.clickElement(e); }},
      {"focusElement", [&](const host::ObjectHolder& e) { driver.focusElement(e); }},
      {"invokeMethod", [&](const host::ObjectHolder& e) { driver.invokeMethod(e, "blur"); }},
      {"callMethod on an empty holder", [&](const host::ObjectHolder&) { driver.callMethod({}, "click"); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // Fills the cache in the first round. In later rounds it is answered from what the previous
    // round collected, so `asked` is a steady baseline.
    EXPECT_EQ(driver.countLinks(), 1);
    size_t asked = page.tagsAsked().size();
    call(host::ObjectHolder(link));
    EXPECT_EQ(driver.countLinks(), 1);
    // Exactly one more collection: the call emptied the cache, and the lookup after it filled the
    // cache once.
    EXPECT_EQ(page.tagsAsked().size(), asked + 1);
  }
  // Only clickElement reaches the link. The "click" on the empty holder has no target, yet it
  // empties the caches all the same.
  EXPECT_EQ(link->callCount("click"), 1);
  EXPECT_EQ(link->callCount("focus"), 1);
}

// Names and values are compared without regard to case, and values as a whole: "ID=Foo" takes
// "foo", "FOO" and "Foo" but not "food", giving 3, or 2 among the "div" elements.
TEST(ElementOperations, CountPropertyMatchesSplitsAtEveryEquals) {
  FakeDesktop desktop;
  FakeDocument page;
  page.add("div", {{"id", "foo"}, {"title", ""}});
  page.add("div", {{"id", "FOO"}, {"title", "y"}});
  page.add("span", {{"id", "Foo"}, {"x", "y"}});
  // The hex escape ends at "z", which is no hex digit, so the title is the two bytes 0x81 and "z".
  page.add("div", {{"id", "food"}, {"title", "\x81z"}});  // a two-byte character
  PageDriver driver(desktop);
  driver.bindToWindow(1, page.holder());
  testing::resetLastOutcome();
  // Only the first two parts around the equals signs matter: "x=y=" still finds the span with x
  // "y", and "title==" asks for an empty title. That matches the first div and the span, giving 2.
  // A query without any equals sign finds nothing.
  const std::tuple<std::string, std::optional<std::string_view>, int> cases[] = {
      {"ID=Foo", {}, 3},  {"ID=Foo", "div", 2}, {"id", {}, 0},    {"a=b=c", {}, 0},
      {"id=", {}, 0},     {"x=y=", {}, 1},      {"x=Y", "", 1},
      {"title==", {}, 2},  // the span has no title: a failed read gives ""
      {"title=\x81Z", {}, 0},  // the second byte of a character is not lowered
      {"=", {}, 0},       {"", {}, 0},          {"title=y", "span", 0},
  };
  // The query is printed on failure because the loop sets no trace.
  for (const auto& [query, tag, expected] : cases)
    EXPECT_EQ(driver.countPropertyMatches(query, tag), expected) << query;
}

// A page with a link in a frame, an input and a text area.
struct FormPage {
  // `desktop` must stay declared before `driver`, which is built on it. The element pointers are
  // filled in the constructor so that tests can inspect what the driver did to each one.
  FakeDesktop desktop;
  FakeDocument page, frame;
  PageDriver driver{desktop};
  std::shared_ptr<testing::MemoryObject> input, area, pageLink, frameLink;
  FormPage() {
    // The text is stored in the code page's bytes, the same form in which the queries pass it.
    pageLink = page.add("a", {{"innerText", ansi("上一页")}});
    input = page.add("input", {{"name", "q"}, {"value", "old"}, {"innerHTML", ""}});
    area = page.add("textarea", {{"id", "t"}, {"innerText", "text"}, {"innerHTML", "<b>x</b>"}});
    // The trailing " >" makes this text longer than the query used below, so a comparison of whole
    // values would miss it.
    frameLink = frame.add("a", {{"innerText", ansi("下一页 >")}});
    page.addFrame(frame, FrameAccess::kCrossSite);
    driver.bindToWindow(1, page.holder());
    testing::resetLastOutcome();
  }
};

TEST(ElementOperations, QueryFormsReadWriteAndClick) {
  FormPage p;
  // The leading "?" accepts a value that merely contains the text, which is how the link with the
  // trailing " >" is found. The search also has to go through the frame to reach it.
  EXPECT_TRUE(p.driver.clickLink(ansi("?innerText=下一页")));
  EXPECT_EQ(p.frameLink->callCount("click"), 1);
  // This link shares the last two characters of the query but not the first, so it must stay
  // untouched.
  EXPECT_EQ(p.pageLink->callCount("click"), 0);

  EXPECT_EQ(p.driver.getInputValue("name=q"), "old");
  // The query matches on the name, so the same input is still found after its value has changed.
  EXPECT_TRUE(p.driver.setInputValue("name=q", "new"));
  EXPECT_EQ(p.input->value("value"), host::Variant("new"));
  EXPECT_EQ(p.driver.getTextareaText("id=t"), "text");
  EXPECT_EQ(p.driver.getTextareaHtml("id=t"), "<b>x</b>");
  EXPECT_TRUE(p.driver.setTextareaHtml("id=t", "<i>y</i>"));
  EXPECT_EQ(p.area->value("innerHTML"), host::Variant("<i>y</i>"));
  // An empty text is written as such; it is not taken for an omitted value that would turn the
  // call into a read.
  EXPECT_TRUE(p.driver.setInnerTextByQuery("id=t", "", "textarea"));
  EXPECT_EQ(p.area->value("innerText"), host::Variant(""));
  // An empty tag name means every element.
  EXPECT_EQ(p.driver.getValueByQuery("name=q", ""), "new");
  EXPECT_TRUE(p.driver.clickByQuery("name=q", ""));
  EXPECT_EQ(p.input->callCount("click"), 1);
}

// Each query fails for its own reason: a wrong tag, a value nobody has, or text that exists only
// on another kind of element. Reads then give "", writes and clicks give false.
TEST(ElementOperations, QueryFormsMatchingNothingTouchNothing) {
  FormPage p;
  // The input is no "textarea", the links are no "button".
  EXPECT_FALSE(p.driver.setTextareaText("name=q", "x"));
  EXPECT_FALSE(p.driver.setValueByQuery("name=none", "x"));
  EXPECT_FALSE(p.driver.setInnerHtmlByQuery("title=none", "x"));
  EXPECT_EQ(p.driver.getValueByQuery("name=none"), "");
  EXPECT_EQ(p.driver.getInnerTextByQuery("99"), "");
  EXPECT_FALSE(p.driver.clickButton(ansi("?innerText=下一页")));
  // The text area setter would have written "innerText", so 0 here shows that the tag was
  // respected even though the name matched.
  EXPECT_EQ(p.input->writeCount("innerText"), 0);
  EXPECT_EQ(p.input->writeCount("value"), 0);
  // The link's text fits the query, but a form bound to "button" must not click it.
  EXPECT_EQ(p.frameLink->callCount("click"), 0);
}

// One element of each tag the forms name, all titled "t", behind a "p" with
// the same title: a form that looked among all elements would take the "p".
// Each element's value, inner text and inner HTML read "<tag>:<property>".
struct TaggedPage {
  static constexpr const char* kProperties[] = {"value", "innerText", "innerHTML"};
  FakeDesktop desktop;
  FakeDocument page;
  PageDriver driver{desktop};
  std::map<std::string, std::shared_ptr<testing::MemoryObject>> byTag;
  TaggedPage() {
    // The "p" is added first, so a search over all elements would meet it before the intended one.
    for (const char* tag : {"p", "input", "textarea", "button", "a", "img", "div", "span"}) {
      FakeDocument::Members members = {{"title", "t"}};
      // The tag is part of each value, so one result identifies both the element and the property
      // that were read.
      for (const char* property : kProperties) members.emplace_back(property, std::string(tag) + ":" + property);
      byTag[tag] = page.add(tag, members);
    }
    driver.bindToWindow(1, page.holder());
    testing::resetLastOutcome();
  }
};

TEST(ElementOperations, TagBoundFormsUseTheirTagAndTheirProperty) {
  // `result` is what the call returns as text, while `written` and `clicks` describe the side
  // effects. A form that only reads leaves both at their defaults and is then checked for having
  // changed nothing.
  struct Form {
    std::string tag;
    std::function<std::string(PageDriver&)> call;
    std::string result;
    std::string written = "";  // the property written with "new", if any
    bool clicks = false;
  };
  // Turns a bool into text so that clicks, writes, reads and counts fit in one table with one
  // result type.
  auto yes = [](bool b) { return std::string(b ? "true" : "false"); };
  const Form forms[] = {
      {"input", [](PageDriver& d) { return d.getInputValue("title=t"); }, "input:value"},
      {"input", [&](PageDriver& d) { return yes(d.setInputValue("title=t", "new")); }, "true", "value"},
      {"input", [&](PageDriver& d) { return yes(d.setInputHtml("title=t", "new")); }, "true", "innerHTML"},
      {"input", [](PageDriver& d) { return d.getInputHtml("title=t"); }, "input:innerHTML"},
      {"textarea", [&](PageDriver& d) { return yes(d.setTextareaHtml("title=t", "new")); }, "true", "innerHTML"},
      {"textarea", [](PageDriver& d) { return d.getTextareaHtml("title=t"); }, "textarea:innerHTML"},
      {"textarea", [&](PageDriver& d) { return yes(d.setTextareaText("title=t", "new")); }, "true", "innerText"},
      {"textarea", [](PageDriver& d) { return d.getTextareaText("title=t"); }, "textarea:innerText"},
      {"button", [&](PageDriver& d) { return yes(d.clickButton("title=t")); }, "true", "", true},
      {"a", [&](PageDriver& d) { return yes(d.clickLink("title=t")); }, "true", "", true},
      {"img", [&](PageDriver& d) { return yes(d.clickImage("title=t")); }, "true", "", true},
      {"div", [](PageDriver& d) { return std::to_string(d.countDivs()); }, "1"},
      {"div", [](PageDriver& d) { return d.getDivText("title=t"); }, "div:innerText"},
      {"div", [](PageDriver& d) { return d.getDivHtml("title=t"); }, "div:innerHTML"},
      {"div", [&](PageDriver& d) { return yes(d.clickDiv("title=t")); }, "true", "", true},
      {"span", [](PageDriver& d) { return std::to_string(d.countSpans()); }, "1"},
      {"span", [](PageDriver& d) { return d.getSpanText("title=t"); }, "span:innerText"},
      {"span", [](PageDriver& d) { return d.getSpanHtml("title=t"); }, "span:innerHTML"},
      {"span", [&](PageDriver& d) { return yes(d.clickSpan("title=t")); }, "true", "", true},
      {"a", [](PageDriver& d) { return std::to_string(d.countLinks()); }, "1"},
      {"a", [](PageDriver& d) { return d.getLinkText("title=t"); }, "a:innerText"},
      {"a", [](PageDriver& d) { return d.getLinkHtml("title=t"); }, "a:innerHTML"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.tag + " giving " + form.result);
    // A new page for each form starts the tag log and the write and click counts at zero.
    TaggedPage p;
    EXPECT_EQ(form.call(p.driver), form.result);
    // Exactly one collection, under the form's own tag: a form that also gathered another tag or
    // all elements would add an entry. The assertion protects the back() call below.
    ASSERT_EQ(p.page.tagsAsked().size(), 1u);
    EXPECT_EQ(p.page.tagsAsked().back(), form.tag);
    // All the elements are checked, not just the target, so a write or click that landed on a
    // neighbour, or on the wrong property of the right element, is caught.
    for (const auto& [tag, element] : p.byTag) {
      const bool target = tag == form.tag;
      for (const char* property : TaggedPage::kProperties)
        EXPECT_EQ(element->writeCount(property), target && form.written == property ? 1 : 0) << tag << " " << property;
      EXPECT_EQ(element->callCount("click"), target && form.clicks ? 1 : 0) << tag;
    }
    // The write count does not tell what was stored, so the value is compared separately, and only
    // for forms that write.
    if (!form.written.empty()) {
      EXPECT_EQ(p.byTag[form.tag]->value(form.written), host::Variant("new"));
    }
  }
}

TEST(ElementOperations, QueryFormsReleaseTheElementTheyFound) {
  FormPage p;
  EXPECT_EQ(p.driver.getValueByQuery("value=old", "input"), "old");  // fills the caches
  // Taken after the first lookup because the filled caches may hold references of their own, which
  // belong in the baseline.
  const long afterFirst = p.input.use_count();
  EXPECT_EQ(p.driver.getValueByQuery("value=old", "input"), "old");
  // The element is matched by its old value before that value is overwritten, so the query
  // succeeds although it would no longer match afterwards.
  EXPECT_TRUE(p.driver.setValueByQuery("value=old", "new", "input"));
  // A holder left over from either of the two later calls would raise the count above the baseline
  // and keep the element alive too long.
  EXPECT_EQ(p.input.use_count(), afterFirst);
}

}  // namespace
}  // namespace page

// Check boxes by query, and select lists: option selectors, lookup by text,
// selected index.
#include <gtest/gtest.h>

#include "fake_dom.h"
#include "page/page_driver.h"
#include "toolkit_desktop.h"

namespace page {
namespace {

using host::sim::MemoryObject;
using testing::FakeDocument;
using testing::ToolkitDesktop;

// A select list whose options have the given texts; option i has the value
// "v<i>". "item" outside the options gives nothing.
struct FakeSelect {
  // Kept by the test as well as by the collection, so that a write made through the driver can be
  // looked up afterwards on the option itself.
  std::vector<std::shared_ptr<MemoryObject>> options;
  std::shared_ptr<MemoryObject> select = MemoryObject::create();
  std::shared_ptr<MemoryObject> collection = MemoryObject::create();

  // The "item" method captures this, so the list has to stay where it was built while the driver
  // uses it.
  explicit FakeSelect(std::vector<std::string> texts) {
    for (size_t i = 0; i < texts.size(); ++i) {
      auto option = MemoryObject::create();
      option->set("text", texts[i]).set("value", "v" + std::to_string(i));
      options.push_back(option);
    }
    collection->method("item", [this](std::span<const host::Variant> args) -> host::Result<host::Variant> {
      // A missing or non-numeric argument becomes -1 and then takes the same way out as a position
      // before the first option.
      double i = args.empty() ? -1 : args[0].toNumber().value_or(-1);
      // Compared as doubles before the cast, since converting a negative double to size_t is
      // undefined.
      if (i < 0 || i >= static_cast<double>(options.size())) return host::Variant();
      return host::Variant(host::ObjectHolder(options[static_cast<size_t>(i)]));
    });
    select->set("options", host::ObjectHolder(collection));
    // The count stands on the select element; the collection offers nothing but "item".
    select->set("length", static_cast<double>(options.size()));
    select->set("selectedIndex", 0.0);
  }
  host::ObjectHolder holder() const { return host::ObjectHolder(select); }
};

// A position counts from one, while "item" counts from zero, so the selector "2" has to reach item
// 1.
TEST(OptionSelector, DecimalTextOfAnIntegerIsAPositionAnythingElseAText) {
  ToolkitDesktop desktop;
  PageDriver driver(desktop);
  struct Case {
    std::string selector;
    std::string value;  // of the option named; "" for none
  };
  // The seven options have the values v0 to v6. "7" is the last position and "8" one past it, so
  // "8" names nothing. "02" read as a number would give v1; v2 shows it was looked up as a text.
  // "99999999999" does not fit a 32-bit integer, so it counts as a text, matches none and falls
  // back to v0.
  const Case cases[] = {
      {"2", "v1"},   {"1", "v0"},   {"7", "v6"},  {"02", "v2"}, {"+2", "v3"}, {"2.0", "v4"},
      {" 2", "v5"},  {"2 ", "v6"},  {"0", ""},    {"-1", ""},   {"8", ""},    {"99999999999", "v0"},
      {"second", "v1"}, {"nothing", "v0"},  // an unknown text names the first option
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("selector '" + c.selector + "'");
    // Options whose texts look like the selectors, so that a selector taken
    // as a text finds its own option rather than the first.
    FakeSelect list({"first", "second", "02", "+2", "2.0", " 2", "2 "});
    EXPECT_EQ(driver.getOptionValue(list.holder(), c.selector), c.value);
    // Writing follows the same choice of option as reading: where no option is named the call has
    // to report false. The new text cannot disturb later cases, because the list is built again
    // for each.
    EXPECT_EQ(driver.setOptionText(list.holder(), c.selector, "changed"), !c.value.empty());
  }
}

TEST(SelectList, TextAndHtmlAreTheListsOuterOnes) {
  FakeSelect list({"a", "b"});
  list.select->set("outerText", "a\nb").set("innerText", "inner text");
  list.select->set("outerHTML", "<select><option>a</option><option>b</option></select>");
  list.select->set("innerHTML", "<option>a</option><option>b</option>");
  ToolkitDesktop desktop;
  PageDriver driver(desktop);
  EXPECT_EQ(driver.getSelectText(list.holder()), "a\nb");
  EXPECT_EQ(driver.getSelectHtml(list.holder()), "<select><option>a</option><option>b</option></select>");
  // The set calls above are not counted as writes, so zero means that the two getters left the
  // properties alone.
  EXPECT_EQ(list.select->writeCount("outerText") + list.select->writeCount("outerHTML"), 0);
}

TEST(OptionSelector, WritesGoToTheNamedOptionOnly) {
  FakeSelect list({"a", "b", "c"});
  ToolkitDesktop desktop;
  PageDriver driver(desktop);
  // "3" is no option's text here, so it can only be the third position, options[2].
  EXPECT_TRUE(driver.setOptionValue(list.holder(), "3", "new"));
  EXPECT_EQ(list.options[2]->value("value"), host::Variant("new"));
  EXPECT_EQ(list.options[0]->writeCount("value") + list.options[1]->writeCount("value"), 0);
  // A position before the first fails outright; it does not fall back to the first option as an
  // unknown text does.
  EXPECT_FALSE(driver.setOptionValue(list.holder(), "0", "x"));
  EXPECT_EQ(driver.getOptionText(list.holder(), "b"), "b");
  EXPECT_EQ(driver.getOptionText(list.holder(), "B"), "a");  // exact bytes, else the first option
}

TEST(OptionSelector, FindOptionByTextGivesZeroForTheFirstAndForNone) {
  FakeSelect list({"x", "y", "y"});
  ToolkitDesktop desktop;
  PageDriver driver(desktop);
  // The result counts from zero, unlike a selector. With "y" at 1 and 2, the answer 1 shows that
  // the first match wins.
  EXPECT_EQ(driver.findOptionByText(list.holder(), "y"), 1);
  EXPECT_EQ(driver.findOptionByText(list.holder(), "x"), 0);
  // Zero for "z" is the same answer as for "x" above, so a caller cannot tell a missing text from
  // the first option by this result.
  EXPECT_EQ(driver.findOptionByText(list.holder(), "z"), 0);
  EXPECT_EQ(driver.findOptionByText(host::ObjectHolder(), "x"), 0);
  EXPECT_EQ(driver.getOptionCount(list.holder()), 3);
}

TEST(SelectList, SelectedIndexPassesAnyIntegerOn) {
  FakeSelect list({"a"});
  ToolkitDesktop desktop;
  PageDriver driver(desktop);
  // The list has one option, yet -1 is written as given: the driver does not check the index
  // against the length.
  EXPECT_TRUE(driver.setSelectedIndex(list.holder(), -1));
  EXPECT_EQ(list.select->value("selectedIndex"), host::Variant(int32_t{-1}));
  list.select->set("selectedIndex", 2.9);
  // A fractional index is cut, not rounded: 2.9 gives 2.
  EXPECT_EQ(driver.getSelectedIndex(list.holder()), 2);
  EXPECT_FALSE(driver.setSelectedIndex(host::ObjectHolder(), 1));
}

TEST(CheckState, WritesOneOrZeroAndReadsWhatTheElementHolds) {
  ToolkitDesktop desktop;
  FakeDocument page;
  // "checked" starts as a boolean, so the numbers found after the writes below must have come from
  // the driver.
  auto box = page.add("input", {{"id", "agree"}, {"checked", false}});
  auto other = page.add("input", {{"id", "other"}});
  page.add("div", {{"id", "notinput"}});
  PageDriver driver(desktop);
  driver.bindToWindow(desktop.addRenderingWindow(page.holder()));

  EXPECT_TRUE(driver.setInputChecked("id=agree", true));
  EXPECT_EQ(box->value("checked"), host::Variant(1.0));
  EXPECT_TRUE(driver.getChecked("id=agree"));
  EXPECT_TRUE(driver.setCheckedState("id=agree", false));
  EXPECT_EQ(box->value("checked"), host::Variant(0.0));
  EXPECT_FALSE(driver.getCheckedState("id=agree"));

  // Only "input" elements are looked at.
  EXPECT_FALSE(driver.setChecked("id=notinput", true));
  // The div does match the query by its id; it is the tag that rules it out, for reading as for
  // writing.
  EXPECT_FALSE(driver.getInputChecked("id=notinput"));
  // The match index picks among the inputs.
  EXPECT_TRUE(driver.setInputChecked("?id=", true, 1));
  // The index counts from zero: the first input is match 0 and this one match 1.
  EXPECT_EQ(other->value("checked"), host::Variant(1.0));
}

}  // namespace
}  // namespace page

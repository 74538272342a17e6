// Late-bound automation over remote objects of a real page.
#include <cmath>

#include <gtest/gtest.h>

#include "host/automation.h"
#include "base/codepage.h"
#include "tests/support/browser_fixture.h"

namespace {

using host::ObjectHolder;
using host::Variant;
using test_support::BrowserFixture;

// GoogleTest builds a new fixture object for each test and runs SetUp before its body, so every
// test opens the page again and gets its own holders. A failed ASSERT in SetUp skips the body, so
// the tests can use the control and the document without checking them.
class Automation : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = fx().openPage("/automation.html", fx().pageFile(HOST_CHROMIUM_TEST_PAGES "/automation.html"));
    ASSERT_TRUE(control_);
    control_->browserDocument(document_);
    ASSERT_FALSE(document_.isEmpty());
    window_ = document_.readObject("parentWindow");
    data_ = window_.readObject("data");
    ASSERT_FALSE(data_.isEmpty());
  }

  // One instance serves all the tests, so a page that a test adds to its server is added to a
  // shared object.
  static BrowserFixture& fx() { return BrowserFixture::instance(); }
  ObjectHolder element(const char* id) { return document_.invokeObject("getElementById", {id}); }

  std::unique_ptr<host::chromium::ChromiumBrowserControl> control_;
  // These belong to the page opened in SetUp and turn empty once it navigates away. They are
  // declared after control_, so they are destroyed before it.
  ObjectHolder document_, window_, data_;
};

TEST_F(Automation, ValuesReadAsOleAutomationConvertsThem) {
  // True is -1 in OLE Automation, not 1, and the number texts follow JavaScript, which changes to
  // exponent form at 1e+21.
  struct Case {
    const char* member;
    std::string text;
  } cases[] = {
      {"yes", "-1"},     {"no", "0"},      {"two", "2"},         {"half", "0.5"},
      {"big", "1e+21"},  {"negative", "-3"}, {"numberText", " 42 "}, {"nothing", ""},
      {"undef", ""},     {"nan", "NaN"},   {"inf", "Infinity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(data_.readText(c.member), c.text) << c.member;
    // A failed readText also gives "", so only the error text shows that the empty results for
    // "nothing" and "undef" are successes.
    EXPECT_EQ(host::lastErrorText(), "") << c.member;
  }
  // The spaces around the digits in " 42 " do not stop the conversion to a number.
  EXPECT_EQ(data_.readNumber("numberText"), 42);
  EXPECT_EQ(data_.readNumber("yes"), -1);
  EXPECT_EQ(data_.readNumber("half"), 0.5);
  EXPECT_EQ(data_.readVariant("boolText").toBool(), std::optional<bool>(true));
  EXPECT_EQ(data_.readVariant("zeroText").toBool(), std::optional<bool>(false));
  // A whole number from the page still arrives as a double, not as an int32.
  EXPECT_EQ(data_.readVariant("two").type(), Variant::Type::kDouble);
  EXPECT_TRUE(data_.readVariant("nothing").isEmpty());
  // A text that is no number: 0 and a failure that is not "empty".
  EXPECT_EQ(data_.readNumber("chinese"), 0);
  EXPECT_NE(host::lastErrorText(), "");
  EXPECT_NE(host::lastErrorText(), base::ansi("对象为空"));
}

TEST_F(Automation, TextsArriveInTheCodePageAndCharactersOutsideGbkSurvive) {
  EXPECT_EQ(data_.readText("chinese"), base::ansi("中文名字"));
  // The emoji has no GBK code, so a plain GBK conversion would lose it. Converting the result back
  // to UTF-8 shows that its bytes still name the same character.
  std::string emoji = data_.readText("emoji");
  EXPECT_EQ(base::ansiToUtf8(emoji), "😀");
  // And back into the page unchanged.
  ASSERT_TRUE(data_.writeProperty("copy", Variant(emoji + base::ansi("中"))));
  // The page itself makes the comparison. Reading the copy back here would not notice two
  // conversions whose mistakes cancel out.
  EXPECT_EQ(window_.invokeVariant("eval", {base::ansi("data.copy === '😀中'")}).toBool(), std::optional<bool>(true));
}

TEST_F(Automation, AnObjectReadsAsItsDefaultValue) {
  // The location is an object; asked for as text, it gives its address. The Variant below makes
  // the same conversion from a holder it carries.
  EXPECT_EQ(document_.readText("location"), fx().url("/automation.html"));
  EXPECT_EQ(element("link").readText("href"), fx().url("/target.html"));
  EXPECT_EQ(Variant(element("link")).toText(), std::optional<std::string>(fx().url("/target.html")));
}

TEST_F(Automation, NamesMatchWithoutRegardToCaseExactFirst) {
  EXPECT_EQ(data_.readText("TWO"), "2");
  // The page answers differently for "Mixed" and "mixed", so a search that ignored case from the
  // start could return the wrong one. "TWO" above has no exact match and falls back to "two".
  EXPECT_EQ(data_.readText("Mixed"), "exact");
  EXPECT_EQ(data_.readText("mixed"), "lower");
  ObjectHolder table = element("table");
  EXPECT_EQ(table.readObject("Rows").readNumber("LENGTH"), 2);  // `rows` on the prototype chain
  EXPECT_EQ(element("para").readText("InnerText"), "hello world");
  EXPECT_EQ(element("para").readText("CLASSNAME"), "c1");
  EXPECT_EQ(document_.readObject("BODY").readText("tagName"), "BODY");
}

TEST_F(Automation, AReadWithArgumentsCallsTheMethodAndACallOfAPropertyReadsIt) {
  ObjectHolder rows = element("table").readObject("rows");
  // Indexes count from zero, so 1 is the second row. The table has two rows of two cells numbered
  // 1 to 4, which makes the first cell of that row "3".
  ObjectHolder second = rows.readObject("item", Variant(1.0));
  EXPECT_EQ(second.readObject("cells").readObject("item", Variant(0.0)).readText("innerText"), "3");
  EXPECT_EQ(document_.readObject("getElementById", Variant("para")).readText("id"), "para");
  // Calls that find no function read the member.
  EXPECT_EQ(data_.invokeVariant("two").toNumber(), std::optional<double>(2));
  EXPECT_EQ(document_.invokeObject("body").readText("tagName"), "BODY");
  // Calls with arguments, and a read of a function without them gives it.
  EXPECT_EQ(data_.invokeVariant("sum", {Variant(int32_t(2)), Variant(3.5)}).toText(), std::optional<std::string>("5.5"));
  // The same function gave 5.5 for 2 and 3.5 and gives "ab" for two texts, so the arguments must
  // reach the page with their types.
  EXPECT_EQ(data_.invokeVariant("sum", {"a", "b"}).toText(), std::optional<std::string>("ab"));
  // Without arguments the read gives the function object itself; only the invoke below runs it and
  // gets 7.
  EXPECT_FALSE(data_.readObject("seven").isEmpty());
  EXPECT_EQ(data_.invokeVariant("seven").toNumber(), std::optional<double>(7));
  // A collection read with a name finds the named item.
  EXPECT_EQ(document_.readObject("links").readObject("item", Variant("linkname")).readText("id"), "link");
}

TEST_F(Automation, WritesTakeTheTypeOfTheMember) {
  ObjectHolder box = element("box");
  ObjectHolder button = element("button");
  // The rows run in order on the same live members, so each row starts from what the one before it
  // left. The values for "checked" alternate, so a write that did nothing would show from the
  // second row on. The text "0" matters because JavaScript counts any non-empty string as true:
  // without conversion to the member's type it would tick the box.
  struct Case {
    ObjectHolder* target;
    const char* member;
    Variant value;
    const char* readBack;
  } cases[] = {
      {&box, "checked", Variant(int32_t(1)), "-1"},   {&box, "checked", Variant("0"), "0"},
      {&box, "CHECKED", Variant("True"), "-1"},       {&box, "checked", Variant(0.0), "0"},
      {&button, "disabled", Variant("0"), "0"},       {&button, "disabled", Variant("-1"), "-1"},
      {&data_, "two", Variant("7"), "7"},             {&data_, "half", Variant(true), "-1"},
      {&data_, "chinese", Variant(int32_t(12)), "12"}, {&data_, "chinese", Variant(false), "0"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.target->writeProperty(c.member, c.value)) << c.member;
    EXPECT_EQ(host::lastErrorText(), "");
    EXPECT_EQ(c.target->readText(c.member), c.readBack) << c.member;
  }
  // The table wrote the text "7", yet the member is still a number.
  EXPECT_EQ(data_.readVariant("two").type(), Variant::Type::kDouble);
  // A text that is no number does not go into a number.
  EXPECT_FALSE(data_.writeProperty("two", Variant("seven")));
  // The refused write leaves the 7 from the table in place.
  EXPECT_EQ(data_.readText("two"), "7");
  // A value written to a text field reads back as text; a new member is made.
  ObjectHolder field = element("field");
  EXPECT_TRUE(field.writeProperty("value", Variant(2.5)));
  EXPECT_EQ(field.readText("value"), "2.5");
  EXPECT_TRUE(data_.writeProperty("brandNew", Variant(base::ansi("新"))));
  EXPECT_EQ(data_.readText("brandNew"), base::ansi("新"));
  // An object goes in as itself.
  EXPECT_TRUE(data_.writeProperty("kept", Variant(box)));
  EXPECT_EQ(data_.readObject("kept").readText("id"), "box");
}

TEST_F(Automation, FailuresGiveTheirValuesAndTheOutcomeIsKeptPerThread) {
  EXPECT_EQ(data_.readText("noSuchMember"), "");
  // Taken at once, because each later operation replaces the outcome.
  std::string failure = host::lastErrorText();
  EXPECT_NE(failure, "");
  EXPECT_NE(failure, base::ansi("对象为空"));
  EXPECT_EQ(data_.readNumber("noSuchMember"), 0);
  EXPECT_TRUE(data_.readObject("noSuchMember").isEmpty());
  EXPECT_TRUE(data_.readVariant("noSuchMember").isEmpty());
  EXPECT_FALSE(data_.invokeBool("noSuchMember", Variant("x")));
  EXPECT_TRUE(data_.invokeVariant("thrower").isEmpty());
  EXPECT_NE(host::lastErrorText(), "");
  // The result of this call is not looked at, so the error text is the only sign that it failed.
  data_.invoke("noSuchMember", {"a", int32_t(1), "c"});
  EXPECT_NE(host::lastErrorText(), "");
  EXPECT_EQ(data_.readText("two"), "2");
  EXPECT_EQ(host::lastErrorText(), "");  // a success clears it

  // Starts out filled, so that the check after the failed query can tell an untouched target from
  // a cleared one.
  ObjectHolder target = data_;
  EXPECT_FALSE(document_.queryInterface(target, "{00000000-1111-2222-3333-444444444444}"));
  EXPECT_TRUE(target.sameObject(data_));  // unchanged
  ObjectHolder asDocument;
  EXPECT_TRUE(document_.queryInterface(asDocument, "{626FC520-A41E-11CF-A731-00A0C9082637}"));
  EXPECT_EQ(asDocument.readText("title"), "Automation");

  // An empty holder: every operation fails with "对象为空".
  ObjectHolder empty;
  EXPECT_EQ(empty.readText("title"), "");
  EXPECT_EQ(host::lastErrorText(), base::ansi("对象为空"));
  // This success clears the error left by the read above; otherwise the check after the write
  // could pass on the old text.
  data_.readText("two");
  EXPECT_FALSE(empty.writeProperty("x", Variant(1.0)));
  EXPECT_EQ(host::lastErrorText(), base::ansi("对象为空"));
  // Wrong kinds of argument fail without harm.
  ObjectHolder otherPage;
  EXPECT_TRUE(document_.invokeObject("getElementById", {Variant(otherPage)}).isEmpty());
  EXPECT_TRUE(data_.readObject("noSuchMember", Variant(document_)).isEmpty());
  EXPECT_NE(host::lastErrorText(), "");
}

TEST_F(Automation, HoldersOfAPageThatNavigatedAwayCountAsEmpty) {
  ObjectHolder para = element("para");
  // Shows that the holder works before the navigation; without this, its being empty afterwards
  // would prove nothing.
  ASSERT_EQ(para.readText("id"), "para");
  fx().server().addPage("/target.html", "<title>Target</title>");
  ASSERT_TRUE(fx().navigateAndWait(*control_, fx().url("/target.html")));
  // Nothing touched these holders: they count as empty because their page is gone, and then fail
  // just like a holder that was never filled. The document of the new page has to be fetched into
  // a holder again.
  EXPECT_TRUE(para.isEmpty());
  EXPECT_TRUE(document_.isEmpty());
  EXPECT_EQ(para.readText("id"), "");
  EXPECT_EQ(host::lastErrorText(), base::ansi("对象为空"));
  EXPECT_EQ(document_.readText("title"), "");
  EXPECT_EQ(host::lastErrorText(), base::ansi("对象为空"));
  ObjectHolder fresh;
  control_->browserDocument(fresh);
  EXPECT_EQ(fresh.readText("title"), "Target");
}

TEST_F(Automation, CompatibilityMembersOfTheDocumentAndWindow) {
  ObjectHolder all = document_.readObject("all");
  double count = all.readNumber("length");
  EXPECT_GT(count, 10);
  // A number picks by position in document order, so 0 is the root element, while a text picks by
  // name, as "box" does on the next line.
  EXPECT_EQ(all.readObject("item", Variant(0.0)).readText("tagName"), "HTML");
  EXPECT_EQ(all.readObject("item", Variant("box")).readText("type"), "checkbox");
  EXPECT_EQ(all.invokeObject("namedItem", {"linkname"}).readText("id"), "link");
  ObjectHolder cells = all.readObject("tags", Variant("td"));
  EXPECT_EQ(cells.readNumber("length"), 4);
  EXPECT_EQ(cells.readObject("item", Variant(3.0)).readText("innerText"), "4");
  EXPECT_EQ(all.invokeObject("tags", {"TABLE"}).readNumber("length"), 1);
  // Read from an element, "all" covers what is inside that element: here the two rows of the
  // table.
  EXPECT_EQ(element("table").readObject("all").readObject("tags", Variant("tr")).readNumber("length"), 2);

  EXPECT_EQ(document_.readObject("frames").readNumber("length"), 0);
  EXPECT_EQ(document_.readObject("ParentWindow").readObject("document").readText("title"), "Automation");
  // "frames" also answers as the window does, so "document" can be read from it although its
  // length is 0.
  EXPECT_EQ(document_.readObject("frames").readObject("document").readText("title"), "Automation");

  // execScript: JavaScript by default and by name, as global script.
  window_.invoke("execScript", {"var fromScript = 40; let lexical = 2;"});
  EXPECT_EQ(host::lastErrorText(), "");
  // 40 + 2 = 42 comes out only if both declarations outlive the first script. A `let` does not
  // become a property of the window, so the two scripts must share the global scope.
  window_.invoke("execScript", {"window.total = fromScript + lexical;", "JScript"});
  EXPECT_EQ(window_.readNumber("total"), 42);
  window_.invoke("execScript", {"window.total = 1", "VBScript"});
  EXPECT_NE(host::lastErrorText(), "");
  // Still 42 and not 1, so the script in the refused language did not run.
  EXPECT_EQ(window_.readNumber("total"), 42);
  window_.invoke("execScript", {"throw new Error('x')"});
  EXPECT_NE(host::lastErrorText(), "");

  // FireEvent: the event named without "on", bubbling; true.
  EXPECT_TRUE(element("area").invokeBool("FireEvent", Variant("onclick")));
  EXPECT_EQ(window_.readText("areaEvent"), "click:true");
  element("button").invoke("click");
  EXPECT_EQ(window_.readNumber("clicks"), 0);  // disabled buttons ignore clicks
  // The page counts clicks, and the one on the disabled button left the count at 0. After
  // enabling, a single click must make it exactly 1.
  element("button").writeProperty("disabled", Variant(false));
  element("button").invoke("click");
  EXPECT_EQ(window_.readNumber("clicks"), 1);

  // createStyleSheet and addRule.
  ObjectHolder sheet = document_.invokeObject("createStyleSheet");
  ASSERT_FALSE(sheet.isEmpty());
  sheet.invoke("addRule", {"#para", "color: rgb(1, 2, 3)"});
  EXPECT_EQ(host::lastErrorText(), "");
  // The computed style shows that the rule takes effect on the element, not just that the sheet
  // accepted it.
  ObjectHolder style = window_.invokeObject("getComputedStyle", {Variant(element("para"))});
  EXPECT_EQ(style.readText("color"), "rgb(1, 2, 3)");
}

TEST_F(Automation, WindowNavigateStartsANavigation) {
  fx().server().addPage("/navigated.html", "<title>Navigated</title>");
  window_.invoke("navigate", {fx().url("/navigated.html")});
  EXPECT_EQ(host::lastErrorText(), "");
  // The invoke does not wait for the new page, so the test polls. It fetches the document anew
  // each time, because a holder from the old page would turn empty.
  ASSERT_TRUE(fx().waitUntil([&] {
    ObjectHolder document;
    control_->browserDocument(document);
    return control_->browserReadyState() == 4 && document.readText("title") == "Navigated";
  }));
}

TEST_F(Automation, BatchFormsGiveWhatTheLoopsGive) {
  ObjectHolder links = document_.readObject("all").readObject("tags", Variant("td"));
  std::vector<ObjectHolder> items = links.get()->items(4);
  ASSERT_EQ(items.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(items[i].readText("innerText"), std::to_string(i + 1));
  // Out of order, with an empty holder and an element from outside the collection: each result
  // must stand at the place of its holder, and the empty one must fail alone.
  std::vector<ObjectHolder> mixed = {items[2], ObjectHolder(), items[0], element("link")};
  auto texts = items[0].get()->readEach(mixed, "innerText");
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].value.toText(), std::optional<std::string>("3"));
  EXPECT_EQ(texts[1].error, host::AutomationError::kEmptyObject);
  EXPECT_EQ(texts[2].value.toText(), std::optional<std::string>("1"));
  EXPECT_EQ(texts[3].value.toText(), std::optional<std::string>("link"));
  // Past the end: empty holders, as item() gives null there.
  auto beyond = links.get()->items(6);
  // Six are asked of four cells, so index 3 is the last real one and index 4 the first past the
  // end.
  EXPECT_FALSE(beyond[3].isEmpty());
  EXPECT_TRUE(beyond[4].isEmpty());
}

}  // namespace

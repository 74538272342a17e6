// The batch forms of remote objects (readEach, readEachTested, items,
// readPlan) against the single reads they stand for, on a real page.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/automation.h"
#include "host/chromium/bridge_compact.h"
#include "host/chromium/remote_object.h"
#include "base/codepage.h"
#include "tests/support/browser_fixture.h"

namespace {

using host::AutomationError;
using host::ObjectHolder;
using host::PlannedRead;
using host::Result;
using host::Variant;
using test_support::BrowserFixture;

// pages/batches.html: every kind of value a read can give, one per entry of
// window.cases (each entry's "v"), and texts for the text test (window.texts,
// each entry's "t").
class BatchForms : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = fx().openPage("/batches.html", fx().pageFile(HOST_CHROMIUM_TEST_PAGES "/batches.html"));
    ASSERT_TRUE(control_);
    control_->browserDocument(document_);
    ASSERT_FALSE(document_.isEmpty());
    window_ = document_.readObject("parentWindow");
  }

  static BrowserFixture& fx() { return BrowserFixture::instance(); }

  // The entries of the array window[name] as holders.
  std::vector<ObjectHolder> entries(const char* name) {
    ObjectHolder array = window_.readObject(name);
    int count = static_cast<int>(array.readNumber("length"));
    std::vector<ObjectHolder> result;
    for (int i = 0; i < count; ++i) result.push_back(array.readObject(std::to_string(i)));
    return result;
  }

  std::unique_ptr<host::chromium::ChromiumBrowserControl> control_;
  ObjectHolder document_, window_;
};

// Same error, same type, same value; objects by their default text.
void expectSame(const Result<Variant>& batch, const Result<Variant>& single, size_t index) {
  SCOPED_TRACE("entry " + std::to_string(index));
  EXPECT_EQ(batch.error, single.error);
  ASSERT_EQ(batch.value.type(), single.value.type());
  if (single.value.type() == Variant::Type::kDouble && std::isnan(single.value.doubleValue())) {
    EXPECT_TRUE(std::isnan(batch.value.doubleValue()));
  } else if (single.value.type() == Variant::Type::kObject) {
    EXPECT_EQ(batch.value.objectValue().get()->defaultText().value,
              single.value.objectValue().get()->defaultText().value);
  } else {
    EXPECT_TRUE(batch.value == single.value);
  }
}

TEST_F(BatchForms, ReadEachGivesWhatEachReadGives) {
  std::vector<ObjectHolder> cases = entries("cases");
  ASSERT_EQ(cases.size(), 27u);
  // Empty holders among them keep their places.
  cases.insert(cases.begin() + 3, ObjectHolder());
  cases.push_back(ObjectHolder());
  std::vector<Result<Variant>> batch = cases[0].get()->readEach(cases, "v");
  ASSERT_EQ(batch.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].isEmpty()) {
      EXPECT_EQ(batch[i].error, AutomationError::kEmptyObject);
      continue;
    }
    expectSame(batch[i], cases[i].get()->read("v", {}), i);
  }
  EXPECT_EQ(batch[14].value.textValue(), base::ansi("中文"));
  EXPECT_EQ(base::ansiToUtf8(batch[15].value.textValue()), "😀x");
  EXPECT_EQ(batch[25].value.textValue(), "s3:x;n1;");  // a text that looks like the encoding
  EXPECT_EQ(batch[26].error, AutomationError::kNoSuchMember);
  EXPECT_EQ(batch[27].error, AutomationError::kScriptException);
}

TEST_F(BatchForms, ItemsGiveTheElementsInOrderAndNothingPastTheEnd) {
  ObjectHolder cells = document_.readObject("all").readObject("tags", Variant("td"));
  std::vector<ObjectHolder> items = cells.get()->items(6);
  ASSERT_EQ(items.size(), 6u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(items[i].readText("innerText"), std::to_string(i + 1));
  EXPECT_TRUE(items[4].isEmpty());
  EXPECT_TRUE(items[5].isEmpty());
  // Each item is an object of its own in the page.
  ASSERT_TRUE(items[0].writeProperty("mark", Variant("first")));
  EXPECT_EQ(items[1].readText("mark"), "");
  EXPECT_EQ(cells.readObject("item", Variant(0.0)).readText("mark"), "first");
}

struct TextCase {
  const char* text;   // UTF-8
  const char* value;  // UTF-8, ASCII letters lowered
  bool containment;
  bool matches;
  bool leftInPage;  // a failing text comes back as ""
};

TEST_F(BatchForms, ReadEachTestedLeavesFailingTextsInThePageOnlyWhereTheComparisonIsExact) {
  const TextCase cases[] = {
      {"第1页", "下一页", true, false, true},
      {"下一页 >", "下一页", true, true, false},
      {"😀下一页", "下一页", true, true, false},
      {"NEXT Page", "next", true, true, false},
      {"Nex", "next", true, false, true},
      {"xPAGE下y", "page下", true, true, false},
      {"ＡＢＣ", "ａｂｃ", true, false, true},  // full-width letters keep their case
      {"Exact", "exact", false, true, false},
      {"exact!", "exact", false, false, true},
      {"", "a", true, false, false},
      {"x😀", "😀", true, true, false},  // a four-byte character in the value: compared here
      {"y", "😀", true, false, false},
      {"", "", true, false, false},  // an empty value: nothing is left in the page
      {"a", "", true, true, false},
      {"", "", false, true, false},
      {"a", "", false, false, false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.value);
    window_.invoke("eval", {"texts = [{t: ''}, {t: 12}]"});
    std::vector<ObjectHolder> texts = entries("texts");
    ASSERT_EQ(texts.size(), 2u);
    ASSERT_TRUE(texts[0].writeProperty("t", Variant(base::utf8ToAnsi(c.text))));
    host::TextTest test{base::utf8ToAnsi(c.value), c.containment};
    std::vector<Result<Variant>> batch = texts[0].get()->readEachTested(texts, "t", test);
    ASSERT_EQ(batch.size(), 2u);
    ASSERT_TRUE(batch[0].ok());
    std::string expected = !c.matches && c.leftInPage ? "" : base::utf8ToAnsi(c.text);
    EXPECT_EQ(batch[0].value.textValue(), expected);
    // Values other than texts come back as they are.
    EXPECT_TRUE(batch[1].value == Variant(12.0));
  }
}

TEST(TextTestInPage, OnlyValuesOfOneAndTwoByteCharactersThatConvertBothWays) {
  struct Case {
    std::string value;
    bool inPage;
  } cases[] = {
      {"", false},
      {"abc", true},
      {base::ansi("下一页"), true},
      {base::ansi("a下"), true},
      {"\xB0", false},                    // a lone lead byte
      {"a\xB0", false},
      {base::utf8ToAnsi("😀"), false},   // four bytes
      {"\x81\x30", false},                // the start of a four-byte character
      {"\xFF\xFF", false},                // does not convert
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::optional<std::string> inPage = host::chromium::textTestInPage(c.value);
    EXPECT_EQ(inPage.has_value(), c.inPage);
    if (inPage) {
      EXPECT_EQ(*inPage, base::ansiToUtf8(c.value));
    }
  }
}

TEST(HandleListText, RunsOfConsecutiveHandlesBecomeRanges) {
  struct Case {
    std::vector<int64_t> handles;
    const char* text;
  } cases[] = {
      {{}, ""}, {{5}, "5"}, {{5, 6, 7}, "5-7"}, {{5, 7, 8, 10}, "5,7-8,10"}, {{9, 8}, "9,8"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::chromium::handleListText(c.handles), c.text);
}

TEST_F(BatchForms, APlanGivesWhatItsReadsGiveOneByOne) {
  // "all", its "tags" for td, that collection's length and items, "frames"
  // and its length: what a document walk reads.
  std::vector<PlannedRead> plan = {
      {-1, "all", {}, -1}, {0, "tags", {Variant("td")}, -1}, {1, "length", {}, -1},
      {1, "", {}, 2},      {-1, "frames", {}, -1},            {4, "length", {}, -1},
  };
  std::vector<host::PlannedAnswer> answers = document_.get()->readPlan(plan);
  ASSERT_EQ(answers.size(), plan.size());
  for (const host::PlannedAnswer& answer : answers) EXPECT_TRUE(answer.made);
  EXPECT_EQ(answers[1].value.value.type(), Variant::Type::kObject);
  EXPECT_TRUE(answers[2].value.value == Variant(4.0));
  ASSERT_EQ(answers[3].items.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(answers[3].items[i].readText("innerText"), std::to_string(i + 1));
  EXPECT_TRUE(answers[5].value.value == Variant(0.0));
  // The collection read through the plan is a live object of the page.
  EXPECT_EQ(answers[1].value.value.objectValue().readNumber("length"), 4);
}

TEST_F(BatchForms, APlannedReadOfEachItemGivesWhatReadEachTestedGives) {
  std::vector<PlannedRead> plan = {
      {-1, "all", {}, -1}, {0, "tags", {Variant("td")}, -1}, {1, "length", {}, -1}, {1, "", {}, 2},
      PlannedRead::eachItem(3, "innerText", 3, {"3", false}),
      PlannedRead::eachItem(3, "innerText", 9, {"", true}),  // more than there are
      PlannedRead::eachItem(2, "innerText", 3, {"", true}),  // of a read that gave no items
  };
  std::vector<host::PlannedAnswer> answers = document_.get()->readPlan(plan);
  ASSERT_EQ(answers.size(), plan.size());
  ASSERT_TRUE(answers[4].made);
  ASSERT_EQ(answers[3].items.size(), 4u);
  std::vector<ObjectHolder> first3(answers[3].items.begin(), answers[3].items.begin() + 3);
  std::vector<Result<Variant>> single = first3[0].get()->readEachTested(first3, "innerText", {"3", false});
  ASSERT_EQ(answers[4].each.size(), 3u);
  for (size_t i = 0; i < 3; ++i) expectSame(answers[4].each[i], single[i], i);
  EXPECT_EQ(answers[4].each[2].value.textValue(), "3");
  EXPECT_EQ(answers[4].each[0].value.textValue(), "");  // failed the test in the page
  ASSERT_TRUE(answers[5].made);
  ASSERT_EQ(answers[5].each.size(), 4u);
  EXPECT_EQ(answers[5].each[3].value.textValue(), "4");
  EXPECT_FALSE(answers[6].made);
}

TEST_F(BatchForms, APlanMakesNoReadWhoseSourceIsNoObject) {
  std::vector<PlannedRead> plan = {
      {-1, "title", {}, -1},          // a text
      {0, "length", {}, -1},          // of a text: not made
      {-1, "noSuchMember", {}, -1},   // fails
      {2, "length", {}, -1},          // of a failure: not made
      {-1, "body", {}, -1},           // an object
      {4, "", {}, 0},                 // items counted by a text: not made
      {4, "", {}, 7},                 // counted by a later read: not made
      {4, "tagName", {}, -1},         // made
  };
  std::vector<host::PlannedAnswer> answers = document_.get()->readPlan(plan);
  ASSERT_EQ(answers.size(), plan.size());
  bool made[] = {true, false, true, false, true, false, false, true};
  for (size_t k = 0; k < plan.size(); ++k) EXPECT_EQ(answers[k].made, made[k]) << "read " << k;
  EXPECT_EQ(answers[0].value.value.textValue(), "Batches");
  EXPECT_EQ(answers[2].value.error, AutomationError::kNoSuchMember);
  EXPECT_EQ(answers[7].value.value.textValue(), "BODY");
}

TEST_F(BatchForms, APlanPassesObjectArgumentsAndCarriesOutHostRequests) {
  ObjectHolder body = document_.readObject("body");
  std::vector<PlannedRead> plan = {
      {-1, "contains", {Variant(body)}, -1},
      {-1, "parentWindow", {}, -1},
      {1, "execScript", {Variant("var fromPlan = 7;")}, -1},  // the host runs it as a global script
  };
  std::vector<host::PlannedAnswer> answers = document_.get()->readPlan(plan);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers[0].value.value == Variant(true));
  EXPECT_TRUE(answers[2].made);
  EXPECT_TRUE(answers[2].value.ok());
  EXPECT_EQ(window_.readNumber("fromPlan"), 7);
}

}  // namespace

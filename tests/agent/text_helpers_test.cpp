#include "agent/text_helpers.h"

#include <gtest/gtest.h>

#include "base/codepage.h"

namespace agent {
namespace {

// "\x81\x41" is one two-byte character whose second byte reads as 'A'.
const std::string kLeadA = "\x81\x41";

TEST(TextHelpers, FindText) {
  struct Case {
    std::string text, needle;
    int start, expected;
  } cases[] = {
      {"abcabc", "c", 4, 6},  {"abcabc", "c", 7, -1}, {"abcabc", "c", 0, 3},   {"abcabc", "c", -3, 3},
      {"abcabc", "x", 1, -1}, {"ab", "abc", 1, -1},   {"", "a", 1, -1},       {"abc", "", 2, 2},
      {kLeadA + "A", "A", 1, 3},                    // not on the second byte of the character
      {"x" + kLeadA + "A", "A", 2, 4},              // stepping starts at the start position
      {base::ansi("请登录退出"), base::ansi("退出"), 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.needle + " / " + std::to_string(c.start));
    EXPECT_EQ(findText(c.text, c.needle, c.start), c.expected);
  }
  EXPECT_EQ(findText("abcabc", "b"), 2);  // start left out
}

TEST(TextHelpers, MidLeftLengthAndNumber) {
  EXPECT_EQ(midText("abcdef", 2, 3), "bcd");
  EXPECT_EQ(midText("abcdef", 5, 10), "ef");
  EXPECT_EQ(midText("abcdef", 0, 3), "");
  EXPECT_EQ(midText("abcdef", 7, 1), "");
  EXPECT_EQ(midText("abcdef", 1, 0), "");
  EXPECT_EQ(leftText("abc", 2), "ab");
  EXPECT_EQ(leftText("abc", 5), "abc");
  EXPECT_EQ(leftText("abc", 0), "");
  EXPECT_EQ(leftText("abc", -1), "");
  EXPECT_EQ(textLength(base::ansi("下一页")), 6);
  EXPECT_EQ(numberText(0), "0");
  EXPECT_EQ(numberText(4321), "4321");
  EXPECT_EQ(numberText(-7), "-7");
}

TEST(TextHelpers, CompareText) {
  struct Case {
    std::string a, b;
    int expected;
  } cases[] = {
      {"10", "1", 1}, {"", "1", -1}, {"2", "1", 1}, {"1", "1", 0}, {"", "", 0},
      {"02", "1", -1}, {"-1", "1", -1}, {"\x81", "a", 1},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(compareText(c.a, c.b), c.expected);
  }
}

TEST(TextHelpers, SplitText) {
  using Fields = std::vector<std::string>;
  struct Case {
    std::string text, separator;
    Fields expected;
  } cases[] = {
      {"a$$b$", "$", {"a", "", "b"}},
      {"$a", "$", {"", "a"}},
      {"", "$", {}},
      {"$", "$", {""}},
      {"ab", "", {"ab"}},
      {"a<>b<>", "<>", {"a", "b"}},
      {kLeadA + "AxA", "A", {kLeadA, "x"}},  // a separator byte inside a character does not cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitText(c.text, c.separator), c.expected);
  }
}

TEST(TextHelpers, ExtractBetween) {
  EXPECT_EQ(extractBetween("x<b>y", "<", ">"), "b");
  EXPECT_EQ(extractBetween("x<>y", "<", ">"), "");
  EXPECT_EQ(extractBetween(">x<y", "<", ">"), "");  // right marker only before the left one
  EXPECT_EQ(extractBetween("a[1]b[2]", "[", "]"), "1");
  EXPECT_EQ(extractBetween("a[1]b[2]", "[", "]", {.startPosition = 4}), "2");
  EXPECT_EQ(extractBetween("no markers", "[", "]"), "");

  int length = -1, start = -1;
  EXPECT_EQ(extractBetween("a[1234]", "[", "]", {.contentLength = &length, .maxLength = 2, .contentStart = &start}),
            "12");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(extractBetween("a[1234]", "[", "]", {.maxLength = 2, .rejectLonger = true}), "");
  EXPECT_EQ(extractBetween("a[12]", "[", "]", {.maxLength = 2, .rejectLonger = true}), "12");
  EXPECT_EQ(extractBetween("a[12]", "[", "]", {.rejectLonger = true}), "");  // maxLength 0 when left out

  // Out-values keep what was written before an early return.
  length = -1, start = -1;
  EXPECT_EQ(extractBetween("a[12", "[", "]", {.contentLength = &length, .contentStart = &start}), "");
  EXPECT_EQ(start, 3);
  EXPECT_EQ(length, -1);

  // The markers the agent uses.
  EXPECT_EQ(extractBetween(base::ansi("<img alt=\"小明的头像\">"), "alt=\"", base::ansi("的头像")), base::ansi("小明"));
  EXPECT_EQ(extractBetween(base::ansi("<img alt=\"小明的头像\">"), "alt=", base::ansi("的头像")),
            "\"" + base::ansi("小明"));
  EXPECT_EQ(extractBetween("<span class=\"current\">12</span>", "current\">", "<"), "12");
}

}  // namespace
}  // namespace agent

#include "base/codepage.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(CodePage, GbkTextsRoundTripByteExact) {
  // 退出 in GBK is CD CB B3 F6; 亲，请登录 includes a full-width comma.
  const std::string gbkLogout = "\xCD\xCB\xB3\xF6";
  EXPECT_EQ(utf8ToAnsi("退出"), gbkLogout);
  EXPECT_EQ(ansiToUtf8(gbkLogout), "退出");
  for (const char* utf8 : {"亲，请登录", "下一页", "举报该宝贝", "对象为空", "abc 123", ""}) {
    EXPECT_EQ(ansiToUtf8(utf8ToAnsi(utf8)), utf8) << utf8;
  }
}

TEST(CodePage, CharacterOutsideGbkSurvivesInsteadOfBecomingQuestionMark) {
  const std::string emoji = "a\xF0\x9F\x98\x80z";  // U+1F600
  std::string ansiText = utf8ToAnsi(emoji);
  EXPECT_EQ(ansiText.find('?'), std::string::npos);
  EXPECT_EQ(ansiText.size(), 6u);  // a, four GB18030 bytes, z
  EXPECT_EQ(ansiToUtf8(ansiText), emoji);
}

TEST(CodePage, InvalidBytesBecomeReplacementCharacters) {
  // Invalid UTF-8: a lone continuation byte and a cut-off sequence.
  EXPECT_EQ(ansiToUtf8(utf8ToAnsi("x\x80y")), "x\xEF\xBF\xBDy");
  EXPECT_EQ(ansiToUtf8(utf8ToAnsi("x\xE4\xB8")), "x\xEF\xBF\xBD\xEF\xBF\xBD");
  // A lone GB18030 lead byte at the end.
  EXPECT_EQ(ansiToUtf8("ab\xCD"), "ab\xEF\xBF\xBD");
  // 0xFF is never valid in GB18030.
  EXPECT_EQ(ansiToUtf8("\xFF" "a"), "\xEF\xBF\xBD" "a");
}

TEST(CodePage, ValidUtf8KeepsWellFormedTextAndReplacesEveryBadByte) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"页 a \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "页 a \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},  // up to U+10FFFF
      {"\xFB\xB9\xBF\xAA\x8F!", r + r + r + r + r + "!"},  // an old five-byte form
      {"\xC0\xAF", r + r},                                  // an overlong "/"
      {"\xE0\x80\xAF", r + r + r},                          // another
      {"\xED\xA0\x80", r + r + r},                          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},                  // past U+10FFFF
      {"ab\xE4\xB8", "ab" + r + r},                          // cut at the end
      {"\xC1\xAC\xD2\xC2", r + r + r + r},                  // GBK read as UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(validUtf8(c.in), c.out) << c.in;
}

TEST(CodePage, LongTextConvertsWhole) {
  std::string utf8;
  for (int i = 0; i < 100000; ++i) utf8 += "页";
  std::string ansiText = utf8ToAnsi(utf8);
  EXPECT_EQ(ansiText.size(), 200000u);
  EXPECT_EQ(ansiToUtf8(ansiText), utf8);
}

TEST(CodePage, ScansStepOverTwoByteCharacters) {
  // 0x81 0x41 is one character whose second byte reads as "A".
  const std::pair<std::string, size_t> starts[] = {{"a", 0}, {"\x81" "A", 0}, {"\x81" "A", 1}, {"a\x81", 1}};
  const size_t lengths[] = {1, 2, 1, 1};  // a lone lead byte at the end is one byte long
  for (size_t i = 0; i < std::size(starts); ++i)
    EXPECT_EQ(characterLength(starts[i].first, starts[i].second), lengths[i]) << i;

  constexpr size_t npos = std::string_view::npos;
  struct Case {
    std::string text, needle;
    size_t from, expected;
  } cases[] = {
      {"abcabc", "c", 0, 2},     {"abcabc", "c", 3, 5},  {"abcabc", "c", 6, npos},
      {"\x81" "AB", "AB", 0, npos},                       // not on the second byte of a character
      {"\x81" "AAB", "AB", 0, 2}, {"x\x81" "AB", "AB", 1, npos},
      {"ab\x81", "\x81", 0, 2},                           // a lone lead byte at the end is found as itself
      {"a\x81", "\x81" "A", 0, npos},                     // and holds no second byte
      {"abc", "", 1, 1},         {"abc", "", 3, 3},      {"abc", "", 4, npos},
  };
  for (const Case& c : cases) EXPECT_EQ(findByCharacters(c.text, c.needle, c.from), c.expected) << c.text << " / " << c.needle;
}

}  // namespace
}  // namespace base

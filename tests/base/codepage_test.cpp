#include "base/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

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

// UTF-8 to GB18030 by iconv alone, each byte that does not convert replaced
// by U+FFFD: what the conversion must give.
std::string iconvUtf8ToAnsi(std::string_view utf8) {
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  std::string out;
  char* src = const_cast<char*>(utf8.data());
  size_t left = utf8.size();
  while (left > 0) {
    char buffer[256];
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      out += "\x84\x31\xA4\x37";
      ++src;
      --left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

std::string utf8Of(uint32_t codePoint) {
  std::string out;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | codePoint >> 6);
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | codePoint >> 12);
    out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | codePoint >> 18);
    out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return out;
}

TEST(CodePage, EveryCharacterConvertsAsIconvConvertsIt) {
  std::string all;
  for (uint32_t c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    all += utf8Of(c);
    all += static_cast<char>('a' + c % 26);
  }
  for (uint32_t c : {0x10000u, 0x1F600u, 0x20000u, 0x2A6D6u, 0xE0001u, 0x10FFFFu}) all += utf8Of(c) + "|";
  std::string ansiText;
  appendUtf8AsAnsi(all, ansiText);
  EXPECT_TRUE(ansiText == iconvUtf8ToAnsi(all));
}

TEST(CodePage, TextsThatGrowInTheCodePageConvertWholeAtEveryLength) {
  // "æ" takes two bytes in UTF-8 and four in GB18030, "页" three and two:
  // runs of the first eat the room that the conversion leaves itself, and
  // the ASCII after them must still land inside the text.
  for (const char* wide : {"\xC3\xA6", "\xEA\xB0\x80" "\xC3\xA6", "\xE9\xA1\xB5"}) {
    for (int count = 0; count <= 80; ++count) {
      std::string utf8;
      for (int i = 0; i < count; ++i) utf8 += wide;
      for (int tail = 0; tail <= 40; ++tail) {
        std::string text = utf8 + std::string(static_cast<size_t>(tail), 'x');
        ASSERT_EQ(utf8ToAnsi(text), iconvUtf8ToAnsi(text)) << count << " x " << wide << " then " << tail;
      }
    }
  }
}

TEST(CodePage, InvalidUtf8IsReplacedByteByByteAsIconvDoes) {
  const char* cases[] = {
      "\x80", "a\xBF", "\xC0\x80", "\xC1\xBF", "\xC2", "\xC2" "a", "\xE4\xB8", "\xE4\xB8" "a", "\xE0\x80\x80",
      "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",
      "\xF0\x9F\x98", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFE", "\xFF",
      "12345678\x80" "abcdefgh\xE4\xB8\xAD" "ijklmnop",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::string out = "kept";
    appendUtf8AsAnsi(text, out);
    EXPECT_EQ(out, "kept" + iconvUtf8ToAnsi(text));
    EXPECT_EQ(utf8ToAnsi(text), iconvUtf8ToAnsi(text));
  }
}

}  // namespace
}  // namespace base

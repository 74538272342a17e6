#include "base/ascii.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// 0x81 0x5A is one character whose second byte has the value of "Z".
TEST(Ascii, LettersFoldOnlyWhereTheyStandAsCharacters) {
  EXPECT_EQ(lowerAscii("AbC\x81Z" "Z"), "abc\x81Zz");
  EXPECT_EQ(lowerAscii("X\x81"), "x\x81");  // lone lead byte at the end
  EXPECT_EQ(lowerAscii("[@Z`{]"), "[@z`{]");

  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Handle", "hANDLE", true}, {"true", "TRUE", true}, {"", "", true},
      {"ab", "abc", false},       {"a@", "a`", false},    // the bytes beside the letters do not fold
      {"\x81Z", "\x81Z", true},   {"\x81Z", "\x81z", false},  // two different characters
      {"x\x81", "X\x81", true},   {"\x81", "\x82", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equalsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  EXPECT_TRUE(startsWithIgnoringAsciiCase("HTTPS://x", "https://"));
  EXPECT_FALSE(startsWithIgnoringAsciiCase("http:/", "http://"));
  EXPECT_FALSE(startsWithIgnoringAsciiCase("\x81Zb", "\x81zb"));
}

}  // namespace
}  // namespace base

/*
 * Checks parseDecimal, which gives a value for plain digits inside an inclusive range and nothing
 * otherwise, and the helpers that turn hex digits into values and back.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(NumberText, DecimalsAreDigitsAloneWithinTheirRange) {
  const std::pair<std::string, long> good[] = {
      {"0", 0}, {"7", 7}, {"65535", 65535}, {"007", 7},
  };
  for (const auto& [text, value] : good) EXPECT_EQ(parseDecimal(text, 0, 65535), value) << text;

  const std::string bad[] = {
      "",       "-1",  "+1",    "-0",    " 1",  "1 ",   "\t1", "1x", "x1", "0x10", "1.5", "1e3",
      "65536",  "99999999999999999999999",  // out of range, and too large for a long
      "\xEF\xBC\x91",                       // a full-width digit
      std::string("1\0" "2", 3),
  };
  for (const std::string& text : bad) EXPECT_EQ(parseDecimal(text, 0, 65535), std::nullopt) << text;
  // The lower bound is enforced too; the next line shows that the upper bound itself still counts.
  EXPECT_EQ(parseDecimal("0", 1, 10), std::nullopt);
  EXPECT_EQ(parseDecimal("10", 1, 10), 10);
}

TEST(NumberText, HexDigitsOfEitherCase) {
  const std::string digits = "0123456789abcdefABCDEF";
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(hexDigitValue(digits[i]), values[i]) << digits[i];
  // Takes in the neighbours of the valid ranges: '/' and ':' around the digits, '@' and 'G' around
  // A-F, '`' and 'g' around a-f.
  for (char c : std::string("gG/:@`x \x80"))
    EXPECT_EQ(hexDigitValue(c), -1) << c;
  // 0x1F gives 'F' just as 15 does, so the low four bits alone decide.
  EXPECT_EQ(std::string({hexDigit(0), hexDigit(9), hexDigit(10), hexDigit(15), hexDigit(0x1F)}), "09AFF");
}

}  // namespace
}  // namespace base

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
  EXPECT_EQ(parseDecimal("0", 1, 10), std::nullopt);
  EXPECT_EQ(parseDecimal("10", 1, 10), 10);
}

}  // namespace
}  // namespace base

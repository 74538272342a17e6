/*
 * Checks that dateTimeText leaves out trailing time parts that are zero, and that its result is
 * code page text, which the table test turns back into UTF-8 to compare.
 */
#include "base/date_time.h"

#include <gtest/gtest.h>

#include "base/codepage.h"

namespace base {
namespace {

TEST(DateTimeText, ShowsTheTimeDownToItsLastPartThatIsNotZero) {
  struct Case {
    DateTime time;
    const char* text;  // UTF-8
  };
  const Case cases[] = {
      {{2024, 5, 17, 9, 30, 1}, "2024年5月17日9时30分1秒"},
      {{2024, 5, 17, 0, 0, 7}, "2024年5月17日0时0分7秒"},  // seconds bring hour and minute along
      {{2024, 12, 31, 23, 59, 0}, "2024年12月31日23时59分"},
      {{2024, 1, 2, 0, 5, 0}, "2024年1月2日0时5分"},
      {{2024, 5, 17, 9, 0, 0}, "2024年5月17日9时"},
      {{2024, 5, 17, 0, 0, 0}, "2024年5月17日"},  // midnight: the date alone
      {{2024, 1, 2, 3, 4, 5}, "2024年1月2日3时4分5秒"},  // no leading zeros
  };
  for (const Case& c : cases) EXPECT_EQ(ansiToUtf8(dateTimeText(c.time)), c.text);
}

TEST(DateTimeText, IsCodePageText) {
  // The literal is split because a hex escape takes in all hex digits that follow: "\xEA5" would
  // be read as one number.
  EXPECT_EQ(dateTimeText({2024, 5, 17, 9, 8, 7}), "2024\xC4\xEA" "5\xD4\xC2" "17\xC8\xD5" "9\xCA\xB1" "8\xB7\xD6" "7\xC3\xEB");
}

}  // namespace
}  // namespace base

/*
 * Builds the Chinese text of a date and time, the smallest time unit that is not zero deciding how
 * far the time part goes.
 */
#include "base/date_time.h"

#include "base/codepage.h"

namespace base {

std::string dateTimeText(const DateTime& t) {
  static const std::string kYear = ansi("年"), kMonth = ansi("月"), kDay = ansi("日"), kHour = ansi("时"),
                           kMinute = ansi("分"), kSecond = ansi("秒");
  std::string text = std::to_string(t.year) + kYear + std::to_string(t.month) + kMonth + std::to_string(t.day) + kDay;
  // 8:00:05 keeps its zero minutes, 8:30:00 stops at the minutes and midnight leaves the date
  // alone.
  if (t.second != 0)
    text += std::to_string(t.hour) + kHour + std::to_string(t.minute) + kMinute + std::to_string(t.second) + kSecond;
  else if (t.minute != 0)
    text += std::to_string(t.hour) + kHour + std::to_string(t.minute) + kMinute;
  else if (t.hour != 0)
    text += std::to_string(t.hour) + kHour;
  return text;
}

}  // namespace base

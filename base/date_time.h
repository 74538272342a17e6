// Local date and time values and their text.
#pragma once

#include <string>

namespace base {

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "%d年%d月%d日" then "%d时%d分%d秒" when the seconds are not 0, else
// "%d时%d分" when the minutes are not 0, else "%d时" when the hour is not 0,
// else nothing. ANSI code page text.
std::string dateTimeText(const DateTime& time);

}  // namespace base

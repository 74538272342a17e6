#include "controller/log/log_time.h"

#include <cstdio>
#include <ctime>

namespace controller {

std::string logTime(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  // Milliseconds below the second, also for times before 1970.
  const long long ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
  long long seconds = ms / 1000, part = ms % 1000;
  if (part < 0) {
    part += 1000;
    --seconds;
  }
  const std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&whole, &local);
  const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
  const long away = offset < 0 ? -offset : offset;
  // Room for the widest text of every field (six ints of up to eleven
  // characters, three longs of twenty, nine more bytes), so nothing is ever
  // cut; a real time takes 29.
  char text[6 * 11 + 3 * 20 + 9];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lld%c%02ld:%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, part,
                offset < 0 ? '-' : '+', away / 60, away % 60);
  return text;
}

}  // namespace controller

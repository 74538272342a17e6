// The controller's log as a test compares it: each line without the time it
// starts with ("2027-01-02T14:05:09.123+08:00 "), and a line that lacks one
// marked "[no time] ", so that a comparison catches it.
#pragma once

#include <regex>
#include <string>

namespace test_support {

inline std::string withoutLogTimes(const std::string& log) {
  static const std::regex kTime(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d )");
  std::string result;
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    const std::string line = log.substr(start, end - start);
    std::smatch time;
    if (std::regex_search(line, time, kTime)) result += line.substr(time.length());
    else result += "[no time] " + line;
    start = end;
  }
  return result;
}

}  // namespace test_support

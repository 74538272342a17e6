// The time at the start of every log line of the controller.
#pragma once

#include <chrono>
#include <string>

namespace controller {

// ISO 8601 in the machine's local time with its offset from UTC, to the
// millisecond: "2027-01-02T14:05:09.123+08:00" (never "Z", so that every
// line has the same width and shape).
std::string logTime(std::chrono::system_clock::time_point at);

}  // namespace controller

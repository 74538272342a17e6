// Log: where library code writes lines meant for the person running the
// program, so that tests can read them (tests/support/collected_log.h).
#pragma once

#include <string>

namespace base {

class Log {
 public:
  virtual ~Log() = default;
  // Writes one line, given without its line break. Any thread.
  virtual void write(const std::string& line) = 0;
};

// Writes each line to standard error, followed by a line break. Lives as
// long as the program.
Log& standardErrorLog();

}  // namespace base

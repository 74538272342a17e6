// The log of answered dialogs: a line once, then the count of its repeats.
#include <gtest/gtest.h>

#include <memory>

#include "host/chromium/collapsing_log.h"

namespace {

using host::chromium::CollapsingLog;
using std::chrono::milliseconds;

// Writes `lines` 1 ms apart (a "+N" line moves the clock N ms instead), then
// drops the log; gives what reached the sink.
std::vector<std::string> logged(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  auto log = std::make_unique<CollapsingLog>([&](const std::string& line) { out.push_back(line); },
                                             milliseconds(10000), 3);
  CollapsingLog::Clock::time_point now{};
  for (const std::string& line : lines) {
    if (line[0] == '+') {
      now += milliseconds(std::stoi(line.substr(1)));
      continue;
    }
    now += milliseconds(1);
    log->write(line, now);
  }
  log.reset();
  return out;
}

TEST(CollapsingLog, RepeatsAreCountedAndReported) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"distinct lines", {"a", "b"}, {"a", "b"}},
      {"a repeat", {"a", "a"}, {"a", "a …repeated 1 time"}},
      {"a loop of two dialogs", {"a", "b", "a", "b", "a", "b"}, {"a", "b", "a …repeated 2 times", "b …repeated 2 times"}},
      {"a new line comes after the counts", {"a", "a", "a", "c"}, {"a", "a …repeated 2 times", "c"}},
      {"a long loop reports every 10 s",
       {"a", "a", "+9998", "a", "a", "a"},
       {"a", "a …repeated 2 times", "a …repeated 2 times"}},
      // Only the last three distinct lines are remembered: a cycle of four
      // is written in full.
      {"a cycle longer than the memory", {"a", "b", "c", "d", "a", "b"}, {"a", "b", "c", "d", "a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(logged(c.lines), c.expected) << c.what;
}

}  // namespace

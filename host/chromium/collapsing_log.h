// CollapsingLog: a log that writes a line once and counts its repeats, so
// that a page showing dialogs in a loop does not flood stderr.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace host::chromium {

// A line equal to one of the last few distinct lines written is counted, not
// written. The count is written as that line followed by " …repeated N
// times" when a new distinct line comes, when the line recurs after
// `reportEvery` since its last report, and when the log goes away. Lines
// repeating in a cycle (alert, confirm, alert, ...) collapse as well.
// Thread-safe.
class CollapsingLog {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(const std::string& line)>;

  explicit CollapsingLog(Sink sink, std::chrono::milliseconds reportEvery = std::chrono::seconds(10),
                         size_t remembered = 8);
  ~CollapsingLog();
  CollapsingLog(const CollapsingLog&) = delete;
  CollapsingLog& operator=(const CollapsingLog&) = delete;

  void write(const std::string& line, Clock::time_point now = Clock::now());

 private:
  struct Entry {
    std::string line;
    long repeats = 0;  // since it was last written or reported
    Clock::time_point reportedAt;
  };
  void report(Entry& entry, Clock::time_point now);  // mutex held

  Sink sink_;
  std::chrono::milliseconds reportEvery_;
  size_t remembered_;
  std::mutex mutex_;  // guards: recent_
  std::deque<Entry> recent_;  // oldest first
};

}  // namespace host::chromium

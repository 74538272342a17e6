/*
 * Sends a new line to the sink at once and turns repeats of remembered lines into counts. write()
 * looks the line up in `recent_`: a known one raises its counter, a new one first has the pending
 * counts written. report() writes a count and resets it, and the destructor uses it for what is
 * left.
 */
#include "host/chromium/collapsing_log.h"

#include <algorithm>

namespace host::chromium {

CollapsingLog::CollapsingLog(Sink sink, std::chrono::milliseconds reportEvery, size_t remembered)
    : sink_(std::move(sink)), reportEvery_(reportEvery), remembered_(std::max<size_t>(remembered, 1)) {}

CollapsingLog::~CollapsingLog() {
  const Clock::time_point now = Clock::now();
  for (Entry& entry : recent_) report(entry, now);
}

void CollapsingLog::write(const std::string& line, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto seen = std::find_if(recent_.begin(), recent_.end(), [&](const Entry& entry) { return entry.line == line; });
  if (seen != recent_.end()) {
    ++seen->repeats;
    // With the default 10 s, repeats 1 s and 4 s after the line are only counted, and one at 11 s
    // writes "repeated 3 times".
    if (now - seen->reportedAt >= reportEvery_) report(*seen, now);
    return;
  }
  // Counts come before the new line, in the order their lines were written.
  for (Entry& entry : recent_) report(entry, now);
  sink_(line);
  recent_.push_back({line, 0, now});
  // The dropped entry takes no count with it, as the loop above has just reported it.
  if (recent_.size() > remembered_) recent_.pop_front();
}

void CollapsingLog::report(Entry& entry, Clock::time_point now) {
  // Set even when there is nothing to write, so the interval starts anew for the remembered lines
  // whenever a new line arrives.
  entry.reportedAt = now;
  if (entry.repeats == 0) return;
  sink_(entry.line + " …repeated " + std::to_string(entry.repeats) + (entry.repeats == 1 ? " time" : " times"));
  entry.repeats = 0;
}

}  // namespace host::chromium

#include "controller/jobs/search_progress.h"

#include <cmath>
#include <cstdio>

namespace controller {
namespace {

// "40 s", "17 min", "3 h 5 min".
std::string durationText(double seconds) {
  const long long rounded = std::llround(seconds);
  if (rounded < 90) return std::to_string(rounded) + " s";
  const long long minutes = std::llround(seconds / 60);
  if (minutes < 90) return std::to_string(minutes) + " min";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

double secondsOf(std::chrono::milliseconds span) { return static_cast<double>(span.count()) / 1000.0; }

}  // namespace

std::string progressLine(int done, int asked, int doneThisRun, std::chrono::milliseconds elapsed) {
  std::string line = "progress: " + std::to_string(done) + " of " + std::to_string(asked) + " pages";
  if (doneThisRun <= 0 || elapsed.count() <= 0) return line;
  const double perMinute = doneThisRun * 60000.0 / static_cast<double>(elapsed.count());
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", perMinute);
  line += std::string(", ") + rate + " pages/min";
  if (done < asked) line += ", about " + durationText((asked - done) * 60.0 / perMinute) + " left";
  return line;
}

std::string verificationWaitLine(int done, int asked, std::chrono::milliseconds waited,
                                 std::chrono::milliseconds limit) {
  return "progress: " + std::to_string(done) + " of " + std::to_string(asked) +
         " pages; waiting for the verification page to be solved (" + durationText(secondsOf(waited)) +
         " so far, up to " + durationText(secondsOf(limit)) + ")";
}

std::optional<std::string> SearchProgress::verificationWait(int done, Clock::time_point since,
                                                            std::chrono::milliseconds limit, Clock::time_point now) {
  if (every_.count() <= 0 || now < due_) return std::nullopt;
  due_ = now + every_;
  return verificationWaitLine(done, asked_, std::chrono::duration_cast<std::chrono::milliseconds>(now - since),
                              limit);
}

std::optional<std::string> SearchProgress::pageSaved(int page, Clock::time_point now) {
  if (every_.count() <= 0 || now < due_ || page >= asked_) return std::nullopt;
  // The next line a whole interval after this one, however late it came.
  due_ = now + every_;
  return progressLine(page, asked_, page - firstPage_ + 1,
                      std::chrono::duration_cast<std::chrono::milliseconds>(now - start_));
}

}  // namespace controller

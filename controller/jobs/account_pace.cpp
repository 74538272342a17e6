#include "controller/jobs/account_pace.h"

#include <algorithm>
#include <cstdio>

namespace controller {

std::string per100Pages(long long walls, long long pages) {
  if (pages <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", 100.0 * static_cast<double>(walls) / static_cast<double>(pages));
  return text;
}

std::string wallTallyText(const WallTally& tally) {
  return std::to_string(tally.verificationPages) + " verification page(s) and " + std::to_string(tally.loggedOut) +
         " logged-out answer(s) in " + std::to_string(tally.pages) + " page(s): " +
         per100Pages(tally.verificationPages, tally.pages) + " and " + per100Pages(tally.loggedOut, tally.pages) +
         " per 100 pages";
}

AccountPace::AccountPace(PaceSettings settings) : settings_(settings) {}

Clock::time_point AccountPace::notBefore(Clock::time_point previous, long long answerMs) {
  long long gap = settings_.ms;
  if (settings_.jitterMs > 0) gap += std::uniform_int_distribution<int>(0, settings_.jitterMs)(random_);
  if (slowedUntil()) gap = settings_.wallFactor * std::max(gap, answerMs);
  return previous + std::chrono::milliseconds(gap);
}

bool AccountPace::count(const PageReading& reading) {
  if (reading.end == PageEnd::kPage) ++tally_.pages;
  if (reading.end == PageEnd::kLoggedOut) ++tally_.loggedOut;
  if (!reading.verificationSeen) return false;
  ++tally_.verificationPages;
  if (settings_.wallSlowdown.count() <= 0 || settings_.wallFactor <= 1) return false;
  slowedUntil_ = Clock::now() + settings_.wallSlowdown;
  return true;
}

void AccountPace::slowUntil(Clock::time_point until) {
  if (!slowedUntil_ || *slowedUntil_ < until) slowedUntil_ = until;
}

std::optional<Clock::time_point> AccountPace::slowedUntil() const {
  if (slowedUntil_ && Clock::now() < *slowedUntil_) return slowedUntil_;
  return std::nullopt;
}

}  // namespace controller

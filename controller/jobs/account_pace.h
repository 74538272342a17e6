// The pace of one account's page tasks, and its walls: the site's
// verification pages and the agent's logged-out answers, counted per page
// read. After a verification page the account's pace slows by a factor for
// a while, so that a marked session reads less until the site trusts it
// again. Search and the farm's worker keep one each, on the page road.
#pragma once

#include <chrono>
#include <optional>
#include <random>
#include <string>

#include "controller/jobs/page_reader.h"

namespace controller {

struct PaceSettings {
  int ms = 0;        // at least this between two page tasks...
  int jitterMs = 0;  // ...plus a random 0..this
  std::chrono::milliseconds wallSlowdown{3'600'000};  // how long the pace stays slowed after a verification page
  int wallFactor = 2;                                  // by how much
};

// What one reading of the road counted.
struct WallTally {
  long long pages = 0;              // pages read (page k came)
  long long verificationPages = 0;  // readings that met the verification page
  long long loggedOut = 0;          // logged-out answers
};

// "2 verification page(s) and 0 logged-out answer(s) in 40 page(s): 5.0 and 0.0 per 100 pages".
std::string wallTallyText(const WallTally& tally);

// Walls per 100 pages, with one decimal ("5.0"); "-" for no pages.
std::string per100Pages(long long walls, long long pages);

class AccountPace {
 public:
  explicit AccountPace(PaceSettings settings);

  // When the next task may go out, the one before having gone out at
  // `previous` and its page come `answerMs` later. Slowed, the gap between
  // two tasks is the factor times what it would be: the pace, or the
  // page's own answer time when that is longer.
  Clock::time_point notBefore(Clock::time_point previous, long long answerMs);

  // Counts a reading; a verification page in it slows the pace from now.
  // True when it started or renewed a slowdown.
  bool count(const PageReading& reading);

  // Slows the pace until `until` (another worker of the account met a
  // verification page), unless it is slowed longer already.
  void slowUntil(Clock::time_point until);

  // When the slowdown ends, while one lasts.
  std::optional<Clock::time_point> slowedUntil() const;

  const PaceSettings& settings() const { return settings_; }
  const WallTally& tally() const { return tally_; }

 private:
  PaceSettings settings_;
  WallTally tally_;
  std::optional<Clock::time_point> slowedUntil_;
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace controller

// The line a long search prints every so often (every minute unless told
// otherwise): the pages done of those asked for, the rate, and an estimate
// of the time left.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace controller {

// "progress: 12 of 100 pages, 5.2 pages/min, about 17 min left": `done` of
// the job's `asked` pages, at the rate of the `doneThisRun` pages this run
// read in `elapsed` (a resumed job's earlier pages took no time of it).
std::string progressLine(int done, int asked, int doneThisRun, std::chrono::milliseconds elapsed);

// "progress: 12 of 100 pages; waiting for the verification page to be
// solved (2 min so far, up to 10 min)": `done` of the `asked` pages while
// the next one waits out the site's verification page, standing for
// `waited` of the `limit` it may stand.
std::string verificationWaitLine(int done, int asked, std::chrono::milliseconds waited,
                                 std::chrono::milliseconds limit);

class SearchProgress {
 public:
  using Clock = std::chrono::steady_clock;
  // A run that goes on after the job's `firstPage - 1` pages, from `start`;
  // `every` 0 for no lines.
  SearchProgress(int asked, int firstPage, std::chrono::milliseconds every, Clock::time_point start)
      : asked_(asked), firstPage_(firstPage), every_(every), start_(start), due_(start + every) {}

  // After the job's page `page` was saved at `now`: the line to print when
  // one is due (`every` after the start or the last line), else nothing.
  std::optional<std::string> pageSaved(int page, Clock::time_point now);

  // The warning of a verification page, told at `at`, is news of its own:
  // a line overdue then comes an interval later.
  void verificationSeen(Clock::time_point at) {
    if (due_ <= at) due_ = at + every_;
  }

  // While the page after `done` waits out a verification page that stands
  // since `since` (and may stand for `limit`): the line to print at `now`
  // when one is due, else nothing. Lines of both kinds keep one interval.
  std::optional<std::string> verificationWait(int done, Clock::time_point since, std::chrono::milliseconds limit,
                                              Clock::time_point now);

  // When the next line is due; the end of time when there are none.
  Clock::time_point due() const { return every_.count() > 0 ? due_ : Clock::time_point::max(); }

 private:
  int asked_;
  int firstPage_;
  std::chrono::milliseconds every_;
  Clock::time_point start_;
  Clock::time_point due_;
};

}  // namespace controller

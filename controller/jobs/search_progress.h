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

 private:
  int asked_;
  int firstPage_;
  std::chrono::milliseconds every_;
  Clock::time_point start_;
  Clock::time_point due_;
};

}  // namespace controller

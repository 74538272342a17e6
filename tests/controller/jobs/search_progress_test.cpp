#include "controller/jobs/search_progress.h"

#include <gtest/gtest.h>

namespace controller {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(SearchProgress, SaysThePagesTheRateAndTheTimeLeft) {
  struct Case {
    int done, asked, doneThisRun;
    long long elapsedMs;
    const char* line;
  };
  for (const Case& c : {
           Case{12, 100, 12, 138'000, "progress: 12 of 100 pages, 5.2 pages/min, about 17 min left"},
           Case{3, 5, 3, 60'000, "progress: 3 of 5 pages, 3.0 pages/min, about 40 s left"},
           // A resumed job: its rate is this run's, its pages the job's.
           Case{40, 60, 10, 60'000, "progress: 40 of 60 pages, 10.0 pages/min, about 2 min left"},
           Case{10, 1000, 10, 120'000, "progress: 10 of 1000 pages, 5.0 pages/min, about 3 h 18 min left"},
           Case{0, 10, 0, 60'000, "progress: 0 of 10 pages"},  // no rate yet
       }) {
    EXPECT_EQ(progressLine(c.done, c.asked, c.doneThisRun, milliseconds(c.elapsedMs)), c.line);
  }
}

TEST(SearchProgress, ALineIsDueAWholeIntervalAfterTheLastOne) {
  const SearchProgress::Clock::time_point start{};
  SearchProgress progress(10, 1, seconds(60), start);
  EXPECT_FALSE(progress.pageSaved(1, start + seconds(59)));
  EXPECT_EQ(progress.pageSaved(2, start + seconds(60)), "progress: 2 of 10 pages, 2.0 pages/min, about 4 min left");
  EXPECT_FALSE(progress.pageSaved(3, start + seconds(119)));  // 59 s after the last line
  EXPECT_TRUE(progress.pageSaved(4, start + seconds(150)));
  EXPECT_FALSE(progress.pageSaved(5, start + seconds(209)));
  EXPECT_FALSE(progress.pageSaved(10, start + seconds(600)));  // the last page: the summary follows

  SearchProgress resumed(10, 7, seconds(60), start);  // pages 1-6 saved by an earlier run
  EXPECT_EQ(resumed.pageSaved(8, start + seconds(60)), "progress: 8 of 10 pages, 2.0 pages/min, about 60 s left");

  SearchProgress silent(10, 1, milliseconds(0), start);
  EXPECT_FALSE(silent.pageSaved(5, start + seconds(3600)));
  EXPECT_FALSE(silent.verificationWait(5, start, seconds(600), start + seconds(3600)));
  EXPECT_EQ(silent.due(), SearchProgress::Clock::time_point::max());
}

// A verification page that stands keeps the job on one page for minutes:
// the lines go on at the same interval, saying what the job waits for.
TEST(SearchProgress, AWaitForTheVerificationPageKeepsTheInterval) {
  const SearchProgress::Clock::time_point start{};
  SearchProgress progress(100, 1, seconds(60), start);
  EXPECT_TRUE(progress.pageSaved(12, start + seconds(70)));
  const auto wall = start + seconds(75);  // page 13 meets the wall
  progress.verificationSeen(wall);
  EXPECT_EQ(progress.due(), start + seconds(130));
  EXPECT_FALSE(progress.verificationWait(12, wall, seconds(600), start + seconds(129)));
  EXPECT_EQ(progress.verificationWait(12, wall, seconds(600), start + seconds(130)),
            "progress: 12 of 100 pages; waiting for the verification page to be solved (55 s so far, up to 10 min)");
  EXPECT_EQ(progress.verificationWait(12, wall, seconds(600), start + seconds(190)),
            "progress: 12 of 100 pages; waiting for the verification page to be solved (2 min so far, up to 10 min)");
  EXPECT_EQ(progress.verificationWait(12, wall, seconds(5400), start + seconds(5475)),
            "progress: 12 of 100 pages; waiting for the verification page to be solved (1 h 30 min so far, up to "
            "1 h 30 min)");
  // Solved: the next page's line keeps the interval from the last one.
  EXPECT_FALSE(progress.pageSaved(13, start + seconds(5500)));
  EXPECT_TRUE(progress.pageSaved(14, start + seconds(5535)));

  // The warning of a wall stands for a line overdue at its time, never for
  // one due later.
  progress.verificationSeen(start + seconds(5590));
  EXPECT_EQ(progress.due(), start + seconds(5595));
  progress.verificationSeen(start + seconds(5700));
  EXPECT_EQ(progress.due(), start + seconds(5760));
  EXPECT_EQ(progress.verificationWait(14, start + seconds(5700), seconds(600), start + seconds(5760)),
            "progress: 14 of 100 pages; waiting for the verification page to be solved (60 s so far, up to 10 min)");
}

}  // namespace
}  // namespace controller

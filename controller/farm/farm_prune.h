// Retention: removes the pages of finished jobs (done or dead) past an age,
// and their items, in small transactions so that workers storing pages of
// other jobs never wait on it for long. The job rows stay, marked pruned.
// With keepItems the pages' rows and their items stay and only the HTML
// goes, which is most of the space. Without it the walls met on the pages
// that went go too, except those that still slow an account's pace or fall
// in the last day that status reports.
#pragma once

#include <ostream>
#include <string>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

struct PruneSettings {
  long long olderThanSeconds = 0;  // by the job's finished_at, on the server's clock
  bool keepItems = false;
  bool dryRun = false;     // say what would go, change nothing
  int batchPages = 1000;   // pages per transaction
  int jobsPerRound = 100;  // jobs taken from the candidates at a time
};

// Prints what went (or would go) and progress on long runs; fails
// (kDatabase) with the server's message when a statement failed (what was
// pruned before stays pruned; running it again goes on).
Status pruneFarm(PgConnection& db, const PruneSettings& settings, std::ostream& out);

// "90d", "12h", "30min", "2w", "45s": the seconds, or -1 when the text is
// not such a duration.
long long parseDuration(const std::string& text);

}  // namespace controller::farm

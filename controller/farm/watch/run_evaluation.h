// Judges a watch's run once its job has ended, and writes what follows from
// it in the caller's transaction: the run's row, its observations, the
// items' history, its changes and one notification per channel of the watch
// when a change is to be alerted (the outbox). A run is judged once.
#pragma once

#include <string>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

// Judges job `job` if it is a watch's run that has ended and was not judged
// yet; anything else is left alone. To be called inside a transaction (the
// one that stored the run's last page, or one of its own): it locks the
// watch's row so that its runs are judged one at a time.
Status judgeWatchRun(PgConnection& db, long long job);

// Judges, each in a transaction of its own, up to `limit` runs that ended
// in the last 7 days and were not judged (a run whose job died, or whose
// judging failed); gives their number.
StatusOr<int> judgeEndedRuns(PgConnection& db, int limit);

}  // namespace controller::farm

// The watches' ticks: each due tick of a watch becomes one ordinary farm job
// (the watch's run), taken by whichever process looks first. The job is
// added in the statement that moves the watch's next run time on, and only
// if that time is still the one seen (a conditional update), so that with
// any number of workers a tick yields exactly one job. Missed ticks yield one
// run (the next time is the schedule's first step after now), and a watch
// whose last run has not ended waits.
#pragma once

#include <string>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

// Turns up to `limit` due ticks into jobs and announces them; gives their
// number. Fails (kDatabase) when the statement failed.
StatusOr<int> takeDueTicks(PgConnection& db, int limit);

}  // namespace controller::farm

// The operator's commands on single jobs: "farm jobs" lists them with their
// progress, "farm cancel", "farm retry" and "farm remove" act on one.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "controller/farm/pg_connection.h"
#include "controller/status/status.h"

namespace controller::farm {

// One line per job, oldest first: id, state, account, pages stored of pages
// asked, failed tries, priority, URL, and a dead job's error. `state` and
// `account` filter when given.
Status listJobs(PgConnection& db, const std::optional<std::string>& state, const std::optional<std::string>& account,
                std::ostream& out);

// A pending or leased job ends as dead, "cancelled" its error; its worker's
// next write is refused by the fence.
Status cancelJob(PgConnection& db, long long job, std::ostream& out);

// A dead job goes back to pending with its tries reset, and workers are told.
Status retryJob(PgConnection& db, long long job, std::ostream& out);

// Deletes a job with its pages and items; without `confirmed` it only says
// what would go and asks for --yes.
Status removeJob(PgConnection& db, long long job, bool confirmed, std::ostream& out);

}  // namespace controller::farm

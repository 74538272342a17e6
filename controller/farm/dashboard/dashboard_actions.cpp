#include "controller/farm/dashboard/dashboard_actions.h"

#include "controller/farm/job_queue.h"

namespace controller::farm {
namespace {

struct ActionStatement {
  const char* name;
  const char* sql;  // $1 the target
  const char* done;
  const char* notApplicable;
};

// A retried job starts its count of failures again; a cancelled one is dead
// with that reason, which also fences off the worker that holds its lease.
const ActionStatement kActions[] = {
    {"retry",
     "UPDATE farm.jobs SET state = 'pending', failures = 0, not_before = now(), finished_at = NULL, "
     "  lease_owner = NULL, lease_until = NULL WHERE id = $1 AND state = 'dead'",
     "job moved to pending", "the job is not dead"},
    {"cancel",
     "UPDATE farm.jobs SET state = 'dead', finished_at = now(), lease_owner = NULL, lease_until = NULL, "
     "  last_error = 'cancelled from the dashboard' WHERE id = $1 AND state IN ('pending', 'leased')",
     "job cancelled", "the job is neither pending nor leased"},
    {"pause", "UPDATE farm.watches SET paused = true WHERE id = $1 AND removed_at IS NULL AND NOT paused",
     "watch paused", "no such active watch"},
    // As "watch resume": the next run at its next step from now.
    {"resume",
     "UPDATE farm.watches SET paused = false, "
     "  nominal_at = CASE WHEN nominal_at < now() THEN farm.next_watch_time(nominal_at, now() - interval '1 "
     "    microsecond', every_s, hours_from, hours_to, tz) ELSE nominal_at END, "
     "  next_run_at = CASE WHEN nominal_at < now() THEN farm.next_watch_time(nominal_at, now() - interval '1 "
     "    microsecond', every_s, hours_from, hours_to, tz) ELSE next_run_at END "
     "WHERE id = $1 AND removed_at IS NULL AND paused",
     "watch resumed", "no such paused watch"},
    // The worker is told (below) to ask its agent again at once.
    {"solved",
     "UPDATE farm.workers SET detail = 'marked solved; asking the agent again' "
     "WHERE id = $1 AND state IN ('waiting for a login', 'verification page')",
     "the worker asks its agent again", "the worker waits for no person"},
};

}  // namespace

StatusOr<ActionResult> performAction(PgConnection& db, const DashboardAction& action) {
  const ActionStatement* statement = nullptr;
  for (const ActionStatement& candidate : kActions)
    if (action.name == candidate.name) statement = &candidate;
  auto log = [&](const std::string& outcome) {
    return db.exec(
        "INSERT INTO farm.dashboard_actions (action, target, from_addr, session, outcome) VALUES ($1, $2, $3, $4, $5)",
        {action.name.substr(0, 40), action.target, action.from, action.session, outcome});
  };
  if (!statement) {
    log("unknown action");
    return Status::usage("unknown action");
  }
  // The change and its log line stand or fall together.
  PgTransaction transaction(db);
  if (!transaction.begun().ok()) return transaction.begun().status();
  PgResult changed = db.exec(statement->sql, {action.target});
  if (!changed.ok()) return changed.status();
  const bool applied = changed.affected() > 0;
  ActionResult result{applied, applied ? statement->done : statement->notApplicable};
  PgResult logged = log(result.message);
  if (!logged.ok()) return logged.status();
  // Workers waiting for jobs look at the queue again.
  if (applied && action.name == "retry") {
    PgResult woken = db.exec("SELECT pg_notify($1, $2)", {kJobsChannel, std::to_string(action.target)});
    if (!woken.ok()) return woken.status();
  }
  if (applied && action.name == "solved") {
    PgResult woken = db.exec("SELECT pg_notify($1, $2)", {kSolvedChannel, std::to_string(action.target)});
    if (!woken.ok()) return woken.status();
  }
  PgResult commit = transaction.commit();
  if (!commit.ok()) return commit.status();
  return result;
}

}  // namespace controller::farm

// What an operator can do from the dashboard: retry a dead job, cancel a
// pending or leased job, pause or resume a watch, mark a worker's waiting
// account as solved (the worker asks its agent again at once). Each is one transaction
// that also logs it in farm.dashboard_actions with when, from which address
// and session, and how it went.
#pragma once

#include <string>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

struct DashboardAction {
  std::string name;  // "retry", "cancel", "pause", "resume", "solved"
  long long target = 0;  // a job's, a watch's or a worker's id
  std::string from;      // the client's address
  std::string session;   // the dashboard session that asked
};

// What an action did.
struct ActionResult {
  bool done = false;  // false: the target is not in a state it applies to (a retry of a job that is not dead)
  std::string message;  // what happened
};

// Does the action. Fails (kUsage) for an unknown action, which is logged
// too, and (kDatabase) when a statement failed.
StatusOr<ActionResult> performAction(PgConnection& db, const DashboardAction& action);

}  // namespace controller::farm

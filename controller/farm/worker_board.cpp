#include "controller/farm/worker_board.h"

namespace controller::farm {

bool WorkerBoard::report(PgConnection& db, const std::string& state, std::optional<long long> job,
                         std::optional<int> page, const std::string& detail) {
  std::optional<std::string> jobText, pageText;
  if (job) jobText = std::to_string(*job);
  if (page) pageText = std::to_string(*page);
  return db.exec(
               "INSERT INTO farm.workers (name, account, state, job_id, page, detail) VALUES ($1, $2, $3, $4, $5, $6) "
               "ON CONFLICT (name) DO UPDATE SET account = $2, state = $3, job_id = $4, page = $5, detail = $6, "
               "seen_at = now()",
               {name_, account_, state, jobText, pageText, detail})
      .ok();
}

bool WorkerBoard::heartbeat(PgConnection& db) {
  return db.exec("UPDATE farm.workers SET seen_at = now() WHERE name = $1", {name_}).ok();
}

bool WorkerBoard::loginAsked(PgConnection& db) {
  return db.exec("UPDATE farm.workers SET login_asked_at = now(), seen_at = now() WHERE name = $1", {name_}).ok();
}

bool WorkerBoard::remove(PgConnection& db) {
  return db.exec("DELETE FROM farm.workers WHERE name = $1", {name_}).ok();
}

}  // namespace controller::farm

/*
 * Each call runs one parameterised statement, on the caller's connection, against the farm.workers
 * row keyed by the worker's name. report() creates that row or overwrites it, while heartbeat()
 * and loginAsked() only update, so they change nothing before the first report or after remove().
 */
#include "controller/farm/worker_board.h"

namespace controller::farm {
namespace {

bool succeeded(const PgResult& result, std::string* error) {
  if (!result.ok() && error) *error = result.error();
  return result.ok();
}

}  // namespace

bool WorkerBoard::report(PgConnection& db, const std::string& state, std::optional<long long> job,
                         std::optional<int> page, const std::string& detail, std::string* error) {
  // Both columns are written on each report, so an absent job or page replaces the earlier one
  // instead of leaving it.
  std::optional<std::string> jobText, pageText;
  if (job) jobText = std::to_string(*job);
  if (page) pageText = std::to_string(*page);
  // The update branch sets seen_at itself, because a column default applies to inserts only.
  PgResult result = db.exec(
      "INSERT INTO farm.workers (name, account, state, job_id, page, detail) VALUES ($1, $2, $3, $4, $5, $6) "
      "ON CONFLICT (name) DO UPDATE SET account = $2, state = $3, job_id = $4, page = $5, detail = $6, "
      "seen_at = now()",
      {name_, account_, state, jobText, pageText, detail});
  return succeeded(result, error);
}

bool WorkerBoard::heartbeat(PgConnection& db, std::string* error) {
  return succeeded(db.exec("UPDATE farm.workers SET seen_at = now() WHERE name = $1", {name_}), error);
}

bool WorkerBoard::loginAsked(PgConnection& db, std::string* error) {
  return succeeded(db.exec("UPDATE farm.workers SET login_asked_at = now(), seen_at = now() WHERE name = $1", {name_}), error);
}

bool WorkerBoard::remove(PgConnection& db, std::string* error) {
  return succeeded(db.exec("DELETE FROM farm.workers WHERE name = $1", {name_}), error);
}

}  // namespace controller::farm

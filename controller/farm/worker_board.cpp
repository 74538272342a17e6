#include "controller/farm/worker_board.h"

#include <cstdio>
#include <random>

namespace controller::farm {

WorkerBoard::WorkerBoard(std::string name, std::string account, std::string instance)
    : name_(std::move(name)), account_(std::move(account)), instance_(std::move(instance)) {
  if (instance_.empty()) instance_ = newInstance(name_);
}

std::string WorkerBoard::newInstance(const std::string& name) {
  char id[16];
  std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(std::random_device{}()));
  return name + "#" + id;
}

StatusOr<std::optional<std::string>> WorkerBoard::enter(PgConnection& db, std::chrono::milliseconds lease) {
  PgTransaction transaction(db);
  if (!transaction.begun().ok()) return transaction.begun().status();
  PgResult result = db.exec("SELECT pg_advisory_xact_lock(hashtext('farm.workers ' || $1))", {name_});
  if (!result.ok()) return result.status();
  result = db.exec(
      "SELECT extract(epoch FROM now() - seen_at)::bigint, account FROM farm.workers "
      "WHERE name = $1 AND seen_at > now() - $2::bigint * interval '1 millisecond' ORDER BY seen_at DESC LIMIT 1",
      {name_, static_cast<long long>(lease.count())});
  if (!result.ok()) return result.status();
  if (result.rows() > 0) {
    return std::optional<std::string>("heard of " + result.text(0, 0) + " s ago, account " + result.text(0, 1));
  }
  result = db.exec("INSERT INTO farm.workers (instance, name, account, state) VALUES ($1, $2, $3, $4)",
                   {instance_, name_, account_, worker_state::kWaitingForAgent});
  if (!result.ok()) return result.status();
  result = transaction.commit();
  if (!result.ok()) return result.status();
  return std::optional<std::string>();
}

Status WorkerBoard::report(PgConnection& db, const std::string& state, std::optional<long long> job,
                           std::optional<int> page, const std::string& detail) {
  std::optional<std::string> jobText, pageText;
  if (job) jobText = std::to_string(*job);
  if (page) pageText = std::to_string(*page);
  PgResult result = db.exec(
      "INSERT INTO farm.workers (instance, name, account, state, job_id, page, detail) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7) "
      "ON CONFLICT (instance) DO UPDATE SET account = $3, state = $4, job_id = $5, page = $6, detail = $7, "
      "seen_at = now()",
      {instance_, name_, account_, state, jobText, pageText, detail});
  return result.status();
}

Status WorkerBoard::heartbeat(PgConnection& db) {
  return db.exec("UPDATE farm.workers SET seen_at = now() WHERE instance = $1", {instance_}).status();
}

Status WorkerBoard::loginAsked(PgConnection& db) {
  return db.exec("UPDATE farm.workers SET login_asked_at = now(), seen_at = now() WHERE instance = $1", {instance_})
      .status();
}

Status WorkerBoard::remove(PgConnection& db) {
  return db.exec("DELETE FROM farm.workers WHERE instance = $1", {instance_}).status();
}

}  // namespace controller::farm

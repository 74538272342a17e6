#include "controller/farm/account_walls.h"

namespace controller::farm {

QueueOutcome recordWall(PgConnection& db, const std::string& account, const char* kind, long long job, int page,
                        std::chrono::milliseconds slowdown, std::string* error) {
  const bool slows = std::string(kind) == wall_kind::kVerificationPage && slowdown.count() > 0;
  PgResult result = db.exec(
      "INSERT INTO farm.walls (account, kind, job_id, page, slowed_until) "
      "SELECT $1, $2, $3, $4, CASE WHEN $5 THEN now() + $6::bigint * interval '1 millisecond' END",
      {account, std::string(kind), job, page, slows, static_cast<long long>(slowdown.count())});
  if (!result.ok()) {
    if (error) *error = result.error();
    return QueueOutcome::kDatabaseError;
  }
  return QueueOutcome::kOk;
}

QueueOutcome slowdownLeft(PgConnection& db, const std::string& account,
                          std::optional<std::chrono::milliseconds>* left, std::string* error) {
  PgResult result = db.exec(
      "SELECT (extract(epoch FROM max(slowed_until) - now()) * 1000)::bigint FROM farm.walls "
      "WHERE account = $1 AND slowed_until > now()",
      {account});
  if (!result.ok()) {
    if (error) *error = result.error();
    return QueueOutcome::kDatabaseError;
  }
  left->reset();
  if (!result.isNull(0, 0)) *left = std::chrono::milliseconds(result.number(0, 0));
  return QueueOutcome::kOk;
}

}  // namespace controller::farm

#include "controller/farm/account_walls.h"

namespace controller::farm {

Status recordWall(PgConnection& db, const std::string& account, const char* kind, long long job, int page,
                  std::chrono::milliseconds slowdown) {
  const bool slows = std::string(kind) == wall_kind::kVerificationPage && slowdown.count() > 0;
  PgResult result = db.exec(
      "INSERT INTO farm.walls (account, kind, job_id, page, slowed_until) "
      "SELECT $1, $2, $3, $4, CASE WHEN $5 THEN now() + $6::bigint * interval '1 millisecond' END",
      {account, std::string(kind), job, page, slows, static_cast<long long>(slowdown.count())});
  return result.status();
}

StatusOr<std::optional<std::chrono::milliseconds>> slowdownLeft(PgConnection& db, const std::string& account) {
  PgResult result = db.exec(
      "SELECT (extract(epoch FROM max(slowed_until) - now()) * 1000)::bigint FROM farm.walls "
      "WHERE account = $1 AND slowed_until > now()",
      {account});
  if (!result.ok()) return result.status();
  if (result.isNull(0, 0)) return std::optional<std::chrono::milliseconds>();
  return std::optional<std::chrono::milliseconds>(std::chrono::milliseconds(result.number(0, 0)));
}

}  // namespace controller::farm

#include "controller/farm/watch/watch_schedule.h"

#include "controller/farm/job_queue.h"

namespace controller::farm {

StatusOr<int> takeDueTicks(PgConnection& db, int limit) {
  // Locks skipped, never waited for: a watch another process is taking is
  // its tick. The update's own WHERE re-checks the seen time.
  PgResult result = db.exec(
      "WITH due AS ("
      "  SELECT w.id, w.next_run_at FROM farm.watches w"
      "  WHERE NOT w.paused AND w.removed_at IS NULL AND w.next_run_at <= now()"
      "    AND NOT EXISTS (SELECT 1 FROM farm.jobs j WHERE j.watch_id = w.id AND j.state IN ('pending', 'leased'))"
      "  ORDER BY w.next_run_at LIMIT $1 FOR UPDATE SKIP LOCKED"
      "), moved AS ("
      "  UPDATE farm.watches w SET"
      "    nominal_at = farm.next_watch_time(w.nominal_at, now(), w.every_s, w.hours_from, w.hours_to, w.tz),"
      "    next_run_at = farm.next_watch_time(w.nominal_at, now(), w.every_s, w.hours_from, w.hours_to, w.tz)"
      "      + random() * w.jitter_s * interval '1 second'"
      "  FROM due WHERE w.id = due.id AND w.next_run_at = due.next_run_at"
      "  RETURNING w.id, w.url, w.pages, w.account, w.priority"
      "), added AS ("
      "  INSERT INTO farm.jobs (url, pages, account, priority, watch_id)"
      "  SELECT url, pages, account, priority, id FROM moved RETURNING id"
      ") "
      "SELECT count(*), CASE WHEN count(*) > 0 THEN pg_notify($2, min(id)::text) END FROM added",
      {limit, kJobsChannel});
  if (!result.ok()) return result.status();
  return static_cast<int>(result.number(0, 0));
}

}  // namespace controller::farm

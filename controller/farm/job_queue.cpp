#include "controller/farm/job_queue.h"

namespace controller::farm {
namespace {

long long milliseconds(std::chrono::milliseconds duration) { return duration.count(); }

// The fence every write carries: $1 job, $2 owner, $3 claim number.
const std::string kFence =
    " WHERE id = $1 AND lease_owner = $2 AND claims = $3 AND state = 'leased' AND lease_until >= now() ";

}  // namespace

StatusOr<long long> JobQueue::add(const NewJob& job) {
  PgResult result = db_.exec(
      "WITH added AS (INSERT INTO farm.jobs (url, pages, account, priority) VALUES ($1, $2, $3, $4) RETURNING id) "
      "SELECT id, pg_notify($5, id::text) FROM added",
      {job.url, job.pages, job.account, job.priority, kJobsChannel});
  if (!result.ok()) return result.status();
  if (result.rows() != 1) return Status::database("the job was not added");
  return result.number(0, 0);
}

StatusOr<QueueOutcome> JobQueue::claim(const std::string& owner, const std::string& account, ClaimedJob& job) {
  PgResult swept = db_.exec(
      "UPDATE farm.jobs SET state = 'dead', failures = failures + 1, finished_at = now(), "
      "  last_error = 'page ' || ((SELECT count(*) FROM farm.pages p WHERE p.job_id = jobs.id) + 1) || "
      "    ': the lease of ' || lease_owner || ' lapsed (' || (failures + 1) || ' failed tries)', "
      "  lease_owner = NULL, lease_until = NULL "
      "WHERE state = 'leased' AND lease_until < now() AND failures + 1 >= $1",
      {settings_.maxAttempts});
  if (!swept.ok()) return swept.status();

  PgResult result = db_.exec(
      "WITH candidate AS ("
      "  SELECT id FROM farm.jobs"
      "  WHERE ((state = 'pending' AND not_before <= now()) OR (state = 'leased' AND lease_until < now()))"
      "    AND (account IS NULL OR account = $2) AND failures + (state = 'leased')::int < $4"
      "  ORDER BY priority DESC, id LIMIT 1 FOR UPDATE SKIP LOCKED"
      "), claimed AS ("
      "  UPDATE farm.jobs j SET state = 'leased', lease_owner = $1,"
      "    lease_until = now() + $3::bigint * interval '1 millisecond', claims = j.claims + 1,"
      "    failures = j.failures + (j.state = 'leased')::int,"
      "    last_error = CASE WHEN j.state = 'leased' THEN 'page ' ||"
      "      ((SELECT count(*) FROM farm.pages p WHERE p.job_id = j.id) + 1) || ': the lease of ' || j.lease_owner ||"
      "      ' lapsed' ELSE j.last_error END"
      "  FROM candidate WHERE j.id = candidate.id"
      "  RETURNING j.id, j.url, j.pages, j.account, j.claims, j.failures"
      ") "
      "SELECT c.id, c.url, c.pages, c.account, c.claims, c.failures, last.page, last.url, last.next_url "
      "FROM claimed c LEFT JOIN LATERAL ("
      "  SELECT page, url, next_url FROM farm.pages WHERE job_id = c.id ORDER BY page DESC LIMIT 1) last ON true",
      {owner, account, milliseconds(settings_.lease), settings_.maxAttempts});
  if (!result.ok()) return result.status();
  if (result.rows() == 0) return QueueOutcome::kNothing;
  job = ClaimedJob{};
  job.lease = Lease{result.number(0, 0), owner, static_cast<int>(result.number(0, 4))};
  job.url = result.text(0, 1);
  job.pages = static_cast<int>(result.number(0, 2));
  job.account = result.optionalText(0, 3);
  job.failures = static_cast<int>(result.number(0, 5));
  if (result.isNull(0, 6)) {
    job.nextPage = 1;
    job.nextUrl = job.url;
  } else {
    job.nextPage = static_cast<int>(result.number(0, 6)) + 1;
    job.shownUrl = result.text(0, 7);
    // A page without a next-page link: its own address is the best guess.
    job.nextUrl = result.isNull(0, 8) || result.text(0, 8).empty() ? job.shownUrl : result.text(0, 8);
  }
  return QueueOutcome::kOk;
}

StatusOr<QueueOutcome> JobQueue::renew(const Lease& lease) {
  PgResult result = db_.exec(
      "UPDATE farm.jobs SET lease_until = now() + $4::bigint * interval '1 millisecond'" + kFence,
      {lease.job, lease.owner, lease.claim, milliseconds(settings_.lease)});
  if (!result.ok()) return result.status();
  return result.affected() == 1 ? QueueOutcome::kOk : QueueOutcome::kLeaseLost;
}

StatusOr<QueueOutcome> JobQueue::storePage(const Lease& lease, const PageRecord& page, bool* finished) {
  if (!jobEnded_) return storePageAlone(lease, page, finished);
  bool done = false;
  PgTransaction transaction(db_);
  if (!transaction.begun().ok()) return transaction.begun().status();
  StatusOr<QueueOutcome> outcome = storePageAlone(lease, page, &done);
  if (!outcome.ok() || *outcome != QueueOutcome::kOk) return outcome;  // rolled back
  if (done) {
    PgResult step = db_.execScript("SAVEPOINT job_ended");
    if (step.ok() && !jobEnded_(db_, lease.job).ok()) step = db_.execScript("ROLLBACK TO SAVEPOINT job_ended");
    if (!step.ok()) return step.status();
  }
  PgResult step = transaction.commit();
  if (!step.ok()) return step.status();
  if (finished) *finished = done;
  return QueueOutcome::kOk;
}

StatusOr<QueueOutcome> JobQueue::storePageAlone(const Lease& lease, const PageRecord& page, bool* finished) {
  PgResult result = db_.exec(
      "WITH job AS ("
      "  UPDATE farm.jobs SET failures = 0, false_logouts = 0,"
      "    state = CASE WHEN $4 >= pages OR $16 THEN 'done' ELSE 'leased' END,"
      "    finished_at = CASE WHEN $4 >= pages OR $16 THEN now() END,"
      "    lease_owner = CASE WHEN $4 >= pages OR $16 THEN NULL ELSE lease_owner END,"
      "    lease_until = CASE WHEN $4 >= pages OR $16 THEN NULL"
      "      ELSE now() + $10::bigint * interval '1 millisecond' END"
      + kFence + "RETURNING id, state"
      "), stored AS ("
      "  INSERT INTO farm.pages (job_id, page, html, bytes, url, next_url, elapsed_ms, task_sent_at, task_gap_ms,"
      "    worker, claim, items, total_pages, account)"
      "  SELECT id, $4, $5, $6, $7, $8, $9, $11::timestamptz, $12::bigint, $2, $3, $14::integer, $15::bigint, $17::text FROM job"
      "  ON CONFLICT (job_id, page) DO NOTHING RETURNING job_id, page"
      "), found AS ("
      "  INSERT INTO farm.items (job_id, page, position, item_id, item)"
      "  SELECT stored.job_id, stored.page, e.position, nullif(e.value->>'id', ''), e.value - 'duplicate_of_page'"
      "  FROM stored, jsonb_array_elements($13::jsonb) WITH ORDINALITY AS e(value, position)"
      ") "
      "SELECT (SELECT count(*) FROM job), (SELECT state FROM job)",
      {lease.job, lease.owner, lease.claim, page.page, page.html, static_cast<long long>(page.bytes), page.url,
       page.nextUrl.empty() ? PgValue(std::nullopt) : PgValue(page.nextUrl), page.elapsedMs,
       milliseconds(settings_.lease), page.taskTime.empty() ? PgValue(std::nullopt) : PgValue(page.taskTime),
       page.taskGapMs < 0 ? PgValue(std::nullopt) : PgValue(page.taskGapMs), page.itemsJson,
       page.items ? PgValue(*page.items) : PgValue(std::nullopt),
       page.totalPages ? PgValue(*page.totalPages) : PgValue(std::nullopt), page.endOfListing,
       page.account.empty() ? PgValue(std::nullopt) : PgValue(page.account)});
  if (!result.ok()) return result.status();
  if (result.number(0, 0) != 1) return QueueOutcome::kLeaseLost;
  if (finished) *finished = result.text(0, 1) == "done";
  return QueueOutcome::kOk;
}

StatusOr<QueueOutcome> JobQueue::fail(const Lease& lease, const std::string& reason, bool* dead) {
  PgResult result = db_.exec(
      "UPDATE farm.jobs SET failures = failures + 1, last_error = $4,"
      "  state = CASE WHEN failures + 1 >= $5 THEN 'dead' ELSE 'pending' END,"
      "  finished_at = CASE WHEN failures + 1 >= $5 THEN now() END,"
      "  not_before = now() + least($7::bigint, $6::bigint * power(2, failures)) * interval '1 millisecond',"
      "  lease_owner = NULL, lease_until = NULL" +
          kFence + "RETURNING state",
      {lease.job, lease.owner, lease.claim, reason, settings_.maxAttempts, milliseconds(settings_.retryDelay),
       milliseconds(settings_.maxRetryDelay)});
  if (!result.ok()) return result.status();
  if (result.rows() != 1) return QueueOutcome::kLeaseLost;
  if (dead) *dead = result.text(0, 0) == "dead";
  return QueueOutcome::kOk;
}

StatusOr<QueueOutcome> JobQueue::giveBack(const Lease& lease) {
  PgResult result = db_.exec(
      "WITH returned AS ("
      "  UPDATE farm.jobs SET state = 'pending', lease_owner = NULL, lease_until = NULL, not_before = now()"
      + kFence + "RETURNING id"
      ") SELECT pg_notify($4, id::text) FROM returned",
      {lease.job, lease.owner, lease.claim, kJobsChannel});
  if (!result.ok()) return result.status();
  return result.rows() == 1 ? QueueOutcome::kOk : QueueOutcome::kLeaseLost;
}

StatusOr<QueueOutcome> JobQueue::countFalseLogout(long long job, int page, bool* dead) {
  const std::string at = "page " + std::to_string(page) + ": ";
  PgResult result = db_.exec(
      "WITH counted AS ("
      "  SELECT id, failures + 1 >= $3 OR false_logouts + 1 >= $4 AS dies FROM farm.jobs"
      "  WHERE id = $1 AND state IN ('pending', 'leased')"
      "    AND (SELECT count(*) FROM farm.pages WHERE job_id = $1) = $2 - 1"
      "  FOR UPDATE"
      ") "
      "UPDATE farm.jobs j SET failures = j.failures + 1, false_logouts = j.false_logouts + 1,"
      "  last_error = CASE WHEN j.false_logouts + 1 >= $4 THEN $7 ELSE $8 END,"
      "  state = CASE WHEN c.dies THEN 'dead' ELSE j.state END,"
      "  finished_at = CASE WHEN c.dies THEN now() END,"
      "  lease_owner = CASE WHEN c.dies THEN NULL ELSE j.lease_owner END,"
      "  lease_until = CASE WHEN c.dies THEN NULL ELSE j.lease_until END,"
      "  not_before = CASE WHEN j.state = 'pending' THEN greatest(j.not_before, now() +"
      "    least($6::bigint, $5::bigint * power(2, j.failures)) * interval '1 millisecond') ELSE j.not_before END "
      "FROM counted c WHERE j.id = c.id RETURNING j.state",
      {job, page, settings_.maxAttempts, settings_.maxFalseLogouts, milliseconds(settings_.retryDelay),
       milliseconds(settings_.maxRetryDelay),
       at + "the page of this job reads as logged out while the account is logged in: check its URL",
       at + "read as logged out while the account is logged in"});
  if (!result.ok()) return result.status();
  if (result.rows() != 1) return QueueOutcome::kNothing;
  if (dead) *dead = result.text(0, 0) == "dead";
  return QueueOutcome::kOk;
}

}  // namespace controller::farm

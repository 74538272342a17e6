#include "controller/farm/dashboard/overview_document.h"

#include <algorithm>
#include <array>
#include <vector>

#include "controller/farm/worker_board.h"

namespace controller::farm {
namespace {

// As farm status: workers not heard of for an hour are left out.
constexpr int kForgottenAfterSeconds = 3600;
constexpr int kListed = 20;

using nlohmann::json;

json numberOrNull(const PgResult& r, int row, int column) {
  return r.isNull(row, column) ? json(nullptr) : json(r.number(row, column));
}

// Pages stored per bucket, oldest first, and the rate over the time the
// pages actually cover (from the first page of the span, or the span's
// start when the farm is older): `oldest` is the age of the span's first
// page in seconds, null without pages.
json rateSeries(const PgResult& buckets, const char* kind, int count, const PgResult& oldest, int column,
                int bucketMinutes) {
  std::vector<long long> values(static_cast<size_t>(count), 0);
  long long total = 0;
  for (int row = 0; row < buckets.rows(); ++row) {
    const long long at = buckets.number(row, 1);
    if (buckets.text(row, 0) != kind || at < 0 || at >= count) continue;
    values[static_cast<size_t>(at)] = buckets.number(row, 2);
    total += buckets.number(row, 2);
  }
  const double span = count * bucketMinutes * 60.0;
  const double covered =
      oldest.isNull(0, column) ? 0.0 : std::max(60.0, std::min(span, static_cast<double>(oldest.number(0, column))));
  return json{{"pages", total},
              {"per_minute", covered > 0 ? static_cast<double>(total) / (covered / 60.0) : 0.0},
              {"buckets", values},
              {"bucket_minutes", bucketMinutes}};
}

}  // namespace

StatusOr<json> readOverview(PgConnection& db) {
  std::string failure;
  auto query = [&](const char* sql, std::initializer_list<PgValue> params = {}) {
    PgResult result = db.exec(sql, params);
    if (!result.ok() && failure.empty()) failure = result.error();
    return result;
  };
  // One snapshot for every part of the overview; rolled back unless committed.
  PgTransaction transaction(db, "ISOLATION LEVEL REPEATABLE READ READ ONLY");
  if (!transaction.begun().ok()) return Status::database("cannot read the farm");
  PgResult jobs = query("SELECT state, count(*) FROM farm.jobs GROUP BY state");
  PgResult workers = query(
      "SELECT w.name, w.account, w.state, w.job_id, w.page, j.pages, coalesce(w.detail, ''), "
      "  extract(epoch FROM now() - w.seen_at)::bigint, extract(epoch FROM now() - w.login_asked_at)::bigint, "
      "  w.id, extract(epoch FROM s.taken_at)::bigint "
      "FROM farm.workers w LEFT JOIN farm.jobs j ON j.id = w.job_id LEFT JOIN farm.snapshots s ON s.instance = w.instance "
      "WHERE w.seen_at > now() - $1::bigint * interval '1 second' ORDER BY w.name, w.started_at",
      {kForgottenAfterSeconds});
  // Each bucket counted on the index of stored_at (its entries only, no
  // expression per page): per minute of the last hour, per hour of the day.
  PgResult rate = query(
      "WITH b AS (SELECT 'h' AS kind, n, now() - interval '1 hour' + n * interval '1 minute' AS lo, "
      "    interval '1 minute' AS width FROM generate_series(0, 59) n "
      "  UNION ALL SELECT 'd', n, now() - interval '1 day' + n * interval '1 hour', interval '1 hour' "
      "    FROM generate_series(0, 23) n) "
      "SELECT kind, n, (SELECT count(*) FROM farm.pages p WHERE p.stored_at > b.lo AND p.stored_at <= b.lo + b.width) "
      "FROM b");
  PgResult oldest = query(
      "SELECT extract(epoch FROM now() - (SELECT min(stored_at) FROM farm.pages WHERE stored_at > now() - interval '1 hour'))::bigint, "
      "  extract(epoch FROM now() - (SELECT min(stored_at) FROM farm.pages WHERE stored_at > now() - interval '1 day'))::bigint");
  PgResult dead = query(
      "SELECT id, url, coalesce(last_error, ''), extract(epoch FROM finished_at)::bigint, count(*) OVER () "
      "FROM farm.jobs WHERE state = 'dead' ORDER BY id DESC LIMIT $1",
      {kListed});
  PgResult unserved = query(
      "SELECT j.id, j.url, j.account FROM farm.jobs j WHERE j.state = 'pending' AND j.account IS NOT NULL "
      "  AND NOT EXISTS (SELECT 1 FROM farm.workers w WHERE w.account = j.account "
      "    AND w.seen_at > now() - interval '60 seconds') "
      "ORDER BY j.id LIMIT $1",
      {kListed});
  PgResult empty = query(
      "SELECT job_id, page, extract(epoch FROM stored_at)::bigint, count(*) OVER () FROM farm.pages "
      "WHERE items = 0 ORDER BY stored_at DESC LIMIT $1",
      {kListed});
  PgResult watches = query(
      "SELECT w.id, coalesce(w.name, ''), w.url, w.paused, extract(epoch FROM w.next_run_at)::bigint, "
      "  extract(epoch FROM r.judged_at)::bigint, r.changes, r.complete "
      "FROM farm.watches w LEFT JOIN LATERAL (SELECT judged_at, changes, complete FROM farm.watch_runs "
      "  WHERE watch_id = w.id ORDER BY judged_at DESC LIMIT 1) r ON true "
      "WHERE w.removed_at IS NULL ORDER BY w.id LIMIT 200");
  PgResult now = query("SELECT extract(epoch FROM now())::bigint");
  transaction.commit();
  if (!failure.empty()) return Status::database(failure);

  json byState = {{"pending", 0}, {"leased", 0}, {"done", 0}, {"dead", 0}};
  long long total = 0;
  for (int row = 0; row < jobs.rows(); ++row) {
    byState[jobs.text(row, 0)] = jobs.number(row, 1);
    total += jobs.number(row, 1);
  }
  byState["total"] = total;

  json workerList = json::array(), waiting = json::array();
  for (int row = 0; row < workers.rows(); ++row) {
    json w = {{"name", workers.text(row, 0)},   {"account", workers.text(row, 1)},
              {"state", workers.text(row, 2)},  {"job", numberOrNull(workers, row, 3)},
              {"page", numberOrNull(workers, row, 4)}, {"pages", numberOrNull(workers, row, 5)},
              {"detail", workers.text(row, 6)}, {"seen_seconds_ago", workers.number(row, 7)}};
    const std::string state = workers.text(row, 2);
    if (state == worker_state::kWaitingForLogin || state == worker_state::kVerification) {
      waiting.push_back({{"account", workers.text(row, 1)},
                         {"worker", workers.text(row, 0)}, {"state", state},
                         {"asked_seconds_ago", numberOrNull(workers, row, 8)},
                         {"id", workers.number(row, 9)}, {"snapshot_taken_at", numberOrNull(workers, row, 10)}});
    }
    workerList.push_back(std::move(w));
  }
  json deadList = json::array();
  for (int row = 0; row < dead.rows(); ++row) {
    deadList.push_back({{"id", dead.number(row, 0)},
                        {"url", dead.text(row, 1)},
                        {"error", dead.text(row, 2)},
                        {"finished_at", numberOrNull(dead, row, 3)}});
  }
  json unservedList = json::array();
  for (int row = 0; row < unserved.rows(); ++row) {
    unservedList.push_back(
        {{"id", unserved.number(row, 0)}, {"url", unserved.text(row, 1)}, {"account", unserved.text(row, 2)}});
  }
  json emptyList = json::array();
  for (int row = 0; row < empty.rows(); ++row) {
    emptyList.push_back(
        {{"job", empty.number(row, 0)}, {"page", empty.number(row, 1)}, {"stored_at", empty.number(row, 2)}});
  }
  json watchList = json::array();
  for (int row = 0; row < watches.rows(); ++row) {
    watchList.push_back({{"id", watches.number(row, 0)},
                         {"name", watches.text(row, 1)},
                         {"url", watches.text(row, 2)},
                         {"paused", watches.text(row, 3) == "t"},
                         {"next_run_at", numberOrNull(watches, row, 4)},
                         {"last_run_at", numberOrNull(watches, row, 5)},
                         {"last_changes", numberOrNull(watches, row, 6)},
                         {"last_complete", watches.isNull(row, 7) ? json(nullptr) : json(watches.text(row, 7) == "t")}});
  }
  json document = {
      {"now", now.number(0, 0)},
      {"jobs", byState},
      {"rate", {{"hour", rateSeries(rate, "h", 60, oldest, 0, 1)}, {"day", rateSeries(rate, "d", 24, oldest, 1, 60)}}},
      {"workers", workerList},
      {"waiting", waiting},
      {"unserved_jobs", unservedList},
      {"dead_jobs", {{"count", dead.rows() > 0 ? dead.number(0, 4) : 0}, {"latest", deadList}}},
      {"pages_without_items", {{"count", empty.rows() > 0 ? empty.number(0, 3) : 0}, {"latest", emptyList}}},
      {"watches", watchList},
  };
  return document;
}

}  // namespace controller::farm

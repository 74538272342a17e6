// dashboard_bench: the server time of the dashboard's views on a large farm
// (by default 1,000 jobs of 100 pages of 40 items: 100,000 pages and 4
// million items, and 50 watches of 90 runs of 44 items each) on a throwaway
// PostgreSQL: the overview, a job and a watch, each built as the server
// builds it, the median and the slowest of 20 rounds, and the overview's
// JSON size. Goal: 50 ms each, 200 KB for the overview.
//
//   dashboard_bench [--jobs N] [--pages N] [--items N] [--watches N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controller/farm/dashboard/detail_documents.h"
#include "controller/farm/dashboard/overview_document.h"
#include "controller/farm/farm_schema.h"
#include "controller/farm/pg_connection.h"
#include "tests/support/throwaway_postgres.h"

using namespace controller::farm;
using controller::Status;
using controller::StatusOr;
using Clock = std::chrono::steady_clock;

namespace {

struct Settings {
  int jobs = 1000, pages = 100, items = 40, watches = 50, runs = 90, watchItems = 44, rounds = 20;
};

bool parse(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    const int value = std::atoi(argv[i + 1]);
    if (value <= 0) return false;
    if (std::strcmp(argv[i], "--jobs") == 0) s.jobs = value;
    else if (std::strcmp(argv[i], "--pages") == 0) s.pages = value;
    else if (std::strcmp(argv[i], "--items") == 0) s.items = value;
    else if (std::strcmp(argv[i], "--watches") == 0) s.watches = value;
    else if (std::strcmp(argv[i], "--runs") == 0) s.runs = value;
    else return false;
  }
  return true;
}

bool run(PgConnection& db, const std::string& sql, std::initializer_list<PgValue> params = {}) {
  PgResult result = db.exec(sql, params);
  if (!result.ok()) std::fprintf(stderr, "dashboard_bench: %s\n", result.error().c_str());
  return result.ok();
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void time(const char* name, int rounds, const std::function<bool()>& view) {
  std::vector<double> took;
  for (int i = 0; i < rounds; ++i) {
    const Clock::time_point start = Clock::now();
    if (!view()) {
      std::printf("%-10s failed\n", name);
      return;
    }
    took.push_back(milliseconds(Clock::now() - start));
  }
  std::sort(took.begin(), took.end());
  std::printf("%-10s median %7.2f ms   slowest %7.2f ms   (goal 50 ms)\n", name, took[took.size() / 2], took.back());
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!parse(argc, argv, s)) {
    std::fprintf(stderr, "usage: dashboard_bench [--jobs N] [--pages N] [--items N] [--watches N] [--runs N]\n");
    return 2;
  }
  test_support::ThrowawayPostgres server;
  server.addSettings("shared_buffers = 512MB\nmax_wal_size = 4GB\n");
  std::string error;
  if (!server.create(&error) || !server.createDatabase("bench", &error)) {
    std::fprintf(stderr, "dashboard_bench: %s\n", error.c_str());
    return 1;
  }
  PgConnection db;
  Status ready = db.open(server.connectionString("bench"));
  if (ready.ok()) ready = migrateSchema(db).status();
  if (!ready.ok()) {
    error = ready.message();
    std::fprintf(stderr, "dashboard_bench: %s\n", error.c_str());
    return 1;
  }
  const Clock::time_point filling = Clock::now();
  // Jobs finished over the last day, a few dead; their pages and items.
  if (!run(db, "INSERT INTO farm.jobs (url, pages, state, last_error, added_at, finished_at) "
               "SELECT 'http://m.test/search?q=' || n, $2, CASE WHEN n % 50 = 0 THEN 'dead' ELSE 'done' END, "
               "  CASE WHEN n % 50 = 0 THEN 'page 3: no answer' END, now() - interval '1 day', "
               "  now() - (n || ' seconds')::interval FROM generate_series(1, $1) n",
           {s.jobs, s.pages}) ||
      !run(db, "INSERT INTO farm.pages (job_id, page, html, bytes, url, elapsed_ms, worker, claim, items, stored_at) "
               "SELECT j, p, '<div class=item>…</div>', 20000, 'u', 900, 'w', 1, CASE WHEN (j * 7 + p) % 997 = 0 THEN 0 ELSE $3 END, "
               "  now() - ((j * $2 + p) % 86400 || ' seconds')::interval "
               "FROM generate_series(1, $1) j, generate_series(1, $2) p",
           {s.jobs, s.pages, s.items}) ||
      !run(db, "INSERT INTO farm.items (job_id, page, position, item_id, item) "
               "SELECT j, p, i, (j * 31 + p * 7 + i) % 200000, jsonb_build_object('title', '商品 ' || i, 'price_value', "
               "  (j + p + i) % 500 + 0.5, 'shop', 'shop ' || i % 30, 'sales_value', i * 3) "
               "FROM generate_series(1, $1) j, generate_series(1, $2) p, generate_series(1, $3) i",
           {s.jobs, s.pages, s.items})) {
    return 1;
  }
  // Watches, each with its runs (jobs of their own), observations and items.
  if (!run(db, "INSERT INTO farm.watches (name, url, pages, every_s, tz, nominal_at, next_run_at) "
               "SELECT 'watch ' || n, 'http://m.test/search?q=w' || n, 1, 3600, 'UTC', now(), now() + interval '1 hour' "
               "FROM generate_series(1, $1) n",
           {s.watches}) ||
      !run(db, "INSERT INTO farm.jobs (url, pages, state, watch_id, finished_at) "
               "SELECT 'http://m.test/search?q=w' || w, 1, 'done', w, now() - (r || ' hours')::interval "
               "FROM generate_series(1, $1) w, generate_series(1, $2) r",
           {s.watches, s.runs}) ||
      !run(db, "INSERT INTO farm.watch_runs (job_id, watch_id, complete, items, identified, changes, judged_at) "
               "SELECT id, watch_id, true, $1, $1, 2, finished_at FROM farm.jobs WHERE watch_id IS NOT NULL",
           {s.watchItems}) ||
      !run(db, "INSERT INTO farm.observations (watch_id, job_id, item_id, price, sales, page, position, title, shop, location, url) "
               "SELECT r.watch_id, r.job_id, 'i' || i, 100 + (i * 13 + r.job_id) % 50, i, 1, i, '商品 ' || i, 'shop ' || i % 9, "
               "  '杭州', 'u' FROM farm.watch_runs r, generate_series(1, $1) i",
           {s.watchItems}) ||
      !run(db, "INSERT INTO farm.watch_items (watch_id, item_id, first_seen_job, last_seen_job, first_seen_at, last_seen_at, "
               "  first_price, last_price, low_price, high_price, runs_seen, title, url) "
               "SELECT w, 'i' || i, 1, 1, now() - interval '90 hours', now(), 100, 120, 100, 149, $2, '商品 ' || i, 'u' "
               "FROM generate_series(1, $1) w, generate_series(1, $3) i",
           {s.watches, s.runs, s.watchItems}) ||
      !run(db, "INSERT INTO farm.changes (watch_id, job_id, kind, item_id, old_price, new_price, title, alerted) "
               "SELECT watch_id, job_id, 'price', 'i1', 100, 101, '商品 1', false FROM farm.watch_runs, generate_series(1, 2)") ||
      !run(db, "VACUUM ANALYZE")) {
    return 1;
  }
  std::printf("PostgreSQL %d; %d jobs of %d pages of %d items (%lld items), %d watches of %d runs of %d items; filled in %.0f s\n",
              db.serverVersion(), s.jobs, s.pages, s.items, static_cast<long long>(s.jobs) * s.pages * s.items, s.watches,
              s.runs, s.watchItems, milliseconds(Clock::now() - filling) / 1000);

  size_t overviewBytes = 0;
  time("overview", s.rounds, [&] {
    const StatusOr<nlohmann::json> document = readOverview(db);
    if (!document.ok()) {
      error = document.status().message();
      return false;
    }
    overviewBytes = document->dump().size();
    return true;
  });
  const long long job = s.jobs / 2;
  // A document that was read and found.
  auto found = [&](const StatusOr<std::optional<nlohmann::json>>& document) {
    if (!document.ok()) error = document.status().message();
    return document.ok() && document->has_value();
  };
  time("job", s.rounds, [&] { return found(readJobDocument(db, job)); });
  time("watch", s.rounds, [&] { return found(readWatchDocument(db, s.watches / 2 + 1)); });
  std::printf("overview JSON: %zu bytes (goal 200 KB)\n", overviewBytes);
  if (!error.empty()) std::fprintf(stderr, "dashboard_bench: %s\n", error.c_str());
  return 0;
}

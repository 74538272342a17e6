// farm_bench: the queue itself on a throwaway PostgreSQL, with no agent.
//
//   farm_bench [--workers N] [--store N] [--pages-per-job N] [--page-bytes N]
//     N workers (8), each on its own connection with a fake agent that
//     answers at once, claim, store and finish N fake pages (10,000):
//     pages per second, claims per second and the claim times (median,
//     p99), deadlocks, jobs taken twice. Goal: at least 500 pages/s, so
//     that the queue is never what a farm waits on (an agent needs about
//     2 s a page). Last line: "farm: <pages/s> pages/s, p99 claim <ms> ms".
//
//   farm_bench --pages N
//     A farm that holds N stored pages of finished jobs (a year of them, 44
//     items a page), filled in bulk: its size on disk, and the time of
//     status, of a claim and of a store (with 44 items) there against the
//     same on an empty farm. Goal: claim and store as fast as on an empty
//     farm, status within 100 ms. Last line: "farm at <N> pages: status
//     <ms> ms, claim <ms> ms, store <ms> ms (empty: ...)".
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controller/farm/farm_schema.h"
#include "controller/farm/farm_status.h"
#include "controller/farm/job_queue.h"
#include "controller/farm/pg_connection.h"
#include "controller/files/page_store.h"
#include "tests/support/load_average.h"
#include "tests/support/throwaway_postgres.h"

namespace {

using namespace controller::farm;
using controller::Status;
using controller::StatusOr;
using Clock = std::chrono::steady_clock;

struct Settings {
  int workers = 8;
  int store = 10000;
  int pagesPerJob = 10;
  int pageBytes = 32 * 1024;
  long long yearPages = 0;  // --pages: the farm's size for the timings
};

bool parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return false;
    if (i + 1 >= argc) return false;
    long long value = std::atoll(argv[i + 1]);
    if (value <= 0 || value > 100'000'000) return false;
    if (std::strcmp(argv[i], "--workers") == 0) settings.workers = static_cast<int>(value);
    else if (std::strcmp(argv[i], "--store") == 0) settings.store = static_cast<int>(value);
    else if (std::strcmp(argv[i], "--pages-per-job") == 0) settings.pagesPerJob = static_cast<int>(value);
    else if (std::strcmp(argv[i], "--page-bytes") == 0) settings.pageBytes = static_cast<int>(value);
    else if (std::strcmp(argv[i], "--pages") == 0) settings.yearPages = value;
    else return false;
    ++i;
  }
  return true;
}

double ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The median and the 99th percentile of `times` (ms).
std::pair<double, double> medianAndP99(std::vector<double> times) {
  if (times.empty()) return {0, 0};
  std::sort(times.begin(), times.end());
  const size_t p99 = std::min(times.size() - 1, static_cast<size_t>(static_cast<double>(times.size()) * 0.99));
  return {times[times.size() / 2], times[p99]};
}

// A listing-like body of about `bytes`, different for every page.
std::string fakePage(long long job, int page, int bytes) {
  std::string html;
  // The extra 200 bytes leave room for the last item, which may run past the wanted size, and for
  // the pager after it, so the string need not grow again.
  html.reserve(static_cast<size_t>(bytes) + 200);
  for (int item = 0; static_cast<int>(html.size()) < bytes; ++item) {
    // The remainder keeps prices below 997: job 3, page 2, item 5 gives 21 + 26 + 155, a price of
    // 202.00.
    html += "<div class=\"item\"><a href=\"/item?id=" + std::to_string(job * 100000 + page * 100 + item) +
            "\">连衣裙 第" + std::to_string(page) + "页 款" + std::to_string(item) + "</a><span class=\"price\">￥" +
            std::to_string((job * 7 + page * 13 + item * 31) % 997) + ".00</span></div>\n";
  }
  html += "<div class=\"pager\"><span class=\"current\">" + std::to_string(page) + "</span></div>";
  return html;
}

// The 44 items of a page as the worker stores them.
std::string fakeItems(long long job, int page) {
  std::string items = "[";
  for (int item = 0; item < 44; ++item) {
    const long long id = 500000000000LL + job * 10000 + page * 50 + item;
    const int price = static_cast<int>((job * 7 + page * 13 + item * 31) % 997);
    items += std::string(item ? "," : "") + "{\"page\":" + std::to_string(page) + ",\"position\":" +
             std::to_string(item + 1) + ",\"id\":\"" + std::to_string(id) + "\",\"title\":\"连衣裙 女 夏 款" +
             std::to_string(item) + "\",\"url\":\"https://item.m.test/item.htm?id=" + std::to_string(id) +
             "\",\"price\":\"¥" + std::to_string(price) + ".00\",\"sales\":\"" + std::to_string(price * 3) +
             "人付款\",\"location\":\"浙江 杭州\",\"shop\":\"店铺" + std::to_string(item) +
             "\",\"price_value\":" + std::to_string(price) + ",\"sales_value\":" + std::to_string(price * 3) + "}";
  }
  return items + "]";
}

PageRecord fakeRecord(const ClaimedJob& job, int page, int bytes) {
  PageRecord record;
  record.page = page;
  record.html = fakePage(job.lease.job, page, bytes);
  record.bytes = record.html.size();
  record.url = job.url + "&page=" + std::to_string(page);
  record.nextUrl = job.url + "&page=" + std::to_string(page + 1);
  record.elapsedMs = 2000;
  record.taskTime = controller::utcTimestamp();
  record.taskGapMs = page > job.nextPage ? 2000 : -1;
  record.itemsJson = fakeItems(job.lease.job, page);
  record.items = 44;
  return record;
}

bool addJobs(PgConnection& db, int jobs, int pages, std::string* error) {
  PgResult added = db.exec(
      "INSERT INTO farm.jobs (url, pages) SELECT 'http://127.0.0.1:9/search?q=' || g, $2 FROM generate_series(1, $1) g",
      {jobs, pages});
  if (!added.ok() && error) *error = added.error();
  return added.ok();
}

int throughput(const Settings& settings, const std::string& url, PgConnection& setup) {
  std::string error;
  const int jobs = (settings.store + settings.pagesPerJob - 1) / settings.pagesPerJob;
  for (int j = 0; j < jobs; ++j) {
    int pages = std::min(settings.pagesPerJob, settings.store - j * settings.pagesPerJob);
    if (!addJobs(setup, 1, pages, &error)) {
      std::fprintf(stderr, "farm_bench: %s\n", error.c_str());
      return 1;
    }
  }
  std::printf("PostgreSQL %d on a Unix socket; %d jobs, %d pages of about %d bytes, %d workers; load average %s\n",
              setup.serverVersion(), jobs, settings.store, settings.pageBytes, settings.workers,
              test_support::loadAverage().c_str());

  QueueSettings queueSettings;
  std::atomic<long long> stored{0}, claims{0}, refused{0}, failures{0}, deadlocks{0};
  std::mutex timesLock;  // guards: claimTimes
  std::vector<double> claimTimes;
  std::vector<std::thread> workers;
  const Clock::time_point start = Clock::now();
  for (int w = 0; w < settings.workers; ++w) {
    workers.emplace_back([&, w] {
      PgConnection db;
      if (const Status opened = db.open(url); !opened.ok()) {
        std::fprintf(stderr, "farm_bench: worker %d: %s\n", w, opened.message().c_str());
        ++failures;
        return;
      }
      JobQueue queue(db, queueSettings);
      const std::string owner = "bench-" + std::to_string(w);
      std::vector<double> mine;
      auto fault = [&](const std::string& message) {
        if (message.find("deadlock") != std::string::npos) ++deadlocks;
        else ++failures;
      };
      for (;;) {
        ClaimedJob job;
        const Clock::time_point asked = Clock::now();
        const StatusOr<QueueOutcome> claimed = queue.claim(owner, "bench", job);
        if (!claimed.ok()) {
          fault(claimed.status().message());
          continue;
        }
        if (*claimed == QueueOutcome::kNothing) break;
        mine.push_back(ms(Clock::now() - asked));
        ++claims;
        for (int page = job.nextPage; page <= job.pages; ++page) {
          bool finished = false;
          const StatusOr<QueueOutcome> outcome =
              queue.storePage(job.lease, fakeRecord(job, page, settings.pageBytes), &finished);
          if (!outcome.ok()) {
            fault(outcome.status().message());
            break;
          } else if (*outcome == QueueOutcome::kOk) {
            ++stored;
          } else {
            ++refused;
            break;
          }
        }
      }
      std::lock_guard<std::mutex> hold(timesLock);
      claimTimes.insert(claimTimes.end(), mine.begin(), mine.end());
    });
  }
  for (auto& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  PgResult check = setup.exec(
      "SELECT (SELECT count(*) FROM farm.pages), (SELECT count(DISTINCT (job_id, page)) FROM farm.pages), "
      "(SELECT count(*) FROM farm.jobs WHERE state = 'done'), (SELECT count(*) FROM farm.jobs WHERE claims > 1), "
      "pg_size_pretty(pg_database_size(current_database()))");
  const long long rows = check.number(0, 0), distinct = check.number(0, 1), done = check.number(0, 2),
                  twice = check.number(0, 3);
  const auto [median, p99] = medianAndP99(claimTimes);
  std::printf("%lld pages stored in %.2f s by %lld claims (%.0f claims/s, claim median %.2f ms, p99 %.2f ms); "
              "%lld jobs done, %lld taken twice; %lld refused, %lld deadlocks, %lld errors; database %s\n",
              stored.load(), seconds, claims.load(), static_cast<double>(claims.load()) / seconds, median, p99, done,
              twice, refused.load(), deadlocks.load(), failures.load(), check.text(0, 4).c_str());
  if (rows != settings.store || distinct != rows || done != jobs || twice != 0 || failures != 0 || deadlocks != 0) {
    std::fprintf(stderr, "farm_bench: the queue lost or repeated work (%lld rows, %lld distinct, %lld done)\n", rows,
                 distinct, done);
    return 1;
  }
  std::printf("farm: %.0f pages/s, p99 claim %.2f ms\n", static_cast<double>(stored.load()) / seconds, p99);
  return 0;
}

struct Timings {
  double status = 0, claim = 0, claimP99 = 0, store = 0, storeP99 = 0;
};

// Status (median of 5), 200 claims of one-page jobs, 200 stores of 44 items
// each into one job, on the farm as it is.
// Whether a timed queue call went through; `error` gets why not.
bool queueCall(const StatusOr<QueueOutcome>& result, std::string* error) {
  if (!result.ok()) {
    if (error) *error = result.status().message();
    return false;
  }
  if (*result == QueueOutcome::kOk) return true;
  if (error) *error = "the queue refused the call";
  return false;
}

bool time(const std::string& url, Timings& timings, std::string* error) {
  PgConnection db;
  if (const Status opened = db.open(url); !opened.ok()) {
    if (error) *error = opened.message();
    return false;
  }
  std::vector<double> status, claims, stores;
  for (int i = 0; i < 5; ++i) {
    std::ostringstream ignored;
    const Clock::time_point start = Clock::now();
    if (const Status printed = printFarmStatus(db, ignored); !printed.ok()) {
      if (error) *error = printed.message();
      return false;
    }
    status.push_back(ms(Clock::now() - start));
  }
  constexpr int kSamples = 200;
  if (!addJobs(db, 1, kSamples, error)) return false;
  if (!addJobs(db, kSamples, 1, error)) return false;
  JobQueue queue(db, QueueSettings{});
  ClaimedJob big;
  if (!queueCall(queue.claim("timer-store", "bench", big), error)) return false;
  for (int page = 1; page <= kSamples; ++page) {
    PageRecord record = fakeRecord(big, page, 15000);
    bool finished = false;
    const Clock::time_point start = Clock::now();
    if (!queueCall(queue.storePage(big.lease, record, &finished), error)) return false;
    stores.push_back(ms(Clock::now() - start));
  }
  for (int i = 0; i < kSamples; ++i) {
    ClaimedJob job;
    const Clock::time_point start = Clock::now();
    if (!queueCall(queue.claim("timer-claim-" + std::to_string(i), "bench", job), error)) return false;
    claims.push_back(ms(Clock::now() - start));
  }
  // Leave the farm as it was found: the sample jobs go, with their pages.
  PgResult cleared = db.exec("DELETE FROM farm.jobs WHERE url LIKE 'http://127.0.0.1:9/%'");
  if (!cleared.ok()) {
    if (error) *error = cleared.error();
    return false;
  }
  timings.status = medianAndP99(status).first;
  std::tie(timings.claim, timings.claimP99) = medianAndP99(claims);
  std::tie(timings.store, timings.storeP99) = medianAndP99(stores);
  return true;
}

void printTimings(const char* farm, const Timings& t) {
  std::printf("%s: status %.1f ms; claim median %.2f ms, p99 %.2f ms; store (44 items) median %.2f ms, p99 %.2f ms\n",
              farm, t.status, t.claim, t.claimP99, t.store, t.storeP99);
}

// N pages of finished jobs of 10 pages, finished over the last 365 days,
// each with 44 items and an HTML of about 15 KB that differs from page to
// page; filled by `connections` sessions side by side, without the foreign
// key checks (the rows are consistent by construction).
bool fill(const std::string& url, long long pages, int connections, std::string* error) {
  PgConnection db;
  if (const Status opened = db.open(url); !opened.ok()) {
    if (error) *error = opened.message();
    return false;
  }
  const long long jobs = (pages + 9) / 10;
  PgResult added = db.exec(
      "INSERT INTO farm.jobs (url, pages, state, claims, added_at, finished_at) "
      "SELECT 'http://m.test/search?q=' || g, 10, 'done', 1, t - interval '30 seconds', t "
      "FROM generate_series(1, $1::bigint) g, LATERAL (SELECT now() - (365.0 * g / $1) * interval '1 day' AS t) x",
      {jobs});
  if (!added.ok()) {
    if (error) *error = added.error();
    return false;
  }
  PgResult range = db.exec("SELECT min(id), max(id) FROM farm.jobs");
  const long long first = range.number(0, 0), last = range.number(0, 1);
  std::atomic<bool> ok{true};
  std::mutex errorLock;  // guards: *error
  std::atomic<long long> next{first};
  constexpr long long kChunk = 500;  // jobs a statement
  std::vector<std::thread> fillers;
  const Clock::time_point start = Clock::now();
  for (int c = 0; c < connections; ++c) {
    fillers.emplace_back([&] {
      PgConnection session;
      const Status opened = session.open(url);
      const std::string why = opened.ok() ? "cannot set the replication role" : opened.message();
      if (!opened.ok() || !session.execScript("SET session_replication_role = replica").ok()) {
        ok = false;
        std::lock_guard<std::mutex> hold(errorLock);
        if (error) *error = why;
        return;
      }
      for (long long from = next.fetch_add(kChunk); from <= last && ok; from = next.fetch_add(kChunk)) {
        const std::string to = std::to_string(std::min(last, from + kChunk - 1));
        const std::string where = " WHERE j.id BETWEEN " + std::to_string(from) + " AND " + to;
        const std::string jobsOf = "FROM farm.jobs j, generate_series(1, j.pages) p" + where;
        PgResult pagesIn = session.execScript(
            "INSERT INTO farm.pages (job_id, page, html, bytes, url, next_url, elapsed_ms, task_sent_at, task_gap_ms,"
            "  stored_at, worker, claim, items, total_pages) "
            "SELECT j.id, p, '<div class=\"items\">' || (SELECT string_agg(format("
            "    '<div class=\"item\" data-id=\"%s\"><a class=\"title\" href=\"https://item.m.test/item.htm?id=%s\">"
            "连衣裙 女 夏 %s</a><span class=\"price\">¥%s.00</span><span class=\"deal\">%s人付款</span>"
            "<span class=\"location\">浙江 杭州</span><a class=\"shop\">%s</a><img src=\"//img.m.test/%s.jpg\">"
            "</div>', 5e11::bigint + j.id * 100 + p * 44 + i, 5e11::bigint + j.id * 100 + p * 44 + i,"
            "    left(md5(j.id::text || p || i), 8), (j.id * 7 + p * 13 + i * 31) % 997, (j.id + i) % 5000,"
            "    left(md5(i::text || j.id), 6), md5(p::text || i || j.id)), '') FROM generate_series(1, 44) i) ||"
            "  repeat('<script>var config = {\"lazy\": true, \"size\": 44};</script>', 80) || '</div>',"
            "  15000, j.url || '&page=' || p, j.url || '&page=' || (p + 1), 2000,"
            "  j.finished_at - (10 - p) * interval '2 seconds', 2000,"
            "  j.finished_at - (10 - p) * interval '2 seconds', 'bench@host:1', 1, 44, 100 " + jobsOf);
        PgResult itemsIn = pagesIn.ok() ? session.execScript(
            "INSERT INTO farm.items (job_id, page, position, item_id, item) "
            "SELECT j.id, p, i, (5e11::bigint + j.id * 100 + p * 44 + i)::text, jsonb_build_object("
            "  'page', p, 'position', i, 'id', (5e11::bigint + j.id * 100 + p * 44 + i)::text,"
            "  'title', '连衣裙 女 夏 ' || left(md5(j.id::text || p || i), 8),"
            "  'url', 'https://item.m.test/item.htm?id=' || (5e11::bigint + j.id * 100 + p * 44 + i),"
            "  'price', '¥' || ((j.id * 7 + p * 13 + i * 31) % 997) || '.00', 'sales', ((j.id + i) % 5000) || '人付款',"
            "  'location', '浙江 杭州', 'shop', left(md5(i::text || j.id), 6),"
            "  'price_value', (j.id * 7 + p * 13 + i * 31) % 997, 'sales_value', (j.id + i) % 5000) " +
            std::string("FROM farm.jobs j, generate_series(1, j.pages) p, generate_series(1, 44) i") + where)
                                         : std::move(pagesIn);
        if (!itemsIn.ok()) {
          ok = false;
          std::lock_guard<std::mutex> hold(errorLock);
          if (error) *error = itemsIn.error();
          return;
        }
      }
    });
  }
  for (auto& filler : fillers) filler.join();
  if (!ok) return false;
  std::printf("filled %lld jobs, %lld pages and %lld items in %.0f s\n", jobs, jobs * 10, jobs * 440,
              std::chrono::duration<double>(Clock::now() - start).count());
  PgResult analyzed = db.execScript("VACUUM ANALYZE");
  if (!analyzed.ok() && error) *error = analyzed.error();
  return analyzed.ok();
}

int yearOfPages(const Settings& settings, const std::string& url, PgConnection& setup) {
  std::string error;
  std::printf("PostgreSQL %d on a Unix socket; a farm of %lld pages; load average %s\n", setup.serverVersion(),
              settings.yearPages, test_support::loadAverage().c_str());
  Timings empty, full;
  if (!time(url, empty, &error)) {
    std::fprintf(stderr, "farm_bench: %s\n", error.c_str());
    return 1;
  }
  printTimings("empty farm", empty);
  if (!fill(url, settings.yearPages, 6, &error)) {
    std::fprintf(stderr, "farm_bench: filling the farm: %s\n", error.c_str());
    return 1;
  }
  PgResult sizes = setup.exec(
      "SELECT pg_size_pretty(pg_database_size(current_database())), "
      "  pg_size_pretty(pg_table_size('farm.pages')), pg_size_pretty(pg_indexes_size('farm.pages')), "
      "  pg_size_pretty(pg_table_size('farm.items')), pg_size_pretty(pg_indexes_size('farm.items')), "
      "  pg_size_pretty(pg_total_relation_size('farm.jobs')), (SELECT count(*) FROM farm.pages)");
  std::printf("on disk: database %s; pages %s (+ %s of indexes), items %s (+ %s of indexes), jobs %s; %s pages\n",
              sizes.text(0, 0).c_str(), sizes.text(0, 1).c_str(), sizes.text(0, 2).c_str(), sizes.text(0, 3).c_str(),
              sizes.text(0, 4).c_str(), sizes.text(0, 5).c_str(), sizes.text(0, 6).c_str());
  if (!time(url, full, &error)) {
    std::fprintf(stderr, "farm_bench: %s\n", error.c_str());
    return 1;
  }
  printTimings("full farm", full);
  std::printf("farm at %lld pages: status %.1f ms, claim %.2f ms, store %.2f ms (empty: %.1f, %.2f, %.2f)\n",
              settings.yearPages, full.status, full.claim, full.store, empty.status, empty.claim, empty.store);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: farm_bench [--workers N] [--store N] [--pages-per-job N] [--page-bytes N]\n"
                 "       farm_bench --pages N\n");
    return 2;
  }
  test_support::ThrowawayPostgres server(/*durable=*/true);
  // A server set up for the machine, as a farm's would be.
  server.addSettings("max_connections = " + std::to_string(settings.workers + 50) +
                     "\nshared_buffers = 2GB\nmax_wal_size = 8GB\n");
  std::string error;
  if (!server.create(&error) || !server.createDatabase("bench", &error)) {
    std::fprintf(stderr, "farm_bench: %s\n", error.c_str());
    return 1;
  }
  const std::string url = server.connectionString("bench");
  PgConnection setup;
  Status ready = setup.open(url);
  if (ready.ok()) ready = migrateSchema(setup).status();
  if (!ready.ok()) {
    error = ready.message();
    std::fprintf(stderr, "farm_bench: %s\n", error.c_str());
    return 1;
  }
  return settings.yearPages > 0 ? yearOfPages(settings, url, setup) : throughput(settings, url, setup);
}

// farm_bench: 8 workers claim, store and finish 10,000 fake pages on a
// throwaway PostgreSQL, each with its own connection, with no agent: what
// the queue itself costs. Goal: at least 500 pages/s, so that the queue is
// never what a farm waits on (an agent needs about 2 s a page). The last
// line is "farm: <pages/s> pages/s".
//
//   farm_bench [--workers N] [--pages N] [--pages-per-job N] [--page-bytes N]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "controller/farm/farm_schema.h"
#include "controller/farm/job_queue.h"
#include "controller/farm/pg_connection.h"
#include "controller/files/page_store.h"
#include "tests/support/load_average.h"
#include "tests/support/throwaway_postgres.h"

namespace {

using namespace controller::farm;
using Clock = std::chrono::steady_clock;

struct Settings {
  int workers = 8;
  int pages = 10000;
  int pagesPerJob = 10;
  int pageBytes = 32 * 1024;
};

bool parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return false;
    if (i + 1 >= argc) return false;
    int value = std::atoi(argv[i + 1]);
    if (value <= 0) return false;
    if (std::strcmp(argv[i], "--workers") == 0) settings.workers = value;
    else if (std::strcmp(argv[i], "--pages") == 0) settings.pages = value;
    else if (std::strcmp(argv[i], "--pages-per-job") == 0) settings.pagesPerJob = value;
    else if (std::strcmp(argv[i], "--page-bytes") == 0) settings.pageBytes = value;
    else return false;
    ++i;
  }
  return true;
}

// A listing-like body of about `bytes`, different for every page.
std::string fakePage(long long job, int page, int bytes) {
  std::string html;
  html.reserve(static_cast<size_t>(bytes) + 200);
  for (int item = 0; static_cast<int>(html.size()) < bytes; ++item) {
    html += "<div class=\"item\"><a href=\"/item?id=" + std::to_string(job * 100000 + page * 100 + item) +
            "\">连衣裙 第" + std::to_string(page) + "页 款" + std::to_string(item) + "</a><span class=\"price\">￥" +
            std::to_string((job * 7 + page * 13 + item * 31) % 997) + ".00</span></div>\n";
  }
  html += "<div class=\"pager\"><span class=\"current\">" + std::to_string(page) + "</span></div>";
  return html;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse(argc, argv, settings)) {
    std::fprintf(stderr, "usage: farm_bench [--workers N] [--pages N] [--pages-per-job N] [--page-bytes N]\n");
    return 2;
  }
  test_support::ThrowawayPostgres server(/*durable=*/true);
  std::string error;
  if (!server.create(&error) || !server.createDatabase("bench", &error)) {
    std::fprintf(stderr, "farm_bench: %s\n", error.c_str());
    return 1;
  }
  const std::string url = server.connectionString("bench");
  PgConnection setup;
  int from = 0;
  if (!setup.open(url, &error) || !migrateSchema(setup, &from, &error)) {
    std::fprintf(stderr, "farm_bench: %s\n", error.c_str());
    return 1;
  }
  const int jobs = (settings.pages + settings.pagesPerJob - 1) / settings.pagesPerJob;
  for (int j = 0; j < jobs; ++j) {
    int pages = std::min(settings.pagesPerJob, settings.pages - j * settings.pagesPerJob);
    PgResult added = setup.exec("INSERT INTO farm.jobs (url, pages) VALUES ($1, $2)",
                                {"http://127.0.0.1:9/search?q=" + std::to_string(j), pages});
    if (!added.ok()) {
      std::fprintf(stderr, "farm_bench: %s\n", added.error().c_str());
      return 1;
    }
  }
  std::printf("PostgreSQL %d on a Unix socket; %d jobs, %d pages of about %d bytes, %d workers; load average %s\n",
              setup.serverVersion(), jobs, settings.pages, settings.pageBytes, settings.workers,
              test_support::loadAverage().c_str());

  QueueSettings queueSettings;
  std::atomic<long long> stored{0}, claims{0}, refused{0}, failures{0};
  std::vector<std::thread> workers;
  const Clock::time_point start = Clock::now();
  for (int w = 0; w < settings.workers; ++w) {
    workers.emplace_back([&, w] {
      PgConnection db;
      std::string why;
      if (!db.open(url, &why)) {
        ++failures;
        return;
      }
      JobQueue queue(db, queueSettings);
      const std::string owner = "bench-" + std::to_string(w);
      for (;;) {
        ClaimedJob job;
        QueueOutcome outcome = queue.claim(owner, "bench", job, nullptr);
        if (outcome == QueueOutcome::kNothing) return;
        if (outcome != QueueOutcome::kOk) {
          ++failures;
          return;
        }
        ++claims;
        for (int page = job.nextPage; page <= job.pages; ++page) {
          PageRecord record;
          record.page = page;
          record.html = fakePage(job.lease.job, page, settings.pageBytes);
          record.bytes = record.html.size();
          record.url = job.url + "&page=" + std::to_string(page);
          record.nextUrl = job.url + "&page=" + std::to_string(page + 1);
          record.elapsedMs = 2000;
          record.taskTime = controller::utcTimestamp();
          record.taskGapMs = page > job.nextPage ? 2000 : -1;
          bool finished = false;
          outcome = queue.storePage(job.lease, record, &finished, nullptr);
          if (outcome == QueueOutcome::kOk) ++stored;
          else if (outcome == QueueOutcome::kLeaseLost) { ++refused; break; }
          else { ++failures; return; }
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  PgResult check = setup.exec(
      "SELECT (SELECT count(*) FROM farm.pages), (SELECT count(DISTINCT (job_id, page)) FROM farm.pages), "
      "(SELECT count(*) FROM farm.jobs WHERE state = 'done'), pg_size_pretty(pg_database_size(current_database()))");
  const long long rows = check.number(0, 0);
  const long long distinct = check.number(0, 1);
  const long long done = check.number(0, 2);
  std::printf("%lld pages stored in %.2f s by %lld claims; %lld jobs done; %lld refused, %lld errors; database %s\n",
              stored.load(), seconds, claims.load(), done, refused.load(), failures.load(), check.text(0, 3).c_str());
  if (rows != settings.pages || distinct != rows || done != jobs || failures != 0) {
    std::fprintf(stderr, "farm_bench: the queue lost or repeated work (%lld rows, %lld distinct, %lld done)\n", rows,
                 distinct, done);
    return 1;
  }
  std::printf("farm: %.0f pages/s\n", static_cast<double>(stored.load()) / seconds);
  return 0;
}

// watch_bench: 8 processes (threads, each with its own connection) compete
// for the due ticks of 1,000 watches on a throwaway PostgreSQL, several
// rounds: how fast ticks become jobs, and that each tick became exactly one.
// The last line is "ticks: <ticks/s>/s".
//
//   watch_bench [--workers N] [--watches N] [--rounds N] [--batch N]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "controller/farm/farm_schema.h"
#include "controller/farm/pg_connection.h"
#include "controller/farm/watch/watch_schedule.h"
#include "tests/support/load_average.h"
#include "tests/support/throwaway_postgres.h"

namespace {

using namespace controller::farm;
using controller::Status;
using controller::StatusOr;
using Clock = std::chrono::steady_clock;

struct Settings {
  int workers = 8;
  int watches = 1000;
  int rounds = 5;
  int batch = 20;  // ticks one look takes on at most, as a worker's idle look does
};

bool parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) return false;
    const int value = std::atoi(argv[i + 1]);
    if (value <= 0) return false;
    if (std::strcmp(argv[i], "--workers") == 0) settings.workers = value;
    else if (std::strcmp(argv[i], "--watches") == 0) settings.watches = value;
    else if (std::strcmp(argv[i], "--rounds") == 0) settings.rounds = value;
    else if (std::strcmp(argv[i], "--batch") == 0) settings.batch = value;
    else return false;
    ++i;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse(argc, argv, settings)) {
    std::fprintf(stderr, "usage: watch_bench [--workers N] [--watches N] [--rounds N] [--batch N]\n");
    return 2;
  }
  test_support::ThrowawayPostgres server(/*durable=*/true);
  std::string error;
  if (!server.create(&error) || !server.createDatabase("bench", &error)) {
    std::fprintf(stderr, "watch_bench: %s\n", error.c_str());
    return 1;
  }
  const std::string url = server.connectionString("bench");
  PgConnection setup;
  Status ready = setup.open(url);
  if (ready.ok()) ready = migrateSchema(setup).status();
  if (!ready.ok()) {
    error = ready.message();
    std::fprintf(stderr, "watch_bench: %s\n", error.c_str());
    return 1;
  }
  PgResult added = setup.exec(
      "INSERT INTO farm.watches (url, pages, every_s, jitter_s, tz, nominal_at, next_run_at) "
      "SELECT 'http://127.0.0.1:9/search?q=' || n, 3, 3600, 60, 'Asia/Shanghai', now() - interval '1 second', "
      "  now() - interval '1 second' FROM generate_series(1, $1) n",
      {settings.watches});
  if (!added.ok()) {
    std::fprintf(stderr, "watch_bench: %s\n", added.error().c_str());
    return 1;
  }
  std::printf("PostgreSQL %d on a Unix socket; %d watches, %d rounds, %d processes taking up to %d ticks a look; "
              "load average %s\n",
              setup.serverVersion(), settings.watches, settings.rounds, settings.workers, settings.batch,
              test_support::loadAverage().c_str());
  double busy = 0;
  long long total = 0;
  std::atomic<long long> failures{0};
  for (int round = 1; round <= settings.rounds; ++round) {
    std::atomic<long long> taken{0};
    std::vector<std::thread> workers;
    const Clock::time_point start = Clock::now();
    for (int w = 0; w < settings.workers; ++w) {
      workers.emplace_back([&] {
        PgConnection db;
        if (!db.open(url).ok()) {
          ++failures;
          return;
        }
        // Until a few looks in a row find nothing: a neighbour's locked
        // rows are passed over, so one empty look proves nothing.
        for (int empty = 0; empty < 3;) {
          const StatusOr<int> ticks = takeDueTicks(db, settings.batch);
          if (!ticks.ok()) {
            ++failures;
            return;
          }
          const int got = *ticks;
          taken += got;
          empty = got == 0 ? empty + 1 : 0;
        }
      });
    }
    for (auto& worker : workers) worker.join();
    busy += std::chrono::duration<double>(Clock::now() - start).count();
    total += taken;
    // The runs end and every watch is due again.
    setup.exec("UPDATE farm.jobs SET state = 'done' WHERE state = 'pending'");
    setup.exec("UPDATE farm.watches SET next_run_at = now() - interval '1 second'");
  }
  PgResult check = setup.exec(
      "SELECT count(*), count(DISTINCT watch_id), min(n), max(n) FROM "
      "(SELECT watch_id, count(*) AS n FROM farm.jobs GROUP BY watch_id) w");
  const long long watches = check.number(0, 1);
  std::printf("%lld ticks in %.2f s; %lld watches with %lld to %lld jobs each; %lld errors\n", total, busy, watches,
              check.number(0, 2), check.number(0, 3), failures.load());
  if (total != static_cast<long long>(settings.watches) * settings.rounds || watches != settings.watches ||
      check.number(0, 2) != settings.rounds || check.number(0, 3) != settings.rounds || failures != 0) {
    std::fprintf(stderr, "watch_bench: a tick was lost or taken twice\n");
    return 1;
  }
  std::printf("ticks: %.0f/s\n", static_cast<double>(total) / busy);
  return 0;
}

// farm_agents_bench: the farm's throughput on this machine with 1, 2 and 4
// agents, each served by its own worker with its own account and job,
// reading the simulator's listing pages into a throwaway PostgreSQL. A run's
// rate is its pages over the time from queueing its jobs to its last page
// stored, both on the database's clock. Goal: N agents reach at least
// 0.9 x N x one agent's rate. The last line is
// "farm agents: <N> -> <ratio>, ..." with each ratio to N x one agent's rate.
//
//   farm_agents_bench [--pages N] [--agents 1,2,4]
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controller/farm/farm_schema.h"
#include "controller/farm/pg_connection.h"
#include "tests/e2e/farm/farm_seat.h"
#include "tests/support/load_average.h"
#include "tests/support/throwaway_postgres.h"

namespace {

using namespace e2e::farm;
using controller::farm::PgConnection;
using controller::farm::PgResult;
using Clock = std::chrono::steady_clock;


// The query must give a single boolean, which PostgreSQL writes as "t" when true. A query that
// fails counts as not yet true and is tried again after 100 ms, so a lasting error shows up as a
// timeout.
bool waitFor(PgConnection& db, const std::string& sql, std::chrono::seconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (Clock::now() < end) {
    PgResult result = db.exec(sql);
    if (result.ok() && result.text(0, 0) == "t") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The totals of one run over all its agents. A run with no measured time has the rate 0 rather
// than a division by zero.
struct Measure {
  long long pages = 0;
  double seconds = 0;
  double rate() const { return seconds > 0 ? static_cast<double>(pages) / seconds : 0; }
};

// One run with `agents` seats; false with the reason on stderr.
bool measure(test_support::ThrowawayPostgres& server, const std::string& origin, int agents, int pages,
             Measure& result) {
  const std::string name = "bench_" + std::to_string(agents);
  std::string error;
  PgConnection db;
  controller::Status ready = server.createDatabase(name, &error) ? db.open(server.connectionString(name))
                                                                 : controller::Status::database(error);
  if (ready.ok()) ready = controller::farm::migrateSchema(db).status();
  if (!ready.ok()) {
    error = ready.message();
    std::fprintf(stderr, "farm_agents_bench: %s\n", error.c_str());
    return false;
  }
  const std::string url = server.connectionString(name);
  std::vector<std::unique_ptr<Seat>> seats;
  for (int i = 1; i <= agents; ++i) {
    const std::string account = "account" + std::to_string(i);
    seats.push_back(startSeat(url, origin, "worker" + std::to_string(i), account, {}, {}, &error));
    if (!seats.back()) {
      std::fprintf(stderr, "farm_agents_bench: %s\n", error.c_str());
      return false;
    }
  }
  auto diagnostics = [&] {
    for (auto& seat : seats) std::fprintf(stderr, "%s:\n%s%s\n", seat->name.c_str(), seat->worker->output().c_str(),
                                          seat->worker->errors().c_str());
  };
  if (!waitFor(db, "SELECT count(*) = " + std::to_string(agents) + " FROM farm.workers WHERE state = 'idle'",
               std::chrono::seconds(120))) {
    std::fprintf(stderr, "farm_agents_bench: the agents did not all get ready\n");
    diagnostics();
    return false;
  }
  for (int i = 1; i <= agents; ++i) {
    if (addJob(url, origin, pages, "account" + std::to_string(i), &error) == 0) {
      std::fprintf(stderr, "farm_agents_bench: %s\n", error.c_str());
      return false;
    }
  }
  if (!waitFor(db, "SELECT bool_and(state = 'done') FROM farm.jobs", std::chrono::seconds(60 + 10 * pages))) {
    std::fprintf(stderr, "farm_agents_bench: the jobs did not finish\n");
    diagnostics();
    return false;
  }
  PgResult figures = db.exec(
      "SELECT count(*), extract(epoch FROM max(p.stored_at) - min(j.added_at)) "
      "FROM farm.pages p JOIN farm.jobs j ON j.id = p.job_id");
  result.pages = figures.number(0, 0);
  result.seconds = std::atof(figures.text(0, 1).c_str());
  for (auto& seat : seats) seat->worker->signal(SIGTERM);
  for (auto& seat : seats) seat->worker->wait(10000);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 12;
  std::vector<int> counts = {1, 2, 4};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
      pages = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--agents") == 0 && i + 1 < argc) {
      counts.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) counts.push_back(std::atoi(item.c_str()));
    } else {
      std::fprintf(stderr, "usage: farm_agents_bench [--pages N] [--agents 1,2,4]\n");
      return 2;
    }
  }
  // The first result is the base of each ratio in the last line, so the run with one agent has to
  // come first.
  if (pages < 1 || counts.empty() || counts[0] != 1) {
    std::fprintf(stderr, "farm_agents_bench: --pages must be at least 1, and --agents must start with 1\n");
    return 2;
  }
  test_support::ThrowawayPostgres server(/*durable=*/true);
  std::string error;
  if (!server.create(&error)) {
    std::fprintf(stderr, "farm_agents_bench: %s\n", error.c_str());
    return 1;
  }
  e2e::jobs::Simulator simulator;
  if (simulator.origin().empty()) {
    std::fprintf(stderr, "farm_agents_bench: the simulator did not start\n");
    return 1;
  }
  std::printf("%d pages per agent; load average %s\n", pages, test_support::loadAverage().c_str());
  std::vector<Measure> results;
  for (int agents : counts) {
    Measure result;
    if (!measure(server, simulator.origin(), agents, pages, result)) return 1;
    results.push_back(result);
    std::printf("agents %d: %lld pages in %.1f s: %.3f pages/s, %.3f per agent (load average %s)\n", agents,
                result.pages, result.seconds, result.rate(), result.rate() / agents, test_support::loadAverage().c_str());
    // Runs take minutes; flushing shows each result at once, also when the output goes to a pipe.
    std::fflush(stdout);
  }
  std::string last = "farm agents:";
  for (size_t i = 0; i < counts.size(); ++i) {
    char part[64];
    // With one agent at 0.50 pages/s and four at 1.90, the last ratio is 1.90 / (4 * 0.50),
    // printed as "4 -> 0.95". The first entry compares the base with itself.
    std::snprintf(part, sizeof part, "%s %d -> %.2f", i == 0 ? "" : ",", counts[i],
                  results[i].rate() / (counts[i] * results[0].rate()));
    last += part;
  }
  std::printf("%s\n", last.c_str());
  return 0;
}

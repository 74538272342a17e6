// A farm run for end-to-end tests: a throwaway PostgreSQL with the farm's
// tables, the marketplace simulator, and seats of a worker and its agent
// with short leases, polls and back-offs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/farm/pg_connection.h"
#include "tests/e2e/farm/farm_seat.h"
#include "tests/support/throwaway_postgres.h"

namespace e2e::farm {

class FarmRun : public ::testing::Test {
 protected:
  void SetUp() override;

  // Starts worker `name` for `account` and then its agent. Extra options go
  // to the worker after the defaults and win over them.
  Seat& seat(const std::string& name, const std::string& account, const std::vector<std::string>& options = {});
  // A new agent for the seat's worker, with a new profile.
  void startAgent(Seat& seat);
  // Kills the agent and the browser it started.
  static void killAgent(Seat& seat);

  // "controller farm add" of a search of `pages` pages (of the simulator's
  // `path`); the job's id.
  long long addJob(int pages, const std::string& account = "", const std::string& path = "/search?q=123");

  // One value of a query, "" for none; a failed query fails the test.
  std::string value(const std::string& sql);
  // Waits until the query yields "t"; false after `timeoutMs`.
  bool eventually(const std::string& sql, int timeoutMs = jobs::kJobTimeoutMs);
  // The seat whose worker holds job `job` now, or null.
  Seat* holder(long long job);
  // The holder of job `job` once at least `pages` of its pages are stored:
  // a state that lasts, unlike the page a worker is at, which a busy
  // machine may not see before the worker has passed it.
  Seat* holderOnceStored(long long job, int pages);
  // The page the worker of `seat`, killed or stopped while it held job
  // `job`, did not store: the one after all it stored. Read once another
  // worker has claimed the job, when the fence lets no late page in.
  int pageLeftBy(long long job, const Seat& seat);
  // "page:worker/claim ..." of job `job`, in page order.
  std::string pagesOf(long long job);
  // Every page of the job stored once, holding the page it should hold,
  // with its items.
  void expectEveryPageOnce(long long job, int pages);

  std::string diagnostics() const;
  // What the workers, the programs and the test connect to.
  virtual std::string databaseUrl() const { return postgres_.connectionString("farm"); }

  // Set before SetUp by a fixture that needs them: the simulator's options,
  // and the agents' options and X display.
  std::vector<std::string> simulatorOptions_;
  std::vector<std::string> agentOptions_;
  std::string display_;

  test_support::ThrowawayPostgres postgres_;
  controller::farm::PgConnection db_;
  std::unique_ptr<jobs::Simulator> simulator_;
  std::vector<std::unique_ptr<Seat>> seats_;
};

}  // namespace e2e::farm

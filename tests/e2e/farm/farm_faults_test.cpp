// Faults in a running farm, with real agents reading the simulator's pages:
// a worker killed or stopped past its lease, an agent killed, the database
// restarted. Every page ends up stored once, holding the page it should.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/e2e/farm/farm_run.h"

namespace e2e::farm {
namespace {

constexpr int kPages = 6;

// Both seats ready: their workers wait for jobs.
#define ASSERT_SEATS_IDLE(count)                                                                       \
  ASSERT_TRUE(eventually("SELECT count(*) = " #count " FROM farm.workers WHERE state = 'idle'")) \
      << diagnostics()

using FarmFaults = FarmRun;

// kill -9 of the worker in the middle of page 3: its lease lapses, the other
// worker resumes at page 3 and finishes the job.
TEST_F(FarmFaults, AWorkerKilledMidPageLeavesItsJobToAnother) {
  seat("w1", "alice");
  seat("w2", "bob");
  ASSERT_SEATS_IDLE(2);
  const long long job = addJob(kPages);
  ASSERT_TRUE(eventually("SELECT page = 3 FROM farm.workers WHERE job_id = " + std::to_string(job))) << diagnostics();
  Seat* victim = holder(job);
  ASSERT_NE(victim, nullptr) << diagnostics();
  victim->worker->signal(SIGKILL);
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + std::to_string(job))) << diagnostics();

  expectEveryPageOnce(job, kPages);
  const std::string other = victim->name == "w1" ? "w2" : "w1";
  EXPECT_EQ(pagesOf(job), "1:" + victim->name + "/1 2:" + victim->name + "/1 3:" + other + "/2 4:" + other +
                              "/2 5:" + other + "/2 6:" + other + "/2")
      << diagnostics();
}

// The agent dies in the middle of page 3: its worker gives the job back,
// waits for an agent, and finishes the job with the new one.
TEST_F(FarmFaults, AnAgentKilledMidJobSendsTheJobBackUntilAnAgentReturns) {
  Seat& only = seat("w1", "alice");
  ASSERT_SEATS_IDLE(1);
  const long long job = addJob(kPages);
  const std::string id = std::to_string(job);
  ASSERT_TRUE(eventually("SELECT page = 3 FROM farm.workers WHERE job_id = " + id)) << diagnostics();
  killAgent(only);
  ASSERT_TRUE(eventually("SELECT state = 'waiting for its agent' FROM farm.workers")) << diagnostics();
  EXPECT_EQ(value("SELECT state || ' ' || failures || ' ' || coalesce(lease_owner, '-') || ' ' || last_error "
                  "FROM farm.jobs WHERE id = " + id),
            "pending 1 - page 3: the agent went away")
      << diagnostics();

  startAgent(only);
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + id)) << diagnostics();
  expectEveryPageOnce(job, kPages);
  EXPECT_EQ(value("SELECT count(*) FROM farm.pages WHERE job_id = " + id + " AND page >= 3 AND claim = 2"), "4");
}

// The server restarts while two workers are in the middle of their jobs:
// they connect again with back-off and store what they read meanwhile.
TEST_F(FarmFaults, ADatabaseRestartLosesNoPageAndStoresNoneTwice) {
  const std::vector<std::string> longLease = {"--lease", "20"};
  seat("w1", "alice", longLease);
  seat("w2", "bob", longLease);
  ASSERT_SEATS_IDLE(2);
  const long long first = addJob(kPages);
  const long long second = addJob(kPages);
  ASSERT_TRUE(eventually("SELECT count(*) >= 3 FROM farm.pages")) << diagnostics();
  std::string error;
  ASSERT_TRUE(postgres_.stop(&error)) << error;
  // Away until both workers noticed, so that pages arrive meanwhile.
  for (const auto& seat : seats_) {
    ASSERT_TRUE(seat->worker->waitForErrors("database connection lost", jobs::kStartTimeoutMs))
        << diagnostics();
  }
  ASSERT_TRUE(postgres_.start(&error)) << error;
  ASSERT_TRUE(eventually("SELECT count(*) = 2 FROM farm.jobs WHERE state = 'done'")) << diagnostics();

  expectEveryPageOnce(first, kPages);
  expectEveryPageOnce(second, kPages);
  for (const auto& seat : seats_) {
    EXPECT_NE(seat->worker->errors().find("database connection lost"), std::string::npos) << diagnostics();
    EXPECT_NE(seat->worker->errors().find("database connection back"), std::string::npos) << diagnostics();
  }
}

// A worker stopped (SIGSTOP) while it waits for page 3, past its lease: the
// other worker takes the job over. Let go again, the stopped worker gets its
// late page 3 refused by the fence, and goes on to work as before.
TEST_F(FarmFaults, AWorkerThatOutlivesItsLeaseHasItsLatePageRefused) {
  seat("w1", "alice");
  seat("w2", "bob");
  ASSERT_SEATS_IDLE(2);
  const long long job = addJob(kPages);
  const std::string id = std::to_string(job);
  ASSERT_TRUE(eventually("SELECT page = 3 FROM farm.workers WHERE job_id = " + id)) << diagnostics();
  Seat* sleeper = holder(job);
  ASSERT_NE(sleeper, nullptr) << diagnostics();
  sleeper->worker->signal(SIGSTOP);
  const std::string other = sleeper->name == "w1" ? "w2" : "w1";
  ASSERT_TRUE(eventually("SELECT worker = '" + other + "' FROM farm.pages WHERE job_id = " + id + " AND page = 3"))
      << diagnostics();
  sleeper->worker->signal(SIGCONT);
  ASSERT_TRUE(sleeper->worker->waitForErrors("job " + id + " page 3: not stored, the lease was lost",
                                  jobs::kStartTimeoutMs))
      << diagnostics();
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + id)) << diagnostics();
  expectEveryPageOnce(job, kPages);
  EXPECT_EQ(value("SELECT count(*) FROM farm.pages WHERE job_id = " + id + " AND page >= 3 AND worker = '" +
                  sleeper->name + "'"),
            "0");

  // It carries on: a job only its account may take is done by it.
  const std::string account = sleeper->name == "w1" ? "alice" : "bob";
  const long long next = addJob(2, account);
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + std::to_string(next))) << diagnostics();
  EXPECT_EQ(pagesOf(next), "1:" + sleeper->name + "/1 2:" + sleeper->name + "/1") << diagnostics();
}

}  // namespace
}  // namespace e2e::farm

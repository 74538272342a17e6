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

// A job's pages as pagesOf gives them: those before `page` stored by `first`
// on the first claim, the rest by `second` on the second.
std::string pagesSplitAt(int page, const std::string& first, const std::string& second) {
  std::string pages;
  for (int at = 1; at <= kPages; ++at) {
    pages += (at > 1 ? " " : "") + std::to_string(at) + ":" +
             (at < page ? first + "/1" : second + "/2");
  }
  return pages;
}

// kill -9 of the worker in the middle of its job: its lease lapses, the other
// worker resumes at the page the first one did not store and finishes.
TEST_F(FarmFaults, AWorkerKilledMidPageLeavesItsJobToAnother) {
  seat("w1", "alice");
  seat("w2", "bob");
  ASSERT_SEATS_IDLE(2);
  const long long job = addJob(kPages);
  Seat* victim = holderOnceStored(job, 2);
  ASSERT_NE(victim, nullptr) << diagnostics();
  victim->worker->signal(SIGKILL);
  const int killedAt = pageLeftBy(job, *victim);
  ASSERT_GT(killedAt, 0) << "no other worker claimed the job\n" << diagnostics();
  ASSERT_LE(killedAt, kPages) << "the job ended before its worker was killed\n" << diagnostics();
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + std::to_string(job))) << diagnostics();

  expectEveryPageOnce(job, kPages);
  const std::string other = victim->name == "w1" ? "w2" : "w1";
  EXPECT_EQ(pagesOf(job), pagesSplitAt(killedAt, victim->name, other)) << diagnostics();
}

// The agent dies in the middle of the job: its worker gives the job back,
// waits for an agent, and finishes the job with the new one.
TEST_F(FarmFaults, AnAgentKilledMidJobSendsTheJobBackUntilAnAgentReturns) {
  Seat& only = seat("w1", "alice");
  ASSERT_SEATS_IDLE(1);
  const long long job = addJob(kPages);
  const std::string id = std::to_string(job);
  ASSERT_NE(holderOnceStored(job, 2), nullptr) << diagnostics();
  killAgent(only);
  ASSERT_TRUE(eventually("SELECT state = 'waiting for its agent' FROM farm.workers")) << diagnostics();
  // The job is given back: what is stored now stays so.
  const int killedAt = std::stoi(value("SELECT count(*) FROM farm.pages WHERE job_id = " + id)) + 1;
  ASSERT_LE(killedAt, kPages) << "the job ended before its agent was killed\n" << diagnostics();
  EXPECT_EQ(value("SELECT state || ' ' || failures || ' ' || coalesce(lease_owner, '-') || ' ' || last_error "
                  "FROM farm.jobs WHERE id = " + id),
            "pending 1 - page " + std::to_string(killedAt) + ": the agent went away")
      << diagnostics();

  startAgent(only);
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + id)) << diagnostics();
  expectEveryPageOnce(job, kPages);
  EXPECT_EQ(value("SELECT count(*) FROM farm.pages WHERE job_id = " + id + " AND page >= " + std::to_string(killedAt) +
                  " AND claim = 2"),
            std::to_string(kPages - killedAt + 1));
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

// A worker stopped (SIGSTOP) in the middle of its job, past its lease: the
// other worker takes the job over. Let go again, the stopped worker gets its
// late page refused by the fence, and goes on to work as before.
TEST_F(FarmFaults, AWorkerThatOutlivesItsLeaseHasItsLatePageRefused) {
  seat("w1", "alice");
  seat("w2", "bob");
  ASSERT_SEATS_IDLE(2);
  const long long job = addJob(kPages);
  const std::string id = std::to_string(job);
  Seat* sleeper = holderOnceStored(job, 2);
  ASSERT_NE(sleeper, nullptr) << diagnostics();
  sleeper->worker->signal(SIGSTOP);
  const int stoppedAt = pageLeftBy(job, *sleeper);
  ASSERT_GT(stoppedAt, 0) << "no other worker claimed the job\n" << diagnostics();
  ASSERT_LE(stoppedAt, kPages) << "the job ended before its worker was stopped\n" << diagnostics();
  const std::string page = std::to_string(stoppedAt);
  const std::string other = sleeper->name == "w1" ? "w2" : "w1";
  ASSERT_TRUE(eventually("SELECT worker = '" + other + "' FROM farm.pages WHERE job_id = " + id + " AND page = " + page))
      << diagnostics();
  sleeper->worker->signal(SIGCONT);
  ASSERT_TRUE(sleeper->worker->waitForErrors("job " + id + " page " + page + ": not stored, the lease was lost",
                                  jobs::kStartTimeoutMs))
      << diagnostics();
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + id)) << diagnostics();
  expectEveryPageOnce(job, kPages);
  EXPECT_EQ(value("SELECT count(*) FROM farm.pages WHERE job_id = " + id + " AND page >= " + page +
                  " AND worker = '" + sleeper->name + "'"),
            "0");

  // It carries on: a job only its account may take is done by it.
  const std::string account = sleeper->name == "w1" ? "alice" : "bob";
  const long long next = addJob(2, account);
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + std::to_string(next))) << diagnostics();
  EXPECT_EQ(pagesOf(next), "1:" + sleeper->name + "/1 2:" + sleeper->name + "/1") << diagnostics();
}

// A job whose page opens but is no listing (a script file of the site, shown
// as text): the agent reads it as logged out and ends. Its successor finds
// the account logged in on the site's root page, so the page is at fault: a
// failed try; the second agent lost on it leaves the job dead, not the farm
// without agents.
TEST_F(FarmFaults, APageThatReadsAsLoggedOutCostsTwoAgentsAtMostThenTheJobIsDead) {
  Seat& only = seat("w1", "alice");
  ASSERT_SEATS_IDLE(1);
  // A listing first, so that the plain page is read with no login check
  // before it, as on a worker that has been at work for a while.
  const long long listing = addJob(1);
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + std::to_string(listing)))
      << diagnostics();
  const std::string id = std::to_string(addJob(2, "", "/static/pager.js?q=123"));
  for (int agent = 1; agent <= 2; ++agent) {
    SCOPED_TRACE("agent " + std::to_string(agent));
    ASSERT_EQ(only.agent->wait(jobs::kJobTimeoutMs), 0) << diagnostics();
    EXPECT_EQ(value("SELECT failures FROM farm.jobs WHERE id = " + id), std::to_string(agent - 1)) << diagnostics();
    startAgent(only);
    ASSERT_TRUE(eventually("SELECT failures = " + std::to_string(agent) + " FROM farm.jobs WHERE id = " + id))
        << diagnostics();
  }
  ASSERT_TRUE(eventually("SELECT state = 'dead' FROM farm.jobs WHERE id = " + id)) << diagnostics();
  EXPECT_EQ(value("SELECT last_error FROM farm.jobs WHERE id = " + id),
            "page 1: the page of this job reads as logged out while the account is logged in: check its URL");
  // The third agent is left to work.
  const long long next = addJob(1);
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + std::to_string(next))) << diagnostics();
}

}  // namespace
}  // namespace e2e::farm

// A database that fails over: a primary with a hot standby that confirms
// every commit (synchronous replication), workers that know both servers
// through libpq's multi-host form with target_session_attrs=read-write. The
// primary is killed with -9 in the middle of two jobs and the standby
// promoted: every page a worker said it stored is there, stored by that
// worker, no page twice, and the workers go on by themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>

#include "tests/e2e/farm/farm_run.h"

namespace e2e::farm {
namespace {

constexpr int kPages = 6;
using Clock = std::chrono::steady_clock;

class FarmFailover : public FarmRun {
 protected:
  void SetUp() override {
    FarmRun::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(standby_.createStandbyOf(postgres_, "standby", &error)) << error;
    ASSERT_TRUE(postgres_.requireSynchronousStandby("standby", &error)) << error;
  }

  std::string databaseUrl() const override {
    return "host=" + postgres_.folder() + "," + standby_.folder() + " port=" + std::to_string(postgres_.port()) +
           "," + std::to_string(standby_.port()) + " user=postgres dbname=farm target_session_attrs=read-write";
  }

  // "job J page N" of every page the worker reported stored.
  static std::vector<std::string> pagesToldStored(const Seat& seat) {
    static const std::regex kStored(R"(job (\d+) page (\d+)/\d+: )");
    std::vector<std::string> pages;
    const std::string out = seat.worker->output();
    for (std::sregex_iterator it(out.begin(), out.end(), kStored), end; it != end; ++it)
      pages.push_back((*it)[1].str() + " " + (*it)[2].str());
    return pages;
  }

  test_support::ThrowawayPostgres standby_;
};

TEST_F(FarmFailover, APromotedStandbyHoldsEveryPageTheWorkersWereToldWasStored) {
  // Leases that outlast the fail-over: the jobs stay with their workers.
  const std::vector<std::string> longLease = {"--lease", "30"};
  seat("w1", "alice", longLease);
  seat("w2", "bob", longLease);
  ASSERT_TRUE(eventually("SELECT count(*) = 2 FROM farm.workers WHERE state = 'idle'")) << diagnostics();
  const long long first = addJob(kPages);
  const long long second = addJob(kPages);
  ASSERT_TRUE(eventually("SELECT count(*) >= 3 FROM farm.pages")) << diagnostics();

  std::string error;
  const Clock::time_point killed = Clock::now();
  ASSERT_TRUE(postgres_.killHard(&error)) << error;
  // Both workers notice before the standby takes over, so that pages arrive
  // while no server takes writes.
  for (const auto& seat : seats_) {
    ASSERT_TRUE(seat->worker->waitForErrors("database connection lost", jobs::kStartTimeoutMs)) << diagnostics();
  }
  const Clock::time_point promoted = Clock::now();
  ASSERT_TRUE(standby_.promote(&error)) << error;
  const std::string storedBefore = value("SELECT count(*) FROM farm.pages");
  ASSERT_TRUE(eventually("SELECT count(*) > " + storedBefore + " FROM farm.pages")) << diagnostics();
  const Clock::time_point resumed = Clock::now();
  ASSERT_TRUE(eventually("SELECT count(*) = 2 FROM farm.jobs WHERE state = 'done'")) << diagnostics();

  expectEveryPageOnce(first, kPages);
  expectEveryPageOnce(second, kPages);
  int told = 0;
  for (const auto& seat : seats_) {
    for (const std::string& page : pagesToldStored(*seat)) {
      const size_t space = page.find(' ');
      EXPECT_EQ(value("SELECT worker FROM farm.pages WHERE job_id = " + page.substr(0, space) +
                      " AND page = " + page.substr(space + 1)),
                seat->name)
          << "job " << page << " was reported stored by " << seat->name << "\n"
          << diagnostics();
      ++told;
    }
    EXPECT_NE(seat->worker->errors().find("database connection back"), std::string::npos) << diagnostics();
  }
  EXPECT_EQ(told, 2 * kPages) << diagnostics();
  auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  std::printf("fail-over: primary killed, promoted %lld ms later; first page stored %lld ms after the promotion\n",
              static_cast<long long>(ms(promoted - killed)), static_cast<long long>(ms(resumed - promoted)));
}

}  // namespace
}  // namespace e2e::farm

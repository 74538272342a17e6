#include "tests/e2e/farm/farm_run.h"


#include <chrono>
#include <thread>

#include "controller/farm/farm_schema.h"

namespace e2e::farm {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void FarmRun::SetUp() {
  std::string error;
  ASSERT_TRUE(postgres_.create(&error)) << error;
  ASSERT_TRUE(postgres_.createDatabase("farm", &error)) << error;
  ASSERT_EQ(db_.open(databaseUrl()).toString(), "ok");
  ASSERT_EQ(controller::farm::migrateSchema(db_).status().toString(), "ok");
  simulator_ = std::make_unique<jobs::Simulator>(simulatorOptions_);
  ASSERT_FALSE(simulator_->origin().empty()) << simulator_->log();
}

Seat& FarmRun::seat(const std::string& name, const std::string& account, const std::vector<std::string>& options) {
  std::string error;
  std::unique_ptr<Seat> seat =
      startSeat(databaseUrl(), simulator_->origin(), name, account, kQuickWorkerOptions, options, &error, agentOptions_,
                display_);
  EXPECT_NE(seat, nullptr) << error;
  if (!seat) seat = std::make_unique<Seat>();
  seats_.push_back(std::move(seat));
  return *seats_.back();
}

void FarmRun::startAgent(Seat& seat) { farm::startAgent(seat, simulator_->origin(), agentOptions_, display_); }

void FarmRun::killAgent(Seat& seat) {
  // The killed agent's object stays in the seat, so diagnostics() can still read its errors.
  if (seat.agent) seat.agent->kill();
}

long long FarmRun::addJob(int pages, const std::string& account, const std::string& path) {
  std::string error;
  long long id = farm::addJob(databaseUrl(), simulator_->origin(), pages, account, &error, path);
  EXPECT_NE(id, 0) << error;
  return id;
}

std::string FarmRun::value(const std::string& sql) {
  controller::farm::PgResult result = db_.exec(sql);
  if (!result.ok() && !db_.usable()) {
    // The server went away since the last query (restarted, or failed over).
    if (db_.open(databaseUrl()).ok()) result = db_.exec(sql);
  }
  EXPECT_TRUE(result.ok()) << sql << ": " << result.error();
  return result.text(0, 0);
}

bool FarmRun::eventually(const std::string& sql, int timeoutMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    controller::farm::PgResult result = db_.exec(sql);
    if (result.ok() && result.text(0, 0) == "t") return true;
    if (!db_.usable()) {
      // A failure shows in the next round's query.
      (void)db_.open(databaseUrl());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

Seat* FarmRun::holder(long long job) {
  const std::string owner = value("SELECT lease_owner FROM farm.jobs WHERE id = " + std::to_string(job));
  // Seats are told apart by worker name alone and the first match wins, so the names within a test
  // must differ.
  for (auto& seat : seats_)
    if (seat->name == owner) return seat.get();
  return nullptr;
}

Seat* FarmRun::holderOnceStored(long long job, int pages) {
  const std::string id = std::to_string(job);
  if (!eventually("SELECT count(*) >= " + std::to_string(pages) + " FROM farm.pages WHERE job_id = " + id))
    return nullptr;
  // This is a second query, so the lease may have changed hands since the count was read; the
  // result is the holder now, not the one who stored the pages.
  return holder(job);
}

int FarmRun::pageLeftBy(long long job, const Seat& seat) {
  const std::string id = std::to_string(job);
  // A second claim means the job was taken up again after the first worker. A job already done
  // ends the wait too. 0 stands for a timeout, as pages start at 1.
  if (!eventually("SELECT claims >= 2 OR state = 'done' FROM farm.jobs WHERE id = " + id)) return 0;
  // Counting works as page number because the worker stores its pages in order from page 1: with
  // pages 1 to 3 stored, the count is 3 and the page left is 4.
  return std::stoi(value("SELECT count(*) FROM farm.pages WHERE job_id = " + id + " AND worker = '" + seat.name +
                         "'")) + 1;
}

std::string FarmRun::pagesOf(long long job) {
  // Two pages by worker a on claim 1 and a third by b on claim 2 read "1:a/1 2:a/1 3:b/2".
  return value("SELECT string_agg(page || ':' || worker || '/' || claim, ' ' ORDER BY page) FROM farm.pages "
               "WHERE job_id = " +
               std::to_string(job));
}

void FarmRun::expectEveryPageOnce(long long job, int pages) {
  const std::string id = std::to_string(job);
  // Equal total and distinct counts rule out duplicates; with the lowest page 1 and the highest
  // equal to the count, no page can be missing. For 3 pages the text must be "3 3 1 3".
  EXPECT_EQ(value("SELECT count(*) || ' ' || count(DISTINCT page) || ' ' || min(page) || ' ' || max(page) "
                  "FROM farm.pages WHERE job_id = " + id),
            std::to_string(pages) + " " + std::to_string(pages) + " 1 " + std::to_string(pages));
  // Each page holds the listing page it stands for: its pager marks it.
  EXPECT_EQ(value("SELECT count(*) FROM farm.pages WHERE job_id = " + id +
                  " AND html LIKE '%<span class=\"current\">' || page || '</span>%' AND html LIKE '%举报该宝贝%'"),
            std::to_string(pages));
  // With the items the rules find on it: all of the simulator's 44.
  EXPECT_EQ(value("SELECT count(*) FILTER (WHERE items = 44) || ' ' || "
                  "(SELECT count(*) FROM farm.items i WHERE i.job_id = " + id + ") FROM farm.pages WHERE job_id = " + id),
            std::to_string(pages) + " " + std::to_string(44 * pages));
}

std::string FarmRun::diagnostics() const {
  std::string text;
  for (const auto& seat : seats_) {
    text += "worker " + seat->name + ":\n" + seat->worker->output() + seat->worker->errors();
    if (seat->agent) text += "agent of " + seat->name + ":\n" + seat->agent->errors();
  }
  return text + "simulator:\n" + simulator_->log().substr(0, 4000);
}

}  // namespace e2e::farm

// Retention: "farm prune" removes what finished jobs stored past their age,
// in batches, and nothing of younger or unfinished jobs.
#include <gtest/gtest.h>

#include <sstream>

#include "base/temporary_folder.h"
#include "controller/command_line.h"
#include "controller/exit_status.h"
#include "controller/farm/account_walls.h"
#include "controller/farm/farm_command.h"
#include "controller/farm/farm_prune.h"
#include "controller/farm/job_queue.h"
#include "farm_database.h"

namespace controller::farm {
namespace {

using farm_testing::FarmDatabaseTest;

// "controller farm ARGS" run in this process.
int farmCommand(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  args.insert(args.begin(), "farm");
  ControllerOptions options;
  const base::cli::Outcome parsed = parseCommandLine(args, options);
  EXPECT_EQ(parsed.kind, base::cli::Outcome::kRun);
  if (parsed.kind != base::cli::Outcome::kRun) return -1;
  return exitWith(runFarm(options.farm, out, err), err);
}

class FarmPruneTest : public FarmDatabaseTest {
 protected:
  // A job of `pages` pages, each with two items, all stored; finished
  // `daysAgo` days ago, or left leased with one page to go when unfinished.
  long long storedJob(int pages, int daysAgo, bool finished = true) {
    JobQueue queue(db_, QueueSettings{});
    const StatusOr<long long> added =
        queue.add(NewJob{"http://m.test/s?q=" + std::to_string(++jobs_), pages + (finished ? 0 : 1), std::nullopt, 0});
    EXPECT_EQ(added.status().toString(), "ok");
    const long long id = added.ok() ? *added : 0;
    ClaimedJob job;
    EXPECT_EQ(queue.claim("w", "any", job), QueueOutcome::kOk);
    for (int page = 1; page <= pages; ++page) {
      PageRecord record;
      record.page = page;
      record.html = "<p>job " + std::to_string(id) + " page " + std::to_string(page) + "</p>";
      record.bytes = 1000;
      record.url = "http://m.test/s?page=" + std::to_string(page);
      record.itemsJson = R"([{"id":"a","title":"x"},{"id":"b","title":"y"}])";
      record.items = 2;
      bool done = false;
      EXPECT_EQ(queue.storePage(job.lease, record, &done), QueueOutcome::kOk);
    }
    const std::string when = "now() - interval '" + std::to_string(daysAgo) + " days'";
    EXPECT_TRUE(db_.exec("UPDATE farm.jobs SET added_at = " + when + (finished ? ", finished_at = " + when : "") +
                         " WHERE id = " + std::to_string(id))
                    .ok());
    return id;
  }

  std::string pruneOutput(const std::vector<std::string>& options, int expectedCode = 0) {
    std::vector<std::string> args = {"prune", "--db", url()};
    args.insert(args.end(), options.begin(), options.end());
    std::ostringstream out, err;
    EXPECT_EQ(farmCommand(args, out, err), expectedCode) << err.str();
    return out.str() + err.str();
  }

  // "pages/items/html bytes" left of job `id`.
  std::string left(long long id) {
    const std::string job = std::to_string(id);
    return value("SELECT count(*) || '/' || (SELECT count(*) FROM farm.items WHERE job_id = " + job +
                 ") || '/' || coalesce(sum(length(html)), 0) FROM farm.pages WHERE job_id = " + job);
  }

  int jobs_ = 0;
};

TEST_F(FarmPruneTest, OldFinishedJobsLoseTheirPagesAndItemsAndNothingElseDoes) {
  const long long old = storedJob(3, 100);
  const long long dead = storedJob(2, 95);
  ASSERT_TRUE(db_.exec("UPDATE farm.jobs SET state = 'dead' WHERE id = " + std::to_string(dead)).ok());
  const long long young = storedJob(2, 10);
  const long long running = storedJob(2, 200, /*finished=*/false);
  const std::string youngBefore = left(young), runningBefore = left(running);

  const std::string plan = pruneOutput({"--older-than", "90d", "--dry-run"});
  EXPECT_EQ(plan.rfind("would prune 2 finished job(s): 5 page(s) (0.0 MB of HTML) and 10 item(s), of jobs finished "
                       "before ", 0),
            0u)
      << plan;
  EXPECT_EQ(left(old), "3/6/" + value("SELECT sum(length(html)) FROM farm.pages WHERE job_id = " + std::to_string(old)));

  const std::string done = pruneOutput({"--older-than", "90d"});
  EXPECT_EQ(done.rfind("pruned 2 finished job(s): 5 page(s) (0.0 MB of HTML) and 10 item(s)", 0), 0u) << done;
  EXPECT_EQ(left(old), "0/0/0");
  EXPECT_EQ(left(dead), "0/0/0");
  EXPECT_EQ(left(young), youngBefore);
  EXPECT_EQ(left(running), runningBefore);
  // The jobs stay, marked; an export says where their pages went.
  EXPECT_EQ(value("SELECT string_agg(id || ':' || state, ' ' ORDER BY id) FROM farm.jobs WHERE pruned_at IS NOT NULL"),
            std::to_string(old) + ":done " + std::to_string(dead) + ":dead");
  std::ostringstream out, err;
  const base::TemporaryFolder exported("farm-prune");
  ASSERT_TRUE(exported.made());
  EXPECT_EQ(farmCommand({"export", "--db", url(), "--job", std::to_string(old), "--out", exported.path() + "/pruned"},
                        out, err),
            11);
  EXPECT_EQ(err.str().rfind("error: controller farm: the pages of job " + std::to_string(old) + " were pruned on ", 0), 0u)
      << err.str();

  EXPECT_EQ(pruneOutput({"--older-than", "90d"}).rfind("nothing to prune: no finished job is older than ", 0), 0u);
  // Younger cut, younger jobs.
  EXPECT_EQ(pruneOutput({"--older-than", "1w"}).rfind("pruned 1 finished job(s): 2 page(s)", 0), 0u);
  EXPECT_EQ(left(running), runningBefore);
}

TEST_F(FarmPruneTest, KeepItemsRemovesOnlyTheHtmlUntilAPruneWithoutIt) {
  const long long old = storedJob(2, 40);
  const std::string kept = pruneOutput({"--older-than", "30d", "--keep-items"});
  EXPECT_EQ(kept.rfind("pruned 1 finished job(s): 2 page(s) (0.0 MB of HTML); their 4 item(s) stay", 0), 0u) << kept;
  EXPECT_EQ(left(old), "2/4/0");
  EXPECT_EQ(value("SELECT string_agg(item->>'title', ',' ORDER BY page, position) FROM farm.items"), "x,y,x,y");
  EXPECT_EQ(pruneOutput({"--older-than", "30d", "--keep-items"}).rfind("nothing to prune", 0), 0u);
  std::ostringstream out, err;
  const base::TemporaryFolder exported("farm-prune");
  ASSERT_TRUE(exported.made());
  EXPECT_EQ(farmCommand({"export", "--db", url(), "--job", std::to_string(old), "--out", exported.path() + "/kept"},
                        out, err),
            11);
  EXPECT_NE(err.str().find("(its items are kept in farm.items)"), std::string::npos) << err.str();

  EXPECT_EQ(pruneOutput({"--older-than", "30d"}).rfind("pruned 1 finished job(s): 2 page(s)", 0), 0u);
  EXPECT_EQ(left(old), "0/0/0");
}

// The walls met on pages that go, go with them; a wall still slowing its
// account, or of the last day that status counts, stays until it is spent.
TEST_F(FarmPruneTest, WallsGoWithTheirPagesOnceNothingReadsThem) {
  const long long old = storedJob(2, 100);
  const long long young = storedJob(1, 10);
  // A wall met `daysAgo` days ago on `job`, slowing its account for `slowedMs`.
  auto wall = [&](long long job, int daysAgo, long long slowedMs, const char* kind = wall_kind::kVerificationPage) {
    EXPECT_EQ(recordWall(db_, "alice", kind, job, 1, std::chrono::milliseconds(slowedMs)).toString(), "ok");
    EXPECT_TRUE(db_.exec("UPDATE farm.walls SET met_at = now() - $1::bigint * interval '1 day' "
                         "WHERE id = (SELECT max(id) FROM farm.walls)",
                         {daysAgo})
                    .ok());
    return value("SELECT max(id) FROM farm.walls");
  };
  wall(old, 100, 0);                           // spent: goes
  wall(old, 100, 0, wall_kind::kLoggedOut);    // spent: goes
  const std::string slowing = wall(old, 100, 3600 * 1000), today = wall(old, 0, 0), ofYoung = wall(young, 100, 0);
  auto walls = [&] { return value("SELECT string_agg(id::text, ' ' ORDER BY id) FROM farm.walls"); };
  const std::string all = walls();

  const std::string plan = pruneOutput({"--older-than", "90d", "--dry-run"});
  EXPECT_NE(plan.find("; 2 wall record(s) of pruned pages\n"), std::string::npos) << plan;
  // Keeping the items keeps the pages' rows, and the walls met on them.
  pruneOutput({"--older-than", "90d", "--keep-items"});
  EXPECT_EQ(walls(), all);

  const std::string done = pruneOutput({"--older-than", "90d"});
  EXPECT_NE(done.find("; 2 wall record(s) of pruned pages\n"), std::string::npos) << done;
  EXPECT_EQ(walls(), slowing + " " + today + " " + ofYoung);
  const StatusOr<std::optional<std::chrono::milliseconds>> left = slowdownLeft(db_, "alice");
  ASSERT_EQ(left.status().toString(), "ok");
  EXPECT_TRUE(left->has_value());

  // Once spent, the kept walls of the pruned job go on the next run; a
  // wall whose job was removed since goes too.
  ASSERT_TRUE(db_.exec("UPDATE farm.walls SET slowed_until = now() - interval '1 second', "
                       "met_at = now() - interval '2 days' WHERE id IN (" + slowing + ", " + today + ")")
                  .ok());
  ASSERT_TRUE(db_.exec("UPDATE farm.walls SET job_id = NULL WHERE id = " + ofYoung).ok());
  const std::string again = pruneOutput({"--older-than", "90d"});
  EXPECT_EQ(again.rfind("nothing to prune: no finished job is older than ", 0), 0u) << again;
  EXPECT_NE(again.find("; 3 wall record(s) of pruned pages\n"), std::string::npos) << again;
  EXPECT_EQ(walls(), "");
}

// Batches smaller than a job and rounds smaller than the candidates: every
// page goes once, none is skipped at a batch's or a round's edge.
TEST_F(FarmPruneTest, SmallBatchesAndRoundsReachEveryPage) {
  for (int pages : {3, 1, 4, 2, 5}) storedJob(pages, 30);
  const long long young = storedJob(2, 1);
  for (bool keepItems : {true, false}) {
    SCOPED_TRACE(keepItems);
    PruneSettings settings;
    settings.olderThanSeconds = 7 * 86400;
    settings.keepItems = keepItems;
    settings.batchPages = 2;
    settings.jobsPerRound = 2;
    std::ostringstream out;
    ASSERT_EQ(pruneFarm(db_, settings, out).toString(), "ok");
    EXPECT_EQ(out.str().rfind("pruned 5 finished job(s): 15 page(s)", 0), 0u) << out.str();
    EXPECT_EQ(value("SELECT count(*) FILTER (WHERE html <> '') || '/' || count(*) FROM farm.pages"),
              keepItems ? "2/17" : "2/2");
  }
  EXPECT_EQ(left(young).rfind("2/4/", 0), 0u);
}

TEST(FarmPruneDuration, AgesAreANumberAndAUnit) {
  const std::vector<std::pair<std::string, long long>> cases = {
      {"90d", 90 * 86400}, {"12h", 12 * 3600}, {"30min", 1800}, {"2w", 14 * 86400}, {"45s", 45}, {"0s", 0},
      {"90", -1},          {"d", -1},          {"1.5d", -1},    {"-3d", -1},        {"3m", -1},  {"3 d", -1}};
  for (const auto& [text, seconds] : cases) EXPECT_EQ(parseDuration(text), seconds) << text;
}

}  // namespace
}  // namespace controller::farm

// "controller farm ..." as a program: its answers to bad input and to a
// database it cannot use, and a job's round trip from add to export.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "controller/exit_status.h"
#include "controller/farm/farm_command.h"
#include "controller/command_line.h"
#include "controller/farm/farm_schema.h"
#include "controller/farm/job_queue.h"
#include "farm_database.h"
#include "tests/support/log_lines.h"

namespace controller::farm {
namespace {

using test_support::ChildProcess;
using test_support::withoutLogTimes;
using farm_testing::FarmDatabaseTest;

// Runs the farm command against a PostgreSQL database and checks its exit codes, both output
// streams, the rows it leaves and the files it exports. Most tests start the real executable
// through farm(), while the last calls runFarm inside the test process so that its streams can be
// watched. The child process gets the database through url(), and the test looks into the same
// database with value() and db_. The exit codes kept apart here are 0 for success, 2 for bad
// input, 10 for a database failure and 11 for a job that does not exist.
struct Outcome {
  int code;
  std::string out, err;
};

Outcome farm(std::vector<std::string> args) {
  args.insert(args.begin(), "farm");
  ChildProcess child(CONTROLLER_EXECUTABLE, args);
  std::optional<int> code = child.wait(30000);
  // A command's log lines lose their times; a mistake of the command line,
  // said before the command runs, has none.
  const std::string errors = child.errors();
  const bool timed = withoutLogTimes(errors).rfind("[no time] ", 0) != 0;
  return Outcome{code.value_or(-1000), child.output(), timed ? withoutLogTimes(errors) : errors};
}

// Binary mode keeps the bytes as they are, so a page can be compared exactly. A file that cannot
// be opened gives an empty string, which then fails the caller's comparison.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FarmProgramTest : public FarmDatabaseTest {};

TEST_F(FarmProgramTest, BadInputIsRefusedBeforeAnythingIsQueued) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"add", "--url", "ftp://m.test/s?q=1", "--pages", "2"}, "--url: the URL must start with http:// or https://"},
      // What the agent would refuse, in the agent's own terms.
      {{"add", "--url", "http://", "--pages", "2"}, "--url: the URL has no host"},
      {{"add", "--url", "http://m.test/s?q=caf\xe9", "--pages", "2"},
       "--url takes UTF-8 text, and its value holds bytes that are not UTF-8"},
      {{"add", "--url", "http://m.test/s?q=1", "--pages", "2", "--account", "\xe9"},
       "--account takes UTF-8 text, and its value holds bytes that are not UTF-8"},
      {{"add", "--url", "http://m.test:99999/s?q=1", "--pages", "2"},
       "--url: the URL has a port that is not a number from 0 to 65535"},
      {{"add", "--url", "http://%zz/s?q=1", "--pages", "2"},
       "--url: the URL has a host that does not parse (a bad escape, a bracket that is not an IPv6 address, or a "
       "character such as \"<\" or \"|\")"},
      {{"add", "--url", "http://m.test/s?q=$1", "--pages", "2"},
       "--url: the URL must not contain \"$\", the agent's field separator (write it as %24)"},
      {{"add", "--url", "http://m.test/s?q=1", "--pages", "0"}, "--pages takes a number from 1 to 100000, not '0'"},
      {{"add", "--url", "http://m.test/s?q=1"}, "add needs --url and --pages"},
      {{"add", "--url", "http://m.test/s?q=1", "--pages", "2", "--priority", "high"},
       "--priority takes a whole number from -1000000 to 1000000, not 'high'"},
      {{"work", "--port", "0"}, "work needs --account (the account whose login its agent holds)"},
      {{"status", "--job", "1"}, "status takes no --job"},
      {{"prune", "--dry-run"}, "prune needs --older-than (such as 90d)"},
      {{"prune", "--older-than", "3 months"}, "--older-than takes an age such as 90d, 12h, 30min, 2w or 45s, not '3 months'"},
      {{"add", "--keep-items", "--url", "http://m.test/s?q=1", "--pages", "2"}, "add takes no --keep-items"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--db", url()});
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    Outcome run = farm(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "controller farm: " + c.error + "\nTry 'controller farm --help'.\n");
  }
  EXPECT_EQ(value("SELECT count(*) FROM farm.jobs"), "0");
}

// A connection string that libpq cannot read, or that holds a password, is
// bad input (2); one that leads nowhere, or to a database without the farm's
// tables, is a database failure (10). Passwords never show.
TEST_F(FarmProgramTest, ADatabaseItCannotUseGetsAClearErrorAndItsOwnExitCode) {
  const std::string socketDir = farm_testing::server().folder();
  const std::string port = std::to_string(farm_testing::server().port());
  ASSERT_TRUE(farm_testing::server().createDatabase("no_farm_here", nullptr));
  struct Case {
    std::string db;
    int code;
    std::string error;  // the start of standard error
  };
  const std::vector<Case> cases = {
      {"host=" + socketDir + " bogus=1", 2, "controller farm: --db: not a valid connection string: "},
      {"postgresql://farm:s3cret@" + socketDir + "/farm", 2, "controller farm: --db: the connection string holds a password"},
      {"host=" + socketDir + " port=" + port + " password=s3cret", 2,
       "controller farm: --db: the connection string holds a password"},
      {"host=" + socketDir + "/missing port=" + port + " user=postgres", 10,
       "error: controller farm: cannot connect to the database: connection to server on socket"},
      {"host=" + socketDir + " port=" + port + " user=postgres dbname=nowhere", 10,
       "error: controller farm: cannot connect to the database: connection to server on socket"},
      {"host=" + socketDir + " port=" + port + " user=postgres dbname=no_farm_here", 10,
       "error: controller farm: the database holds no farm tables yet; run 'controller farm init --db URL' first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db);
    Outcome run = farm({"status", "--db", c.db});
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
  Outcome dead = farm({"add", "--db", cases[3].db, "--url", "http://m.test/s?q=1", "--pages", "2"});
  EXPECT_EQ(dead.code, 10);
}

// status --watch shows the status again every S seconds, each round after a
// blank line when stdout is no terminal (a pipe here: no screen codes);
// Ctrl-C ends it with 0, and a database that goes away with the status's
// own error, exit code 10.
TEST_F(FarmProgramTest, StatusWatchShowsEachRoundUntilCtrlCOrTheDatabaseGoesAway) {
  ASSERT_EQ(farm({"add", "--db", url(), "--url", "http://m.test/s?q=1", "--pages", "2"}).code, 0);
  ChildProcess watch(CONTROLLER_EXECUTABLE, {"farm", "status", "--db", url(), "--watch", "0.2"});
  ASSERT_TRUE(watch.waitForOutput("\n\njobs: 1 pending, 0 leased, 0 done, 0 dead (1 in all)\n", 30000)) << watch.output();
  ASSERT_EQ(farm({"add", "--db", url(), "--url", "http://m.test/s?q=2", "--pages", "2"}).code, 0);
  ASSERT_TRUE(watch.waitForOutput("\n\njobs: 2 pending, 0 leased, 0 done, 0 dead (2 in all)\n", 30000)) << watch.output();
  watch.signal(SIGINT);
  EXPECT_EQ(watch.wait(30000), 0) << watch.errors();
  const std::string shown = watch.output();
  EXPECT_EQ(shown.rfind("jobs: 1 pending", 0), 0u) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  // Every round is whole: as many blocks as their first lines.
  size_t rounds = 0, blocks = 1;
  for (size_t at = 0; (at = shown.find("jobs: ", at)) != std::string::npos; ++at) rounds += at == 0 || shown[at - 1] == '\n';
  for (size_t at = 0; (at = shown.find("\n\n", at)) != std::string::npos; ++at) ++blocks;
  EXPECT_EQ(rounds, blocks) << shown;
  EXPECT_EQ(watch.errors(), "");

  // Its own database, dropped under it.
  const std::string socketDir = farm_testing::server().folder();
  const std::string port = std::to_string(farm_testing::server().port());
  ASSERT_TRUE(farm_testing::server().createDatabase("watched_away", nullptr));
  const std::string away = "host=" + socketDir + " port=" + port + " user=postgres dbname=watched_away";
  ASSERT_EQ(farm({"init", "--db", away}).code, 0);
  ChildProcess orphan(CONTROLLER_EXECUTABLE, {"farm", "status", "--db", away, "--watch", "0.2"});
  ASSERT_TRUE(orphan.waitForOutput("jobs: 0 pending", 30000)) << orphan.errors();
  ASSERT_TRUE(db_.exec("DROP DATABASE watched_away WITH (FORCE)").ok());
  EXPECT_EQ(orphan.wait(30000), 10) << orphan.errors();
  EXPECT_NE(withoutLogTimes(orphan.errors()).find("error: controller farm: cannot connect to the database: "),
            std::string::npos)
      << orphan.errors();
  EXPECT_NE(orphan.errors().find("\"watched_away\" does not exist"), std::string::npos) << orphan.errors();
}

TEST_F(FarmProgramTest, AJobGoesFromAddToExportAsTheSearchJobWritesItsPages) {
  Outcome init = farm({"init", "--db", url()});
  EXPECT_EQ(init.code, 0);
  EXPECT_EQ(init.out, "the farm's tables are up to date (version " + std::to_string(latestSchemaVersion()) + ")\n");
  Outcome added = farm({"add", "--db", url(), "--url", "http://m.test/search?q=%E8%A3%99", "--pages", "2",
                    "--account", "alice", "--priority", "-3"});
  ASSERT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(added.out, "1\n");
  EXPECT_EQ(value("SELECT account || ' ' || priority || ' ' || pages FROM farm.jobs"), "alice -3 2");

  JobQueue queue(db_, QueueSettings{});
  ClaimedJob job;
  ASSERT_EQ(queue.claim("w1", "alice", job), QueueOutcome::kOk);
  bool finished = false;
  const std::string html =
      "<div class=\"item\" data-id=\"77\"><a class=\"title\" href=\"/i?id=77\">连衣裙</a>"
      "<span class=\"price\">￥$59.00</span></div><span class=\"current\">1</span>";
  PageRecord record;
  record.page = 1;
  record.html = html;
  record.bytes = 300;
  record.url = "http://m.test/search?q=%E8%A3%99";
  record.elapsedMs = 1800;
  record.taskTime = "2024-05-01T08:30:00.123Z";
  record.taskGapMs = 2500;
  ASSERT_EQ(queue.storePage(job.lease, record, &finished), QueueOutcome::kOk);

  Outcome status = farm({"status", "--db", url()});
  EXPECT_EQ(status.code, 0);
  EXPECT_NE(status.out.find("jobs: 0 pending, 1 leased, 0 done, 0 dead (1 in all)\n"), std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("pages stored in the last 5 minutes: 1 (6.0 a minute over the last 10 s)\n"), std::string::npos)
      << status.out;

  const std::filesystem::path out = std::filesystem::path(::testing::TempDir()) /
                                    ("farm-export-" + std::to_string(::getpid()));
  std::filesystem::remove_all(out);
  Outcome exported = farm({"export", "--db", url(), "--job", "1", "--out", out.string()});
  EXPECT_EQ(exported.code, 0) << exported.err;
  EXPECT_NE(exported.out.find("exported 1 of 2 page(s) of job 1 (leased)"), std::string::npos) << exported.out;
  EXPECT_EQ(fileText(out / "page-001.html"), html);
  const std::string stored = value(
      "SELECT to_char(stored_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') FROM farm.pages");
  const nlohmann::json expected = {{"page", 1},           {"bytes", 300},        {"file", "page-001.html"},
                                   {"file_bytes", html.size()}, {"time", stored}, {"elapsed_ms", 1800},
                                   {"task_time", "2024-05-01T08:30:00.123Z"}, {"task_gap_ms", 2500},
                                   {"url", "http://m.test/search?q=%E8%A3%99"},
                                   {"items", 1},          {"new_items", 1},      {"duplicates", 0}};
  EXPECT_EQ(nlohmann::json::parse(fileText(out / "manifest.jsonl"), nullptr, false), expected);
  // The pages asked for, beside the job's state: leased, so not ended yet.
  const nlohmann::json jobRecord = nlohmann::json::parse(fileText(out / "job.json"), nullptr, false);
  EXPECT_EQ(jobRecord.value("pages_asked", 0), 2) << jobRecord.dump();
  EXPECT_TRUE(jobRecord["ended"].is_null()) << jobRecord.dump();
  // The items as search writes them, found by the same rules.
  const nlohmann::json item = nlohmann::json::parse(fileText(out / "items.jsonl"), nullptr, false);
  EXPECT_EQ(item.value("id", ""), "77");
  EXPECT_EQ(item.value("url", ""), "http://m.test/i?id=77");
  EXPECT_EQ(item.value("price_value", 0.0), 59.0);
  EXPECT_NE(fileText(out / "items.csv").find("连衣裙"), std::string::npos);

  // Into a folder of an earlier job, as search: refused, or with --force its
  // files replaced and the user's own left alone.
  std::ofstream(out / "report.html") << "<p>an earlier job's report</p>";
  std::ofstream(out / "notes.txt") << "mine";
  Outcome again = farm({"export", "--db", url(), "--job", "1", "--out", out.string()});
  EXPECT_EQ(again.code, 2);
  EXPECT_EQ(again.err, "error: controller farm: " + out.string() +
                           " holds the files of an earlier job (items-plain.csv, items.csv, items.jsonl, ... (7 files)): "
                           "give --force to replace them, or another --out\n");
  EXPECT_TRUE(std::filesystem::exists(out / "report.html"));
  Outcome forced = farm({"export", "--db", url(), "--job", "1", "--out", out.string(), "--force"});
  EXPECT_EQ(forced.code, 0) << forced.err;
  // The earlier report gave way to this job's.
  EXPECT_EQ(fileText(out / "report.html").find("an earlier job's report"), std::string::npos);
  EXPECT_NE(fileText(out / "report.html").find("2 pages asked for; the job has not written its end"), std::string::npos);
  EXPECT_EQ(fileText(out / "notes.txt"), "mine");
  EXPECT_EQ(fileText(out / "page-001.html"), html);
  std::filesystem::remove_all(out);

  Outcome missing = farm({"export", "--db", url(), "--job", "7", "--out", out.string()});
  EXPECT_EQ(missing.code, 11);
  EXPECT_EQ(missing.err, "error: controller farm: there is no job 7\n");
}

// Whatever the process's standard streams are, the command writes to the
// ones it is handed, for results and for errors alike.
TEST_F(FarmProgramTest, TheCommandWritesOnlyToTheStreamsItIsHanded) {
  struct Redirect {
    std::ostream& stream;
    std::streambuf* saved;
    Redirect(std::ostream& s, std::streambuf* into) : stream(s), saved(s.rdbuf(into)) {}
    ~Redirect() { stream.rdbuf(saved); }
  };
  std::ostringstream processOut, processErr;
  Redirect redirectOut(std::cout, processOut.rdbuf());
  Redirect redirectErr(std::cerr, processErr.rdbuf());
  const std::string nowhere = "host=" + farm_testing::server().folder() +
                              " port=" + std::to_string(farm_testing::server().port()) + " user=postgres dbname=nowhere";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string errStart;
  };
  const std::vector<Case> cases = {
      {{"add", "--db", url(), "--url", "http://m.test/s?q=1", "--pages", "2"}, 0, "1\n", ""},
      {{"export", "--db", url(), "--job", "1", "--out", "/nonexistent/out", "--rules", "/nonexistent/r.json"}, 2, "",
       "error: controller farm: "},
      {{"status", "--db", nowhere}, 10, "", "error: controller farm: cannot connect to the database: "},
      {{"work", "--db", nowhere, "--account", "alice", "--port", "0"}, 10, "",
       "error: controller farm: connection to server on socket "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "farm");
    ControllerOptions options;
    ASSERT_EQ(parseCommandLine(args, options).kind, base::cli::Outcome::kRun);
    std::ostringstream out, err;
    EXPECT_EQ(exitWith(runFarm(options.farm, out, err), err), c.code) << err.str();
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str().rfind(c.errStart, 0), 0u) << err.str();
    if (c.errStart.empty()) {
      EXPECT_EQ(err.str(), "");
    }
  }
  EXPECT_EQ(processOut.str(), "");
  EXPECT_EQ(processErr.str(), "");
}

// Six pages stored over the last 30 s are 12 a minute, not the 1.2 of five
// minutes; pending jobs of an account no worker serves are named; --json
// prints the overview document the dashboard serves.
TEST_F(FarmProgramTest, StatusGivesTheRateOverTheTimeCoveredAndNamesUnservedAccounts) {
  for (const char* account : {"zed", "zed", ""}) {
    std::vector<std::string> args = {"add", "--db", url(), "--url", "http://m.test/s?q=1", "--pages", "9"};
    if (*account) args.insert(args.end(), {"--account", account});
    ASSERT_EQ(farm(args).code, 0);
  }
  for (int page = 1; page <= 6; ++page) {
    ASSERT_TRUE(db_.exec("INSERT INTO farm.pages (job_id, page, html, bytes, url, elapsed_ms, worker, claim, stored_at) "
                         "VALUES (3, $1, '<p></p>', 7, 'http://m.test/s?q=1', 5, 'w', 1, "
                         "  now() - CASE WHEN $1 = 1 THEN interval '30 seconds' ELSE interval '0 seconds' END)",
                         {page})
                    .ok());
  }
  Outcome status = farm({"status", "--db", url()});
  ASSERT_EQ(status.code, 0) << status.err;
  std::smatch rate;
  ASSERT_TRUE(std::regex_search(status.out, rate,
                                std::regex("pages stored in the last 5 minutes: 6 \\(([0-9.]+) a minute over the "
                                           "last 3[0-9] s\\)\n2 jobs for account zed: no worker serves it\n")))
      << status.out;
  EXPECT_GT(std::stod(rate[1]), 10.0) << status.out;
  EXPECT_LE(std::stod(rate[1]), 12.0) << status.out;

  Outcome json = farm({"status", "--db", url(), "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const nlohmann::json document = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(document.is_object()) << json.out;
  EXPECT_EQ(document["jobs"]["pending"], 3);
  EXPECT_EQ(document["jobs"]["total"], 3);
  EXPECT_EQ(document["rate"]["hour"]["pages"], 6);
  EXPECT_EQ(document["unserved_jobs"].size(), 2u);
  EXPECT_EQ(document["unserved_jobs"][0]["account"], "zed");
}

// The operator's commands on single jobs: a list with progress and filters,
// cancel, retry of a dead job, and remove, which asks for --yes.
TEST_F(FarmProgramTest, JobsAreListedCancelledRetriedAndRemovedOneByOne) {
  for (const char* account : {"alice", "bob"}) {
    ASSERT_EQ(farm({"add", "--db", url(), "--url", "http://m.test/s?q=1", "--pages", "3", "--account", account}).code,
              0);
  }
  ASSERT_TRUE(db_.exec("UPDATE farm.jobs SET state = 'dead', failures = 5, last_error = 'page 1: no answer' "
                       "WHERE id = 2").ok());
  ASSERT_TRUE(db_.exec("INSERT INTO farm.pages (job_id, page, html, bytes, url, elapsed_ms, worker, claim) "
                       "VALUES (2, 1, '<p>1</p>', 8, 'http://m.test/s?q=1', 5, 'w', 1)").ok());
  Outcome all = farm({"jobs", "--db", url()});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.out,
            "id  state    account  pages  tries  priority  url\n"
            "1   pending  alice    0/3    0      0         http://m.test/s?q=1\n"
            "2   dead     bob      1/3    5      0         http://m.test/s?q=1\n"
            "    page 1: no answer\n");
  EXPECT_EQ(farm({"jobs", "--db", url(), "--state", "dead", "--account", "alice"}).out, "no jobs\n");
  EXPECT_EQ(farm({"jobs", "--db", url(), "--state", "gone"}).err,
            "controller farm: --state takes pending, leased, done or dead, not 'gone'\nTry 'controller farm --help'.\n");

  struct Step {
    std::vector<std::string> args;
    int code;
    std::string said;  // the start of stdout (code 0) or stderr
  } steps[] = {
      {{"retry", "1"}, 2, "error: controller farm: job 1 is pending; only a dead job can be\n"},
      {{"retry", "2"}, 0, "job 2 is pending again, its tries reset\n"},
      {{"cancel", "1"}, 0, "job 1 cancelled\n"},
      {{"cancel", "1"}, 2, "error: controller farm: job 1 is dead; only a pending or leased job can be\n"},
      {{"cancel", "9"}, 11, "error: controller farm: there is no job 9\n"},
      {{"remove", "2"}, 2,
       "error: controller farm: remove deletes job 2 (pending) with its 1 stored page(s) and 0 item(s); give --yes to go on\n"},
      {{"remove", "2", "--yes"}, 0, "removed job 2 (pending) with its 1 stored page(s) and 0 item(s)\n"},
  };
  for (const Step& step : steps) {
    std::vector<std::string> args = step.args;
    args.insert(args.begin() + 1, {"--db", url()});
    SCOPED_TRACE(::testing::PrintToString(args));
    Outcome run = farm(args);
    EXPECT_EQ(run.code, step.code) << run.err;
    EXPECT_EQ(step.code == 0 ? run.out : run.err, step.said);
  }
  EXPECT_EQ(value("SELECT string_agg(id || ' ' || state || ' ' || failures || ' ' || coalesce(last_error, '-'), ', ') "
                  "FROM farm.jobs"),
            "1 dead 0 cancelled");
  EXPECT_EQ(value("SELECT count(*) FROM farm.pages"), "0");
}

// A worker's row belongs to its run: a second worker of a name heard of
// within its lease is refused at start; once the first is no longer heard
// of, a new run of the name starts, status shows both, and the new one
// stopping takes only its own row away.
TEST_F(FarmProgramTest, AWorkerNameIsRefusedWhileAWorkerOfThatNameRuns) {
  auto start = [&] {
    ChildProcess::Options options;
    options.arguments = {"farm", "work", "--db", url(), "--account", "alice", "--name", "w", "--port", "0"};
    options.stopGraceMs = 10000;
    return std::make_unique<ChildProcess>(CONTROLLER_EXECUTABLE, options);
  };
  auto rows = [&] { return value("SELECT count(*) FROM farm.workers WHERE name = 'w'"); };
  std::unique_ptr<ChildProcess> first = start();
  ASSERT_TRUE(first->waitForOutput("listening on 127.0.0.1:", 30000)) << first->errors();
  ASSERT_EQ(rows(), "1");

  std::unique_ptr<ChildProcess> twin = start();
  ASSERT_EQ(twin->wait(30000), 2) << twin->output() << twin->errors();
  EXPECT_NE(twin->errors().find("controller farm: the worker name 'w' is in use by a running worker (heard of "),
            std::string::npos)
      << twin->errors();
  EXPECT_NE(twin->errors().find("s ago, account alice); --name must be unique while it runs"), std::string::npos)
      << twin->errors();
  EXPECT_EQ(rows(), "1");

  // The first one stops answering for longer than its lease.
  first->signal(SIGSTOP);
  ASSERT_TRUE(db_.exec("UPDATE farm.workers SET seen_at = now() - interval '61 seconds'").ok());
  std::unique_ptr<ChildProcess> second = start();
  ASSERT_TRUE(second->waitForOutput("listening on 127.0.0.1:", 30000)) << second->errors();
  ASSERT_EQ(rows(), "2");
  Outcome status = farm({"status", "--db", url()});
  const std::string first_ = value("SELECT instance FROM farm.workers ORDER BY started_at LIMIT 1");
  const std::string second_ = value("SELECT instance FROM farm.workers ORDER BY started_at DESC LIMIT 1");
  EXPECT_NE(first_, second_);
  EXPECT_EQ(first_.rfind("w#", 0), 0u) << first_;
  EXPECT_NE(status.out.find("  " + first_ + "  account alice  waiting for its agent  [not heard of since "),
            std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("  " + second_ + "  account alice  waiting for its agent\n"), std::string::npos)
      << status.out;

  second->signal(SIGTERM);
  ASSERT_EQ(second->wait(30000), 0) << second->errors();
  EXPECT_EQ(value("SELECT instance FROM farm.workers"), first_);
  first->signal(SIGCONT);
  first->signal(SIGTERM);
  ASSERT_EQ(first->wait(30000), 0) << first->errors();
  EXPECT_EQ(rows(), "0");
}

}  // namespace
}  // namespace controller::farm

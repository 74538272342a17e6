#include "controller/command_line.h"

#include <gtest/gtest.h>

namespace controller {
namespace {

using base::cli::Outcome;

// The options `args` give, or a failed expectation with the error.
ControllerOptions parsed(const std::vector<std::string>& args) {
  ControllerOptions options;
  const Outcome outcome = parseCommandLine(args, options);
  EXPECT_EQ(outcome.kind, Outcome::kRun) << outcome.text;
  return options;
}

TEST(CommandLine, ReadsEachCommandWithItsOptions) {
  ControllerOptions options = parsed({"--port", "12000", "search", "--url=http://h/s?q=1", "--pages", "3", "--out",
                                      "d", "--wait", "2.5", "--timeout=7", "--verbose"});
  EXPECT_EQ(options.command, Command::kSearch);
  EXPECT_EQ(options.port, 12000);
  EXPECT_EQ(options.url, "http://h/s?q=1");
  EXPECT_EQ(options.pages, 3);
  EXPECT_EQ(options.outDir, "d");
  EXPECT_DOUBLE_EQ(options.waitSeconds, 2.5);
  EXPECT_DOUBLE_EQ(options.timeoutSeconds, 7);
  EXPECT_TRUE(options.verbose);

  ControllerOptions job = parsed({"search", "--url", "http://h/s", "--pages", "9", "--out", "d", "--resume", "--pace",
                                  "1500:250", "--no-login-check", "--login-url", "http://h/home", "--wall-timeout",
                                  "90", "--snapshots", "/tmp/views"});
  EXPECT_TRUE(job.resume);
  EXPECT_FALSE(job.force);
  EXPECT_FALSE(job.loginCheck);
  EXPECT_EQ(job.loginUrl, "http://h/home");
  EXPECT_EQ(job.paceMs, 1500);
  EXPECT_EQ(job.paceJitterMs, 250);
  EXPECT_DOUBLE_EQ(job.wallTimeoutSeconds, 90);
  EXPECT_EQ(job.snapshotDir, "/tmp/views");

  ControllerOptions defaults = parsed({"login-state", "--url", "https://www.taobao.com/"});
  EXPECT_EQ(defaults.port, 10052);
  EXPECT_EQ(defaults.command, Command::kLoginState);
  EXPECT_TRUE(defaults.loginCheck);
  EXPECT_EQ(defaults.paceMs, 0);
  EXPECT_DOUBLE_EQ(defaults.wallTimeoutSeconds, 600);
  EXPECT_EQ(defaults.snapshotDir, "");

  ControllerOptions extract = parsed({"extract", "--rules", "mine.json", "pages"});
  EXPECT_EQ(extract.command, Command::kExtract);
  EXPECT_EQ(extract.rulesFile, "mine.json");
  EXPECT_EQ(extract.jobDir, "pages");
  ControllerOptions report = parsed({"report", "--", "-pages"});
  EXPECT_EQ(report.command, Command::kReport);
  EXPECT_EQ(report.jobDir, "-pages");
  EXPECT_EQ(report.rulesFile, "");

  ControllerOptions help;
  EXPECT_EQ(parseCommandLine({"search", "--help"}, help).kind, Outcome::kHelp);
}

TEST(CommandLine, ReadsTheFarmsCommandsAsRowsOfItsOwn) {
  ControllerOptions add = parsed({"farm", "add", "--db", "dbname=farm", "--url", "http://m.test/s?q=1", "--pages",
                                  "4", "--account", "alice", "--priority", "-3"});
  EXPECT_EQ(add.command, Command::kFarm);
  EXPECT_EQ(add.farm.command, farm::FarmCommand::kAdd);
  EXPECT_EQ(add.farm.db, "dbname=farm");
  EXPECT_EQ(add.farm.url, "http://m.test/s?q=1");
  EXPECT_EQ(add.farm.pages, 4);
  EXPECT_EQ(add.farm.account, "alice");
  EXPECT_EQ(add.farm.priority, -3);

  ControllerOptions work = parsed({"farm", "work", "--db=dbname=farm", "--account", "bob", "--port", "0", "--name",
                                   "bob-1", "--timeout", "5", "--lease", "3", "--max-attempts", "2", "--retry-delay",
                                   "0.5", "--idle-poll", "1", "--login-check", "2", "--rules", "r.json", "--verbose"});
  EXPECT_EQ(work.farm.command, farm::FarmCommand::kWork);
  EXPECT_EQ(work.farm.port, 0);
  EXPECT_EQ(work.farm.name, "bob-1");
  EXPECT_DOUBLE_EQ(work.farm.timeoutSeconds, 5);
  EXPECT_DOUBLE_EQ(work.farm.leaseSeconds, 3);
  EXPECT_EQ(work.farm.maxAttempts, 2);
  EXPECT_DOUBLE_EQ(work.farm.retryDelaySeconds, 0.5);
  EXPECT_DOUBLE_EQ(work.farm.idlePollSeconds, 1);
  EXPECT_DOUBLE_EQ(work.farm.loginCheckSeconds, 2);
  EXPECT_EQ(work.farm.rulesFile, "r.json");
  EXPECT_TRUE(work.farm.verbose);
  EXPECT_FALSE(work.verbose);  // the farm's own --verbose

  ControllerOptions exported = parsed({"farm", "export", "--db", "dbname=farm", "--job", "12", "--out", "d"});
  EXPECT_EQ(exported.farm.command, farm::FarmCommand::kExport);
  EXPECT_EQ(exported.farm.job, 12);
  EXPECT_EQ(exported.farm.outDir, "d");
  EXPECT_EQ(parsed({"farm", "status", "--db", "dbname=farm"}).farm.command, farm::FarmCommand::kStatus);
}

TEST(CommandLine, RejectsUnusableArgumentsWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{}, "no command given (login-state, search, serve, extract, report or farm)"},
      {{"fetch"}, "unknown command 'fetch' (login-state, search, serve, extract, report or farm)"},
      {{"serve", "extra"}, "unexpected argument 'extra'"},
      {{"serve", "--colour"}, "unknown option '--colour'"},
      {{"serve", "--colour", "red"}, "unknown option '--colour'"},
      {{"login-state"}, "login-state needs --url"},
      {{"search", "--url", "http://h/"}, "search needs --url, --pages and --out"},
      {{"search", "--url", "http://h/", "--pages", "0", "--out", "d"}, "--pages takes a number from 1 to 100000, not '0'"},
      {{"serve", "--port", "70000"}, "--port takes a number from 0 to 65535, not '70000'"},
      {{"serve", "--port", " 80"}, "--port takes a number from 0 to 65535, not ' 80'"},
      {{"serve", "--wait", "-1"}, "--wait takes a number of seconds above 0, not '-1'"},
      {{"serve", "--timeout"}, "--timeout needs a value"},
      {{"serve", "--verbose=1"}, "--verbose takes no value"},
      {{"login-state", "--url", "http://h/?a=$1"},
       "--url: the URL must not contain \"$\", the agent's field separator (write it as %24)"},
      {{"serve", "--url", "http://h/"}, "serve takes no --url"},
      {{"search", "--url", "http://h/", "--pages", "2", "--out", "d", "--resume", "--force"},
       "--resume and --force exclude each other"},
      {{"login-state", "--url", "http://h/", "--pace", "100"}, "login-state takes no --pace"},
      {{"search", "--pace", "1s"}, "--pace takes MS or MS:JITTER in milliseconds (up to 3600000), not '1s'"},
      {{"search", "--pace", "100:"}, "--pace takes MS or MS:JITTER in milliseconds (up to 3600000), not '100:'"},
      {{"search", "--login-url", "ftp://h/"}, "--login-url: the URL must start with http:// or https://"},
      {{"search", "--url", "http://"}, "--url: the URL has no host"},
      // Bytes that are not UTF-8 (a Latin-1 "é") never reach a file or the database.
      {{"search", "--url", "http://h/s?q=caf\xe9", "--pages", "1", "--out", "d"},
       "--url takes UTF-8 text, and its value holds bytes that are not UTF-8"},
      {{"search", "--url", "http://h/s?q=1", "--pages", "1", "--out", "caf\xe9"},
       "--out takes UTF-8 text, and its value holds bytes that are not UTF-8"},
      {{"search", "--url", "http://127.0.0.1:99999/s?q=1"},
       "--url: the URL has a port that is not a number from 0 to 65535"},
      {{"search", "--wall-timeout", "0"}, "--wall-timeout takes a number of seconds above 0, not '0'"},
      {{"search", "--snapshots="}, "--snapshots needs the agent's snapshot directory"},
      {{"serve", "--wall-timeout", "5"}, "serve takes no --wall-timeout"},
      {{"login-state", "--url", "http://h/", "--rules", "r.json"}, "login-state takes no --rules"},
      {{"extract"}, "extract needs the folder of a search job"},
      {{"extract", "d", "e"}, "unexpected argument 'e'"},
      {{"report", "d", "--rules", "r.json"}, "report takes no --rules"},
      {{"report", "--out", "d"}, "report takes no --out"},
      {{"extract", "d", "--pages", "2"}, "extract takes no --pages"},
      {{"extract", "d", "--resume"}, "extract takes no --resume"},
      // Extract and report read a folder: the agent's options are none of theirs.
      {{"extract", "d", "--port", "0"}, "extract takes no --port"},
      {{"report", "d", "--timeout", "5"}, "report takes no --timeout"},
      {{"search", "--url", "http://h/", "--pages", "1", "--out", "d", "--rules"}, "--rules needs a value"},
      {{"search", "--account", "a"}, "search takes no --account"},
  };
  for (const Case& c : cases) {
    ControllerOptions options;
    const Outcome outcome = parseCommandLine(c.args, options);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(outcome.kind, Outcome::kError);
    EXPECT_EQ(outcome.speaker, "controller");
    EXPECT_EQ(outcome.text, c.error);
  }
}

TEST(CommandLine, RejectsUnusableFarmArgumentsInTheFarmsName) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string db = "dbname=farm";
  const Case cases[] = {
      {{"farm"}, "no command given (init, add, work, status, export, jobs, cancel, retry, remove, prune, dashboard, watch, channel, history or notify)"},
      {{"farm", "plant", "--db", db}, "unknown command 'plant' (init, add, work, status, export, jobs, cancel, retry, remove, prune, dashboard, watch, channel, history or notify)"},
      {{"farm", "status", "--db", db, "--bogus"}, "unknown option '--bogus'"},
      {{"farm", "status"}, "status needs --db"},
      {{"farm", "add", "--db", "", "--url", "http://h/", "--pages", "1"},
       "--db needs a connection string, such as 'host=db.local dbname=farm user=farm'"},
      {{"farm", "add", "--db", db, "--url", "http://h/"}, "add needs --url and --pages"},
      {{"farm", "work", "--db", db}, "work needs --account (the account whose login its agent holds)"},
      {{"farm", "export", "--db", db, "--job", "0", "--out", "d"}, "--job takes a job id, not '0'"},
      {{"farm", "status", "--db", db, "--job", "1"}, "status takes no --job"},
      {{"farm", "add", "--db", db, "--port", "1"}, "add takes no --port"},
      {{"farm", "status", "--db", db, "--verbose"}, "status takes no --verbose"},  // work's and watch add's alone
      {{"farm", "work", "--db", db, "--account", " a"},
       "--account takes a name of 1 to 200 printable characters, not ' a'"},
      {{"farm", "work", "--db", db, "--account", std::string(131072, 'a')},
       "--account takes a name of 1 to 200 printable characters, not '" + std::string(64, 'a') +
           "…' (131,072 characters)"},
      {{"farm", "work", "--db", db, "--account", "a\nb"},
       "--account takes a name of 1 to 200 printable characters, not 'a\\nb'"},
      {{"farm", "add", "--db", db, "--url", "http://h/s?q=1", "--pages", "1", "--account", "caf\xe9"},
       "--account takes UTF-8 text, and its value holds bytes that are not UTF-8"},
      {{"farm", "export", "--db", db, "--job", "1", "--out", "\xff"},
       "--out takes UTF-8 text, and its value holds bytes that are not UTF-8"},
      {{"farm", "add", "--db", db, "--url", "http://h/", "--pages", "2", "--priority", "high"},
       "--priority takes a whole number from -1000000 to 1000000, not 'high'"},
  };
  // A value that libpq's message repeats is cut there as well.
  ControllerOptions withLongDb;
  const Outcome longDb = parseCommandLine({"farm", "status", "--db", std::string(131072, 'a')}, withLongDb);
  EXPECT_EQ(longDb.text.rfind("--db: ", 0), 0u);
  EXPECT_NE(longDb.text.find("… (1"), std::string::npos) << longDb.text.substr(0, 200);
  EXPECT_LT(longDb.text.size(), 200u);
  for (const Case& c : cases) {
    ControllerOptions options;
    const Outcome outcome = parseCommandLine(c.args, options);
    SCOPED_TRACE(c.error);
    EXPECT_EQ(outcome.kind, Outcome::kError);
    EXPECT_EQ(outcome.speaker, "controller farm");
    EXPECT_EQ(outcome.text, c.error);
  }
}

}  // namespace
}  // namespace controller

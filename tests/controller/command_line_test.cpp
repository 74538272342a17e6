#include "controller/command_line.h"

#include <gtest/gtest.h>

namespace controller {
namespace {

TEST(CommandLine, ReadsEachCommandWithItsOptions) {
  ControllerOptions options;
  std::string error;
  ASSERT_TRUE(parseCommandLine({"--port", "12000", "search", "--url=http://h/s?q=1", "--pages", "3", "--out", "d",
                                "--wait", "2.5", "--timeout=7", "--verbose"},
                               options, &error))
      << error;
  EXPECT_EQ(options.command, Command::kSearch);
  EXPECT_EQ(options.port, 12000);
  EXPECT_EQ(options.url, "http://h/s?q=1");
  EXPECT_EQ(options.pages, 3);
  EXPECT_EQ(options.outDir, "d");
  EXPECT_DOUBLE_EQ(options.waitSeconds, 2.5);
  EXPECT_DOUBLE_EQ(options.timeoutSeconds, 7);
  EXPECT_TRUE(options.verbose);

  ControllerOptions job;
  ASSERT_TRUE(parseCommandLine({"search", "--url", "http://h/s", "--pages", "9", "--out", "d", "--resume", "--pace",
                                "1500:250", "--no-login-check", "--login-url", "http://h/home", "--wall-timeout",
                                "90", "--snapshots", "/tmp/views"},
                               job, &error))
      << error;
  EXPECT_TRUE(job.resume);
  EXPECT_FALSE(job.force);
  EXPECT_FALSE(job.loginCheck);
  EXPECT_EQ(job.loginUrl, "http://h/home");
  EXPECT_EQ(job.paceMs, 1500);
  EXPECT_EQ(job.paceJitterMs, 250);
  EXPECT_DOUBLE_EQ(job.wallTimeoutSeconds, 90);
  EXPECT_EQ(job.snapshotDir, "/tmp/views");

  ControllerOptions defaults;
  ASSERT_TRUE(parseCommandLine({"login-state", "--url", "https://www.taobao.com/"}, defaults, &error));
  EXPECT_EQ(defaults.port, 10052);
  EXPECT_EQ(defaults.command, Command::kLoginState);
  EXPECT_TRUE(defaults.loginCheck);
  EXPECT_EQ(defaults.paceMs, 0);
  EXPECT_DOUBLE_EQ(defaults.wallTimeoutSeconds, 600);
  EXPECT_EQ(defaults.snapshotDir, "");

  ControllerOptions extract;
  ASSERT_TRUE(parseCommandLine({"extract", "--rules", "mine.json", "pages"}, extract, &error)) << error;
  EXPECT_EQ(extract.command, Command::kExtract);
  EXPECT_EQ(extract.rulesFile, "mine.json");
  EXPECT_EQ(extract.jobDir, "pages");
  ControllerOptions report;
  ASSERT_TRUE(parseCommandLine({"report", "pages"}, report, &error)) << error;
  EXPECT_EQ(report.command, Command::kReport);
  EXPECT_EQ(report.jobDir, "pages");
  EXPECT_EQ(report.rulesFile, "");

  ControllerOptions help;
  ASSERT_TRUE(parseCommandLine({"search", "--help"}, help, &error));
  EXPECT_EQ(help.command, Command::kHelp);
}

TEST(CommandLine, RejectsUnusableArgumentsWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{}, "no command given (login-state, search, serve, extract or report)"},
      {{"fetch"}, "unknown command 'fetch' (login-state, search, serve, extract or report)"},
      {{"serve", "extra"}, "unexpected argument 'extra'"},
      {{"serve", "--colour"}, "unknown option '--colour'"},
      {{"login-state"}, "login-state needs --url"},
      {{"search", "--url", "http://h/"}, "search needs --url, --pages and --out"},
      {{"search", "--url", "http://h/", "--pages", "0", "--out", "d"}, "--pages takes a number from 1 to 100000, not '0'"},
      {{"serve", "--port", "70000"}, "--port takes a number from 0 to 65535, not '70000'"},
      {{"serve", "--port", " 80"}, "--port takes a number from 0 to 65535, not ' 80'"},
      {{"serve", "--wait", "-1"}, "--wait takes a number of seconds above 0, not '-1'"},
      {{"serve", "--timeout"}, "--timeout needs a value"},
      {{"login-state", "--url", "http://h/?a=$1"},
       "--url: the URL must not contain \"$\", the agent's field separator (write it as %24)"},
      {{"serve", "--url", "http://h/"}, "serve takes no --url, --pages, --out or --rules"},
      {{"search", "--url", "http://h/", "--pages", "2", "--out", "d", "--resume", "--force"},
       "--resume and --force exclude each other"},
      {{"login-state", "--url", "http://h/", "--pace", "100"},
       "--resume, --force, --pace, --login-url, --no-login-check, --wall-timeout and --snapshots go with search only"},
      {{"search", "--pace", "1s"}, "--pace takes MS or MS:JITTER in milliseconds (up to 3600000), not '1s'"},
      {{"search", "--pace", "100:"}, "--pace takes MS or MS:JITTER in milliseconds (up to 3600000), not '100:'"},
      {{"search", "--login-url", "ftp://h/"}, "--login-url: the URL must start with http:// or https://"},
      {{"search", "--url", "http://"}, "--url: the URL has no host"},
      {{"search", "--url", "http://127.0.0.1:99999/s?q=1"},
       "--url: the URL has a port that is not a number from 0 to 65535"},
      {{"search", "--wall-timeout", "0"}, "--wall-timeout takes a number of seconds above 0, not '0'"},
      {{"search", "--snapshots="}, "--snapshots needs the agent's snapshot directory"},
      {{"serve", "--wall-timeout", "5"},
       "--resume, --force, --pace, --login-url, --no-login-check, --wall-timeout and --snapshots go with search only"},
      {{"login-state", "--url", "http://h/", "--rules", "r.json"}, "login-state takes no --pages, --out or --rules"},
      {{"extract"}, "extract needs the folder of a search job"},
      {{"extract", "d", "e"}, "unexpected argument 'e'"},
      {{"report", "d", "--rules", "r.json"}, "report takes no --rules"},
      {{"report", "--out", "d"}, "report needs the folder of a search job"},
      {{"extract", "d", "--pages", "2"}, "extract takes no --url, --pages or --out"},
      {{"extract", "d", "--resume"}, "--resume, --force, --pace, --login-url, --no-login-check, --wall-timeout and --snapshots go with search only"},
      {{"search", "--url", "http://h/", "--pages", "1", "--out", "d", "--rules"}, "--rules needs a value"},
  };
  for (const Case& c : cases) {
    ControllerOptions options;
    std::string error;
    EXPECT_FALSE(parseCommandLine(c.args, options, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace controller

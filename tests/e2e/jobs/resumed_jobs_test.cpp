// Whole search jobs that pace, check and resume: the agent with its browser,
// our controller and the marketplace simulator, each a real program.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/e2e/jobs/job_files.h"
#include "tests/e2e/jobs/job_programs.h"

namespace {

using namespace e2e::jobs;

std::string diagnostics(Controller& controller, test_support::ChildProcess& agent, const Simulator& simulator) {
  return "controller:\n" + controller.process().errors() + controller.process().output() + "agent:\n" +
         agent.errors() + "simulator:\n" + simulator.log();
}

// A 5-page job paced at 8 s is stopped with SIGINT while it waits to ask for
// page 3; a second controller on the same port resumes it, paced at
// 1.5-2 s, and asks for pages 3 to 5 only. The simulator's request log shows
// every listing page served once, and the manifest's task times show the
// pace held in both runs.
TEST(ResumedSearchJob, GoesOnAfterCtrlCWithoutFetchingAPageTwice) {
  base::TemporaryFolder profile("job-e2e"), folder("job-e2e");
  ASSERT_FALSE(profile.path().empty());
  ASSERT_FALSE(folder.path().empty());
  const std::string out = folder.path() + "/pages";
  Simulator simulator;
  ASSERT_FALSE(simulator.origin().empty()) << simulator.log();
  const std::string url = simulator.origin() + "/search?q=123";

  auto first = std::make_unique<Controller>(
      0, std::vector<std::string>{"--wait", "90", "--timeout", "60", "search", "--url", url, "--pages", "5", "--out",
                                  out, "--pace", "8000"});
  const int port = first->port();
  ASSERT_NE(port, 0) << first->process().errors();
  auto agent = startAgent(port, simulator.origin(), profile.path());
  ASSERT_TRUE(first->process().waitForOutput("page 2/5: ", kJobTimeoutMs)) << diagnostics(*first, *agent, simulator);
  first->process().signal(SIGINT);
  ASSERT_EQ(first->process().wait(kStartTimeoutMs), 130) << diagnostics(*first, *agent, simulator);
  EXPECT_NE(first->process().errors().find("2 page(s) saved in " + out + "; --resume goes on from page 3"),
            std::string::npos)
      << first->process().errors();
  EXPECT_EQ(fileNames(out), (std::vector<std::string>{"items-plain.csv", "items.csv", "items.jsonl", "job.json", "manifest.jsonl", "page-001.html",
                                                      "page-002.html", "report.html"}));
  const std::vector<nlohmann::json> before = manifestLines(out + "/manifest.jsonl");
  ASSERT_EQ(before.size(), 2u);
  EXPECT_GE(before[1].value("task_gap_ms", 0), 8000);
  first.reset();

  // The agent, still running, reconnects to the new controller by itself.
  Controller second(port, {"--wait", "90", "--timeout", "60", "search", "--resume", "--url", url, "--pages", "5",
                           "--out", out, "--pace", "1500:500"});
  ASSERT_EQ(second.port(), port) << second.process().errors();
  ASSERT_EQ(waitWhilePeerRuns(second.process(), *agent, kJobTimeoutMs), 0) << diagnostics(second, *agent, simulator);

  const std::vector<nlohmann::json> manifest = manifestLines(out + "/manifest.jsonl");
  ASSERT_EQ(manifest.size(), 5u) << diagnostics(second, *agent, simulator);
  for (int page = 1; page <= 5; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const nlohmann::json& line = manifest[page - 1];
    ASSERT_TRUE(line.is_object());
    EXPECT_EQ(line.value("page", 0), page);
    const std::string text = fileText(out + "/" + line.value("file", std::string("?")));
    EXPECT_NE(text.find("<span class=\"current\">" + std::to_string(page) + "</span>"), std::string::npos);
    if (page <= 2) {
      EXPECT_EQ(line, before[page - 1]);  // kept as they were
    }
    if (page >= 4) {
      EXPECT_GE(line.value("task_gap_ms", 0), 1500);
    }
  }
  EXPECT_EQ(fileNames(out), (std::vector<std::string>{"items-plain.csv", "items.csv", "items.jsonl", "job.json", "manifest.jsonl", "page-001.html",
                                                      "page-002.html", "page-003.html", "page-004.html",
                                                      "page-005.html", "report.html"}));
  // The items of all five pages, each page's once.
  std::vector<int> perPage(6, 0);
  for (const nlohmann::json& item : manifestLines(out + "/items.jsonl")) perPage.at(item.value("page", 0))++;
  EXPECT_EQ(perPage, (std::vector<int>{0, 44, 44, 44, 44, 44}));
  EXPECT_EQ(simulator.requests("GET /search?q=123 -> 200"), 2) << simulator.log();  // start-up, page 1
  for (int page = 2; page <= 5; ++page) {
    EXPECT_EQ(simulator.requests("GET /search?q=123&page=" + std::to_string(page) + " -> 200"), 1)
        << "page " << page << "\n"
        << simulator.log();
  }
  // An agent that simply kept running is no cause for a warning; --verbose
  // says once how it was taken.
  EXPECT_EQ(second.process().errors().find("warning: no registration seen"), std::string::npos)
      << second.process().errors();
  EXPECT_NE(second.process().errors().find("[link] no registration seen: process "), std::string::npos)
      << second.process().errors();
  // The login check of each run looked at the home page, not at a listing.
  EXPECT_EQ(simulator.requests("GET / -> 200"), 2) << simulator.log();
}

// A browser that is not logged in stops the job before its first page.
TEST(ResumedSearchJob, StopsBeforeThePagesWhenTheBrowserIsNotLoggedIn) {
  base::TemporaryFolder profile("job-e2e"), folder("job-e2e");
  ASSERT_FALSE(profile.path().empty());
  ASSERT_FALSE(folder.path().empty());
  const std::string out = folder.path() + "/pages";
  Simulator simulator({"--not-signed-in-elsewhere"});
  ASSERT_FALSE(simulator.origin().empty()) << simulator.log();
  Controller controller(0, {"--wait", "90", "--timeout", "60", "search", "--url", simulator.origin() + "/search?q=123",
                            "--pages", "3", "--out", out});
  ASSERT_NE(controller.port(), 0) << controller.process().errors();
  auto agent = startAgent(controller.port(), simulator.origin(), profile.path());
  EXPECT_EQ(waitWhilePeerRuns(controller.process(), *agent, kJobTimeoutMs), 4)
      << diagnostics(controller, *agent, simulator);
  EXPECT_NE(controller.process().errors().find(
                "the agent's browser is not logged in: log in in the agent's login window\n"),
            std::string::npos)
      << controller.process().errors();
  EXPECT_EQ(fileNames(out), std::vector<std::string>{});  // nothing written
  EXPECT_EQ(simulator.requests("GET / -> 200"), 1) << simulator.log();
  EXPECT_EQ(simulator.requests("GET /search?q=123 -> 200"), 1) << simulator.log();  // start-up only
}

}  // namespace

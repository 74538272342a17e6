// Whole search jobs: the agent reading listing pages of the marketplace
// simulator for our controller, which saves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/codepage.h"
#include "tests/e2e/jobs/job_files.h"
#include "tests/e2e/jobs/job_programs.h"
#include "tests/support/log_lines.h"

namespace {

using namespace e2e::jobs;

// The agent's own pauses when a click does not show the page asked for:
// 1000 ms before the click, 1000 ms before the page check, 200 ms and 5000 ms
// before it opens the page itself. A page reached that way is never answered
// sooner than this after its task was sent.
constexpr long kRefreshAnswerFloorMs = 7200;

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// One job run: simulator, controller with a search job into `out`, agent.
class SearchJobRun : public testing::Test {
 protected:
  void start(const std::vector<std::string>& simulatorOptions, int pages) {
    ASSERT_FALSE(profile_.path().empty());
    ASSERT_FALSE(folder_.path().empty());
    simulator_ = std::make_unique<Simulator>(simulatorOptions);
    ASSERT_FALSE(simulator_->origin().empty()) << simulator_->log();
    controller_ = std::make_unique<Controller>(
        0, std::vector<std::string>{"--wait", "90", "--timeout", "60", "search", "--url",
                                    simulator_->origin() + "/search?q=123", "--pages", std::to_string(pages),
                                    "--out", out()});
    ASSERT_NE(controller_->port(), 0) << controller_->process().errors();
    agent_ = startAgent(controller_->port(), simulator_->origin(), profile_.path());
  }

  std::string out() const { return folder_.path() + "/pages"; }

  std::string diagnostics() const {
    return "controller:\n" + controller_->process().errors() + controller_->process().output() + "agent:\n" +
           agent_->errors() + "simulator:\n" + simulator_->log();
  }

  base::TemporaryFolder profile_{"job-e2e"};
  base::TemporaryFolder folder_{"job-e2e"};
  std::unique_ptr<Simulator> simulator_;
  std::unique_ptr<Controller> controller_;
  std::unique_ptr<ChildProcess> agent_;
};

TEST_F(SearchJobRun, ThreePagesArriveByClickingAndAreSavedWhole) {
  ASSERT_NO_FATAL_FAILURE(start({}, 3));
  ASSERT_EQ(waitWhilePeerRuns(controller_->process(), *agent_, kJobTimeoutMs), 0) << diagnostics();

  const std::vector<nlohmann::json> manifest = manifestLines(out() + "/manifest.jsonl");
  ASSERT_EQ(manifest.size(), 3u) << diagnostics();
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const nlohmann::json& line = manifest[page - 1];
    ASSERT_TRUE(line.is_object());
    EXPECT_EQ(line.value("page", 0), page);
    const std::string text = fileText(out() + "/" + line.value("file", std::string("?")));
    // The file holds that page: its pager marks the number asked for.
    EXPECT_NE(text.find("<span class=\"current\">" + std::to_string(page) + "</span>"), std::string::npos);
    EXPECT_NE(text.find("举报该宝贝"), std::string::npos);
    // The length the agent sent is that of the same text in its code page;
    // the file holds the text in UTF-8.
    EXPECT_EQ(line.value("bytes", size_t{0}), base::utf8ToAnsi(text).size());
    EXPECT_EQ(line.value("file_bytes", size_t{0}), text.size());
    EXPECT_EQ(occurrences(text, "<div class=\"item\""), 44);  // every item of the listing
    if (page > 1) {
      EXPECT_LT(line.value("elapsed_ms", kRefreshAnswerFloorMs), kRefreshAnswerFloorMs);
    }
  }
  // Nothing but the pages asked for: no answer showing another page.
  EXPECT_EQ(fileNames(out()), (std::vector<std::string>{"items-plain.csv", "items.csv", "items.jsonl", "job.json", "manifest.jsonl", "page-001.html",
                                                        "page-002.html", "page-003.html", "report.html"}));
  // Each later page was opened once, by the click: a page check that failed
  // and fell back to opening the page itself would have loaded it twice.
  EXPECT_EQ(simulator_->requests("GET /search?q=123&page=2 -> 200"), 1) << simulator_->log();
  EXPECT_EQ(simulator_->requests("GET /search?q=123&page=3 -> 200"), 1) << simulator_->log();
  EXPECT_EQ(simulator_->requests("GET /search?q=123 -> 200"), 2) << simulator_->log();  // start-up, page 1
  EXPECT_NE(controller_->process().output().find("saved 3 page(s) in " + out()), std::string::npos);
  EXPECT_FALSE(agent_->wait(0)) << "the agent keeps serving after the job:\n" << agent_->errors();
}

// A listing of 3 pages asked for 5: the job ends with page 3, whose pager
// counts 3 and shows no "下一页", as done; nothing is asked past it.
TEST_F(SearchJobRun, AListingShorterThanAskedEndsAsDoneWithItsLastPage) {
  ASSERT_NO_FATAL_FAILURE(start({"--total-pages", "3"}, 5));
  ASSERT_EQ(waitWhilePeerRuns(controller_->process(), *agent_, kJobTimeoutMs), 0) << diagnostics();
  const std::vector<nlohmann::json> manifest = manifestLines(out() + "/manifest.jsonl");
  ASSERT_EQ(manifest.size(), 3u) << diagnostics();
  EXPECT_EQ(manifest[2].value("end_of_listing", false), true);
  EXPECT_NE(test_support::withoutLogTimes(controller_->process().output())
                .find("the listing has only 3 pages\nsaved 3 page(s) in " + out()),
            std::string::npos)
      << diagnostics();
  EXPECT_EQ(simulator_->requests("GET /search?q=123&page=4 -> 200"), 0) << simulator_->log();
}

// Ten pages: the items in items.jsonl are those the simulator's generator
// says it served on each page, item for item and field for field.
TEST_F(SearchJobRun, TenPagesGiveTheItemsTheSimulatorServedItemForItem) {
  ASSERT_NO_FATAL_FAILURE(start({}, 10));
  ASSERT_EQ(waitWhilePeerRuns(controller_->process(), *agent_, kJobTimeoutMs), 0) << diagnostics();

  const std::vector<nlohmann::json> items = manifestLines(out() + "/items.jsonl");
  ASSERT_EQ(items.size(), 440u) << diagnostics();
  const std::vector<nlohmann::json> manifest = manifestLines(out() + "/manifest.jsonl");
  ASSERT_EQ(manifest.size(), 10u);
  size_t next = 0;
  for (int page = 1; page <= 10; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const nlohmann::json served = nlohmann::json::parse(simulatorItems("q=123&page=" + std::to_string(page)), nullptr, false);
    ASSERT_TRUE(served.is_array());
    ASSERT_EQ(served.size(), 44u);
    EXPECT_EQ(manifest[page - 1].value("items", 0), 44);
    EXPECT_EQ(manifest[page - 1].value("new_items", 0), 44);
    EXPECT_EQ(manifest[page - 1].value("duplicates", -1), 0);
    EXPECT_EQ(manifest[page - 1].value("total_pages", 0), 100);
    for (size_t position = 1; position <= served.size(); ++position) {
      const nlohmann::json& want = served[position - 1];
      const nlohmann::json& got = items[next++];
      SCOPED_TRACE("position " + std::to_string(position));
      EXPECT_EQ(got["page"], page);
      EXPECT_EQ(got["position"], position);
      for (const char* field : {"id", "title", "price", "price_value", "sales", "sales_value", "location", "shop"})
        EXPECT_EQ(got[field], want[field]) << field;
      EXPECT_EQ(got["url"], simulator_->origin() + want["url"].get<std::string>());
      EXPECT_TRUE(got["duplicate_of_page"].is_null());
    }
  }
  const std::string csv = fileText(out() + "/items.csv");
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBFpage,position,id,", 0), 0u);
  EXPECT_EQ(occurrences(csv, "\"=\"\"5000"), 440);  // every id kept as text

  std::string errors;
  EXPECT_EQ(runController({"report", out()}, &errors), 0) << errors;
  EXPECT_NE(fileText(out() + "/report.html").find("<svg class=\"chart histogram wide\""), std::string::npos);
}

// The session ends after the start-up page and page 1: the click to page 2
// shows the log-in prompt, the agent opens the page itself, finds no "退出",
// answers "A0020$9$" and ends.
TEST_F(SearchJobRun, ASessionEndingDuringTheJobStopsBothPrograms) {
  ASSERT_NO_FATAL_FAILURE(start({"--session-pages", "2"}, 3));
  EXPECT_EQ(waitWhilePeerRuns(controller_->process(), *agent_, kJobTimeoutMs), 4) << diagnostics();
  EXPECT_NE(controller_->process().errors().find("page 2: logged out — the marketplace session has ended"),
            std::string::npos)
      << diagnostics();
  EXPECT_EQ(agent_->wait(kStartTimeoutMs), 0) << diagnostics();  // by itself, no signal sent
  EXPECT_NE(agent_->errors().find("agent: stopped"), std::string::npos) << diagnostics();

  // What came before the end is kept.
  const std::vector<nlohmann::json> manifest = manifestLines(out() + "/manifest.jsonl");
  ASSERT_EQ(manifest.size(), 1u) << diagnostics();
  EXPECT_EQ(manifest[0].value("page", 0), 1);
  EXPECT_EQ(fileNames(out()), (std::vector<std::string>{"items-plain.csv", "items.csv", "items.jsonl", "job.json", "manifest.jsonl", "page-001.html",
                                                        "report.html"}));
  EXPECT_EQ(manifestLines(out() + "/items.jsonl").size(), 44u);  // the items of the page saved
  // The job's report, written as it ended, says how far it got and why.
  EXPECT_NE(fileText(out() + "/report.html").find("1 of 3 pages asked for; ended: logged out at page 2."),
            std::string::npos);
}

}  // namespace

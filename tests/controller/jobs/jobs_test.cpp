// The controller's jobs against a fake agent over real TCP.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "controller/link/agent_link.h"
#include "base/temporary_folder.h"
#include "controller/exit_codes.h"
#include "controller/exit_status.h"
#include "controller/jobs/extract_job.h"
#include "controller/jobs/job_context.h"
#include "controller/jobs/login_state_job.h"
#include "controller/files/page_store.h"
#include "controller/jobs/search_job.h"
#include "controller/report/report_job.h"
#include "fake_agent.h"
#include "rogue_clients.h"
#include "tests/support/file_reading.h"
#include "base/codepage.h"

namespace controller {
namespace {

using testing::FakeAction;
using testing::FakeAgent;
using testing::pageAnswer;
using testing::RogueClients;
using testing::sendAfter;
using testing::sendWhen;

const std::string kSearchUrl = "http://127.0.0.1:9/search?q=123";

// A listing body as the agent reads it: GB18030, "$" in it, the pager mark
// and the next-page link.
std::string listingPage(int page) {
  std::string n = std::to_string(page);
  return base::ansi("<div class=\"site-nav\"><a href=\"/logout\">退出</a></div>"
                    "<div class=\"item\">连衣裙 第") +
         n + base::ansi("页 ￥$59.00 <a class=\"report\">举报该宝贝</a></div><div class=\"pager\"><span class=\"current\">") +
         n + "</span><a class=\"next\" href=\"/search?q=123&amp;page=" + std::to_string(page + 1) +
         base::ansi("\"><span>下一页</span></a></div>");
}

// A listing page with items, as the agent reads it (GB18030): each item a
// <div class="item" data-id> with a title link, a price, sales and a shop.
struct TestItem {
  std::string id;  // "" for an item without one
  std::string title;
  std::string price;
  std::string sales;
};

std::string itemsPage(int page, const std::vector<TestItem>& items, int totalPages = 9) {
  std::string html = "<div class=\"site-nav\"><a href=\"/logout\">退出</a></div><div class=\"items\">";
  for (const TestItem& item : items) {
    html += "<div class=\"item\"" + (item.id.empty() ? std::string() : " data-id=\"" + item.id + "\"") +
            "><a class=\"title\" href=\"/item.htm?id=" + item.id + "\">" + item.title + "</a><span class=\"price\">" +
            item.price + "</span><span class=\"deal\">" + item.sales +
            "</span><span class=\"location\">杭州</span><span class=\"shop\">店</span></div>";
  }
  std::string n = std::to_string(page);
  html += "</div><div class=\"pager\"><span class=\"current\">" + n + "</span><a class=\"next\" href=\"/search?q=123&amp;page=" +
          std::to_string(page + 1) + "\">下一页</a><span class=\"total\">共" + std::to_string(totalPages) +
          "页</span></div>";
  return base::utf8ToAnsi(html);
}

// Answers each A0020 task with `pages[k - 1]` for page k.
FakeAgent::Script servePages(std::vector<std::string> pages) {
  return [pages](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() < 3 || fields[0] != "A0020") return {};
    size_t page = static_cast<size_t>(std::stoi(fields[2]));
    if (page < 1 || page > pages.size()) return {};
    return {sendAfter(20, pageAnswer(pages[page - 1]))};
  };
}

using test_support::readFile;
using test_support::readJsonLines;

// Tasks the fake agent received, keep-alives left out.
std::vector<std::string> tasks(const FakeAgent& agent) {
  std::vector<std::string> result;
  for (const std::string& batch : agent.batches())
    if (batch != "A0000") result.push_back(batch);
  return result;
}

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_.str("");
    err_.str("");
    newController();
    ASSERT_TRUE(temporary_.made());
    dir_ = std::filesystem::path(temporary_.path()) / "job";  // the job makes it
  }
  void TearDown() override {
    if (agent_) agent_->stop();
    std::filesystem::remove_all(dir_);  // for a test that runs several jobs
  }
  // A controller of its own for the next run, on the same folder.
  void newController() {
    if (agent_) agent_->stop();
    agent_.reset();
    job_.reset();
    LinkOptions options;
    options.port = 0;
    options.minGap = std::chrono::milliseconds(300);
    link_ = std::make_unique<AgentLink>(options);
    ASSERT_TRUE(link_->listen().ok());
    job_ = std::make_unique<JobContext>(JobContext{*link_, out_, err_});
    job_->wait = std::chrono::seconds(10);
    job_->timeout = std::chrono::seconds(10);
  }
  void startAgent(FakeAgent::Script script, int pollLimit = 50) {
    agent_ = std::make_unique<FakeAgent>(link_->port(), std::move(script), pollLimit);
    agent_->start();
  }
  // A search without the login check unless a test asks for it.
  SearchRequest request(int pages) const {
    SearchRequest request;
    request.url = kSearchUrl;
    request.pages = pages;
    request.outDir = dir_.string();
    request.loginCheck = false;
    return request;
  }
  // The exit code, the failure told on err_ as the program tells it.
  int search(int pages) { return exitWith(runSearch(*job_, request(pages)), err_); }
  int search(const SearchRequest& request) { return exitWith(runSearch(*job_, request), err_); }

  std::ostringstream out_, err_;
  std::unique_ptr<AgentLink> link_;
  std::unique_ptr<JobContext> job_;
  std::unique_ptr<FakeAgent> agent_;
  base::TemporaryFolder temporary_{"controller-jobs"};
  std::filesystem::path dir_;
};

TEST_F(JobTest, LoginStateReportsEachAnswer) {
  struct Case {
    const char* name;
    std::vector<FakeAction> reply;
    int exitCode;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"logged in", {sendAfter(50, "A0010$1$" + base::ansi("小明的店") + "$")}, kExitOk, "logged in: 小明的店\n", ""},
      {"no nickname", {sendAfter(50, "A0010$1$$")}, kExitOk, "logged in (the page shows no nickname)\n", ""},
      {"not logged in", {sendAfter(50, "A0010$0")}, kExitLoggedOut, "not logged in\n", ""},
      {"stale answers first", {sendAfter(20, pageAnswer("x")), sendAfter(20, "A0010$0")}, kExitLoggedOut,
       "not logged in\n", ""},
      {"no answer", {}, kExitTimeLimit, "", "no answer to the login-state task within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    job_->timeout = std::chrono::seconds(1);
    startAgent([&](const std::vector<std::string>&) { return c.reply; });
    EXPECT_EQ(exitWith(runLoginState(*job_, "https://www.taobao.com/?x=中"), err_), c.exitCode);
    EXPECT_EQ(out_.str(), c.out);
    EXPECT_NE(err_.str().find(c.err), std::string::npos) << err_.str();
    agent_->stop();
    // The URL reaches the agent in GB18030, as one message with its fields.
    EXPECT_EQ(tasks(*agent_), std::vector<std::string>{"A0010$" + base::ansi("https://www.taobao.com/?x=中") + "$"});
  }
}

TEST_F(JobTest, AgentThatNeverConnectsIsReportedClearly) {
  job_->wait = std::chrono::milliseconds(400);
  EXPECT_EQ(exitWith(runLoginState(*job_, kSearchUrl), err_), kExitNeverConnected);
  EXPECT_EQ(err_.str(), "error: waited 0.4 s for the agent; it never connected — start the controller before the agent\n");
}

// Three pages, answers cut into pieces and joined with polls: every page is
// saved in UTF-8 with its manifest line, pages 2 and 3 are asked by number
// with the URL of the page the click leads to.
TEST_F(JobTest, SearchSavesEachPageWithItsManifestLine) {
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() < 3 || fields[0] != "A0020") return {};
    int page = std::stoi(fields[2]);
    if (page == 2) return {sendAfter(30, pageAnswer(listingPage(2)), 7)};
    if (page == 3) return {sendAfter(30, pageAnswer(listingPage(3)) + "A0000$")};
    return {sendAfter(30, pageAnswer(listingPage(page)))};
  });
  ASSERT_EQ(search(3), kExitOk) << err_.str();
  agent_->stop();

  EXPECT_EQ(tasks(*agent_), (std::vector<std::string>{
                                "A0020$" + kSearchUrl + "$1$",
                                "A0020$http://127.0.0.1:9/search?q=123&page=2$2$",
                                "A0020$http://127.0.0.1:9/search?q=123&page=3$3$",
                            }));
  auto manifest = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
  ASSERT_EQ(manifest.size(), 3u);
  for (int page = 1; page <= 3; ++page) {
    const nlohmann::json& line = manifest[page - 1];
    std::string html = listingPage(page);
    EXPECT_EQ(line["page"], page);
    EXPECT_EQ(line["bytes"], html.size());
    EXPECT_EQ(line["file"], "page-00" + std::to_string(page) + ".html");
    std::string file = readFile(dir_ / line["file"].get<std::string>());
    EXPECT_EQ(file, base::ansiToUtf8(html));
    EXPECT_EQ(line["file_bytes"], file.size());
    EXPECT_EQ(base::utf8ToAnsi(file).size(), line["bytes"]);
    EXPECT_EQ(line["time"].get<std::string>().size(), std::string("2024-05-01T08:30:00.123Z").size());
    EXPECT_NE(out_.str().find("page " + std::to_string(page) + "/3: " + std::to_string(html.size()) + " bytes"),
              std::string::npos)
        << out_.str();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "extra.jsonl"));
}

// Refresh mode can answer with other pages, and more than once: only the page
// whose pager shows the number asked for is taken.
TEST_F(JobTest, SearchTakesOnlyTheAskedPageAndKeepsTheOthersAsExtras) {
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() < 3 || fields[0] != "A0020") return {};
    if (fields[2] == "1") return {sendAfter(20, pageAnswer(listingPage(1)))};
    return {sendAfter(20, pageAnswer(listingPage(1))),
            sendAfter(20, pageAnswer("<div>no pager here</div>")),
            sendAfter(20, pageAnswer(listingPage(2))),
            sendAfter(20, pageAnswer(listingPage(2)))};
  });
  ASSERT_EQ(search(2), kExitOk) << err_.str();
  auto manifest = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
  ASSERT_EQ(manifest.size(), 2u);
  EXPECT_EQ(readFile(dir_ / "page-002.html"), base::ansiToUtf8(listingPage(2)));
  auto extras = readJsonLines<nlohmann::json>(dir_ / "extra.jsonl");
  ASSERT_EQ(extras.size(), 2u);
  EXPECT_EQ(extras[0]["asked"], 2);
  EXPECT_EQ(extras[0]["current"], "1");
  EXPECT_EQ(extras[1]["current"], "");
  EXPECT_EQ(readFile(dir_ / extras[1]["file"].get<std::string>()), "<div>no pager here</div>");
  EXPECT_NE(err_.str().find("page 2: ignored an answer showing page 1"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("page 2: ignored an answer showing no page number"), std::string::npos);
}

TEST_F(JobTest, SearchStopsWhenTheSessionIsLoggedOut) {
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() < 3 || fields[0] != "A0020") return {};
    if (fields[2] == "1") return {sendAfter(20, pageAnswer(listingPage(1)))};
    FakeAction exit;
    exit.kind = FakeAction::kExit;
    return {sendAfter(20, "A0020$9$"), exit};
  });
  EXPECT_EQ(search(3), kExitLoggedOut);
  EXPECT_NE(err_.str().find("page 2: logged out"), std::string::npos) << err_.str();
  EXPECT_EQ(readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl").size(), 1u);
  EXPECT_NE(out_.str().find("walls: 0 verification page(s) and 1 logged-out answer(s) in 1 page(s): 0.0 and 100.0 "
                            "per 100 pages\n"),
            std::string::npos)
      << out_.str();
}

TEST_F(JobTest, SearchGivesUpOnAPageAfterTheTimeLimit) {
  job_->timeout = std::chrono::milliseconds(800);
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() >= 3 && fields[2] == "1") return {sendAfter(20, pageAnswer(listingPage(1)))};
    return {};  // page 2 never finishes loading
  });
  EXPECT_EQ(search(2), kExitTimeLimit);
  EXPECT_NE(err_.str().find("page 2: no answer showing page 2 within 0.8 s"), std::string::npos) << err_.str();
  EXPECT_EQ(readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl").size(), 1u);
}

// The end of a listing before the pages asked for: a page without a
// "下一页" link, or one whose pager counts no more pages, is the last. The
// job ends there as done and says so, its manifest marks the page, and a
// resumed job finds nothing left to ask.
TEST_F(JobTest, SearchEndsAsDoneAtTheListingsLastPage) {
  std::string withoutLink = listingPage(3);
  withoutLink.resize(withoutLink.find("<a class=\"next\""));
  const std::vector<TestItem> items = {{"i1", "裙", "¥1", "1人付款"}};
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    size_t tasksAtMost;  // the pager's count is read with the items, once the next task is out
  };
  const std::vector<Case> cases = {
      {"no next link on page 3", {listingPage(1), listingPage(2), withoutLink}, 3},
      {"the pager counts 2 pages", {itemsPage(1, items, 2), itemsPage(2, items, 2)}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const int last = static_cast<int>(c.pages.size());
    startAgent(servePages(c.pages));
    ASSERT_EQ(search(5), kExitOk) << err_.str();
    agent_->stop();
    EXPECT_NE(out_.str().find("the listing has only " + std::to_string(last) + " pages\nsaved " +
                              std::to_string(last) + " page(s) in "),
              std::string::npos)
        << out_.str();
    const std::vector<std::string> sent = tasks(*agent_);
    EXPECT_GE(sent.size(), static_cast<size_t>(last));
    EXPECT_LE(sent.size(), c.tasksAtMost);
    auto manifest = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
    ASSERT_EQ(manifest.size(), static_cast<size_t>(last));
    for (const nlohmann::json& line : manifest)
      EXPECT_EQ(line.value("end_of_listing", false), line["page"] == last) << line.dump();

    newController();
    out_.str("");
    SearchRequest resumed = request(5);
    resumed.resume = true;
    EXPECT_EQ(search(resumed), kExitOk) << err_.str();
    EXPECT_NE(out_.str().find("all pages of the listing are saved in " + dir_.string() +
                              " already (the listing has only " + std::to_string(last) + " pages)"),
              std::string::npos)
        << out_.str();
  }
}

// A controller silent for longer than the agent's poll limit sees the agent
// reconnect; answers and later tasks follow the newest connection.
TEST_F(JobTest, SearchFollowsTheAgentToItsNewConnection) {
  link_ = std::make_unique<AgentLink>([] {
    LinkOptions options;
    options.port = 0;
    options.keepAliveAfter = std::chrono::hours(1);
    options.minGap = std::chrono::milliseconds(300);
    return options;
  }());
  ASSERT_TRUE(link_->listen().ok());
  job_ = std::make_unique<JobContext>(JobContext{*link_, out_, err_});
  job_->wait = std::chrono::seconds(10);
  job_->timeout = std::chrono::seconds(10);
  startAgent(
      [](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
        if (fields.size() < 3 || fields[0] != "A0020") return {};
        // Slower than 4 polls: the agent reconnects before it answers.
        return {sendAfter(1500, pageAnswer(listingPage(std::stoi(fields[2]))))};
      },
      4);
  ASSERT_EQ(search(2), kExitOk) << err_.str();
  agent_->stop();
  EXPECT_GE(agent_->connectionsMade(), 4);
  EXPECT_EQ(tasks(*agent_).size(), 2u);
  EXPECT_EQ(readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl").size(), 2u);
}

// While the job waits for page 2, another local process opens nine
// connections: silent ones, polls, forged page-2 answers and a web page's
// POST carrying one. None of them is heard or costs the agent its
// connection; the page saved is the agent's, which comes only after all of
// them were dealt with.
TEST_F(JobTest, SearchHearsOnlyTheAgentsProcess) {
  const std::string forged = listingPage(2) + "FORGED";
  const std::string post = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(pageAnswer(forged).size()) + "\r\n\r\n" + pageAnswer(forged);
  std::unique_ptr<RogueClients> rogue;
  startAgent([&](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() < 3 || fields[0] != "A0020") return {};
    if (fields[2] == "1") return {sendAfter(20, pageAnswer(listingPage(1)))};
    rogue = std::make_unique<RogueClients>(
        link_->port(),
        std::vector<std::string>{"", "", "", "", "A0000$", pageAnswer(forged), "A0000$" + pageAnswer(forged), post,
                                 "jr1"});
    return {sendWhen([&] { return rogue->finished(); }, pageAnswer(listingPage(2)))};
  });
  ASSERT_EQ(search(2), kExitOk) << err_.str();
  agent_->stop();
  ASSERT_TRUE(rogue);
  ASSERT_TRUE(rogue->finished());
  EXPECT_EQ(rogue->closedByPeer(), 5);  // the silent ones are left alone while there is room
  EXPECT_EQ(readFile(dir_ / "page-002.html"), base::ansiToUtf8(listingPage(2)));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "extra.jsonl"));
  EXPECT_EQ(agent_->connectionsMade(), 2);
  EXPECT_EQ(tasks(*agent_).size(), 2u);
  const std::string log = err_.str();
  EXPECT_NE(log.find("it sent an HTTP request (a web page, not the agent)"), std::string::npos) << log;
  EXPECT_NE(log.find("it is not a connection of the agent, process " + std::to_string(::getpid())), std::string::npos)
      << log;
  EXPECT_NE(log.find("it registered as process 1, which does not hold this connection"), std::string::npos) << log;
}

// Items are written page by page; ids seen before point to their first
// page; an item without an id is kept and never a duplicate; characters
// outside GBK survive the agent's GB18030 on their way to UTF-8.
TEST_F(JobTest, SearchWritesTheItemsOfEachPageAndCountsThemInTheManifest) {
  const std::string rare = "\xF0\xA0\xAE\xB7";  // 𠮷, four bytes in GB18030
  startAgent(servePages({
      itemsPage(1, {{"11", "连衣裙 " + rare, "¥222.89", "4047人付款"}, {"12", "a, \"b\"", "¥5", "1.2万人付款"}}),
      itemsPage(2, {{"12", "again", "¥5", "3人付款"}, {"", "no id", "¥1", ""}, {"", "no id", "¥1", ""}}),
  }));
  ASSERT_EQ(search(2), kExitOk) << err_.str();

  auto items = readJsonLines<nlohmann::json>(dir_ / "items.jsonl");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].dump(), "{\"duplicate_of_page\":null,\"id\":\"11\",\"location\":\"杭州\",\"page\":1,\"position\":1,"
                             "\"price\":\"¥222.89\",\"price_value\":222.89,\"sales\":\"4047人付款\",\"sales_value\":4047,"
                             "\"shop\":\"店\",\"title\":\"连衣裙 " + rare + "\",\"url\":\"http://127.0.0.1:9/item.htm?id=11\"}");
  EXPECT_EQ(items[1]["sales_value"], 12000);
  EXPECT_EQ(items[2]["id"], "12");
  EXPECT_EQ(items[2]["duplicate_of_page"], 1);
  EXPECT_EQ(items[2]["url"], "http://127.0.0.1:9/item.htm?id=12");  // against page 2's own address
  for (size_t i : {3u, 4u}) {
    EXPECT_EQ(items[i]["id"], "");
    EXPECT_TRUE(items[i]["duplicate_of_page"].is_null());
    EXPECT_TRUE(items[i]["sales_value"].is_null());
  }
  auto manifest = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
  ASSERT_EQ(manifest.size(), 2u);
  EXPECT_EQ(manifest[0]["items"], 2);
  EXPECT_EQ(manifest[0]["new_items"], 2);
  EXPECT_EQ(manifest[0]["duplicates"], 0);
  EXPECT_EQ(manifest[0]["total_pages"], 9);
  EXPECT_EQ(manifest[1]["items"], 3);
  EXPECT_EQ(manifest[1]["new_items"], 2);
  EXPECT_EQ(manifest[1]["duplicates"], 1);
  EXPECT_FALSE(manifest[1].contains("anomaly"));
  const std::string csv = readFile(dir_ / "items.csv");
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBFpage,position,id,title,url,price,price_value,sales,sales_value,location,shop,"
                      "duplicate_of_page\r\n1,1,\"=\"\"11\"\"\",连衣裙 " + rare, 0),
            0u)
      << csv;
  EXPECT_NE(csv.find(",\"a, \"\"b\"\"\","), std::string::npos) << csv;
  EXPECT_NE(out_.str().find("page 2/2: "), std::string::npos);
  EXPECT_NE(out_.str().find(" 3 item(s) (1 seen before)\n"), std::string::npos) << out_.str();
}

// RFC 4180 as a script's CSV reader takes it: fields split by commas, a
// quoted field may hold commas, line breaks and doubled quotes; records end
// with LF or CRLF.
std::vector<std::vector<std::string>> readCsvRecords(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty() || !record.empty()) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  return records;
}

// items-plain.csv, read as a script reads CSV, gives back the values of
// items.jsonl: ids and texts bare (even one like a formula), no byte-order
// mark, and commas, quotes and line breaks inside fields.
TEST_F(JobTest, ThePlainCsvReadsBackAsTheItemsOfTheJsonLines) {
  startAgent(servePages({
      itemsPage(1, {{"500002001234567", "连衣裙 a, \"b\"", "¥222.89", "4047人付款"}, {"7,\n8", "=1+2", "¥5", ""}}),
      itemsPage(2, {{"500002001234567", "-3 @x", "¥5", "1.2万人付款"}, {"", "no id", "¥1", ""}}),
  }));
  ASSERT_EQ(search(2), kExitOk) << err_.str();

  const auto items = readJsonLines<nlohmann::json>(dir_ / "items.jsonl");
  ASSERT_EQ(items.size(), 4u);
  ASSERT_EQ(items[1]["id"], "7,\n8");  // the page really carries a comma and a line break
  const std::string plain = readFile(dir_ / "items-plain.csv");
  EXPECT_NE(plain.rfind("page,position,id,", 0), std::string::npos) << plain;  // no byte-order mark
  EXPECT_EQ(plain.find("=\""), std::string::npos) << plain;
  const auto records = readCsvRecords(plain);
  ASSERT_EQ(records.size(), items.size() + 1) << plain;
  const std::vector<std::string>& header = records[0];
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i + 1));
    ASSERT_EQ(records[i + 1].size(), header.size());
    EXPECT_EQ(items[i].size(), header.size());
    for (size_t c = 0; c < header.size(); ++c) {
      const nlohmann::json& value = items[i][header[c]];
      const std::string& cell = records[i + 1][c];
      if (value.is_null()) {
        EXPECT_EQ(cell, "") << header[c];
      } else if (value.is_string()) {
        EXPECT_EQ(cell, value.get<std::string>()) << header[c];
      } else {
        ASSERT_FALSE(cell.empty()) << header[c];
        EXPECT_DOUBLE_EQ(std::stod(cell), value.get<double>()) << header[c];
      }
    }
  }
  // The spreadsheet file keeps its form beside it.
  EXPECT_NE(readFile(dir_ / "items.csv").find(",\"=\"\"500002001234567\"\"\","), std::string::npos);
}

// A page without items is told of at once and marked; the job goes on, keeps
// every page and ends with its own exit code.
TEST_F(JobTest, APageWithoutItemsIsAnAnomalyThatDoesNotStopTheJob) {
  std::ostringstream log;  // both streams, to see the order of the lines
  job_ = std::make_unique<JobContext>(JobContext{*link_, log, log});
  const TestItem item{"1", "t", "¥1", "1人付款"};
  startAgent(servePages({itemsPage(1, {item}), itemsPage(2, {}), itemsPage(3, {{"3", "t", "¥3", ""}})}));
  const StatusOr<ExtractionRules> rules = parseExtractionRules(builtInRulesText(), "rules/site.json");
  ASSERT_TRUE(rules.ok());
  SearchRequest withRules = request(3);
  withRules.rules = &*rules;
  EXPECT_EQ(search(withRules), kExitNoItems) << log.str();

  const std::string text = log.str();
  const size_t progress2 = text.find("page 2/3: ");
  const size_t warning = text.find("page 2: no items found with the rules in rules/site.json\n");
  const size_t progress3 = text.find("page 3/3: ");
  ASSERT_NE(warning, std::string::npos) << text;
  EXPECT_LT(progress2, warning);
  EXPECT_LT(warning, progress3);
  auto manifest = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
  ASSERT_EQ(manifest.size(), 3u);
  EXPECT_FALSE(manifest[0].contains("anomaly"));
  EXPECT_EQ(manifest[1]["anomaly"], "no items");
  EXPECT_EQ(manifest[1]["items"], 0);
  EXPECT_FALSE(manifest[2].contains("anomaly"));
  EXPECT_EQ(readJsonLines<nlohmann::json>(dir_ / "items.jsonl").size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "page-002.html"));
}

// Rules that miss every item, fixed afterwards: extract replaces the items
// files and the counts of the manifest, and leaves the rest as it was.
TEST_F(JobTest, ExtractAfterARulesFixReplacesTheItemsAndTheCounts) {
  startAgent(servePages({itemsPage(1, {{"1", "一", "¥1", ""}, {"2", "二", "¥2", ""}}), itemsPage(2, {{"2", "二", "¥2", ""}})}));
  const StatusOr<ExtractionRules> staleRules =
      parseExtractionRules(R"({"item": "li.product", "fields": {"id": "@data-id"}})", "old.json");
  ASSERT_TRUE(staleRules.ok());
  const ExtractionRules& stale = *staleRules;
  SearchRequest withStaleRules = request(2);
  withStaleRules.rules = &stale;
  ASSERT_EQ(search(withStaleRules), kExitNoItems);
  const auto before = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
  ASSERT_EQ(before[0]["anomaly"], "no items");
  EXPECT_EQ(readFile(dir_ / "items.jsonl"), "");

  std::ostringstream out, err;
  EXPECT_EQ(exitWith(runExtract(dir_.string(), builtInRules(), out, err), err), kExitOk) << err.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(out.str().find("extracted 3 item(s) from 2 page(s) with the rules in <built-in rules>"), std::string::npos)
      << out.str();
  const auto items = readJsonLines<nlohmann::json>(dir_ / "items.jsonl");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2]["duplicate_of_page"], 1);
  EXPECT_NE(readFile(dir_ / "items.csv").find("\r\n2,1,\"=\"\"2\"\"\",二,"), std::string::npos);
  const auto after = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
  ASSERT_EQ(after.size(), 2u);
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_FALSE(after[i].contains("anomaly"));
    for (const char* key : {"page", "bytes", "file", "file_bytes", "time", "elapsed_ms", "url"})
      EXPECT_EQ(after[i][key], before[i][key]) << key;
  }
  EXPECT_EQ(after[1]["duplicates"], 1);

  // The stale rules again: every page without items, warned of.
  std::ostringstream out2, err2;
  EXPECT_EQ(exitWith(runExtract(dir_.string(), stale, out2, err2), err2), kExitNoItems);
  EXPECT_EQ(err2.str(), "warning: page 1: no items found with the rules in old.json\nwarning: page 2: no items found with the rules in "
            "old.json\n");

  // A page file gone: nothing is replaced.
  const std::string itemsBefore = readFile(dir_ / "items.jsonl");
  std::filesystem::remove(dir_ / "page-002.html");
  std::ostringstream out3, err3;
  EXPECT_EQ(exitWith(runExtract(dir_.string(), builtInRules(), out3, err3), err3), kExitOutputError);
  EXPECT_NE(err3.str().find("page 2: cannot read "), std::string::npos) << err3.str();
  EXPECT_EQ(readFile(dir_ / "items.jsonl"), itemsBefore);

  std::ostringstream out4, err4;
  EXPECT_EQ(exitWith(runExtract((dir_ / "nowhere").string(), builtInRules(), out4, err4), err4), kExitOutputError);
  EXPECT_NE(err4.str().find("(not the folder of a search job?)"), std::string::npos) << err4.str();
}

// A manifest edited by hand, its fields of other types than written: extract
// refuses it and report leaves such fields out, each with a word, never a
// crash of the JSON library's exceptions.
TEST_F(JobTest, ExtractAndReportReadAManifestOfOtherTypesWithoutCrashing) {
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "page-001.html") << base::ansiToUtf8(listingPage(1));
  std::ofstream(dir_ / "manifest.jsonl")
      << "{\"page\": \"1\", \"anomaly\": 5, \"file\": \"page-001.html\", \"url\": 7, \"time\": []}\n";
  std::ostringstream out, err;
  EXPECT_EQ(exitWith(runExtract(dir_.string(), builtInRules(), out, err), err), kExitOutputError);
  EXPECT_NE(err.str().find("line 1 names no page and file; nothing was replaced"), std::string::npos) << err.str();
  std::ofstream(dir_ / "items.jsonl") << "";
  std::ostringstream out2, err2;
  EXPECT_EQ(exitWith(runReport(dir_.string(), out2), err2), kExitOk) << err2.str();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "report.html"));
}

TEST_F(JobTest, SearchReportsAnOutputDirectoryThatCannotBeMade) {
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  SearchRequest into = request(1);
  into.outDir = (dir_ / "file" / "sub").string();
  EXPECT_EQ(search(into), kExitOutputError);
  EXPECT_NE(err_.str().find("cannot create the directory"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace controller

namespace controller {
namespace {

using testing::FakeAction;
using testing::pageAnswer;
using testing::sendAfter;
using testing::sendWhen;

// Answers every page task with its listing page, and a login check as told.
FakeAgent::Script listingAgent(std::string loginAnswer = "A0010$1$" + base::ansi("小明") + "$") {
  return [loginAnswer](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() >= 2 && fields[0] == "A0010") {
      if (loginAnswer.empty()) return {};
      return {sendAfter(20, loginAnswer)};
    }
    if (fields.size() < 3 || fields[0] != "A0020") return {};
    return {sendAfter(20, pageAnswer(listingPage(std::stoi(fields[2]))))};
  };
}

TEST_F(JobTest, SearchChecksTheLoginFirst) {
  struct Case {
    const char* name;
    std::string answer;
    int exitCode;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"logged in", "A0010$1$" + base::ansi("小明") + "$", kExitOk, ""},
      {"not logged in", "A0010$0", kExitLoggedOut,
       "the agent's browser is not logged in: log in in the agent's login window\n"},
      {"no answer", "", kExitTimeLimit, "login check: no answer within 1 s (http://127.0.0.1:9/ showed neither"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    job_->timeout = std::chrono::seconds(1);
    startAgent(listingAgent(c.answer));
    SearchRequest checked = request(1);
    checked.loginCheck = true;
    EXPECT_EQ(search(checked), c.exitCode);
    agent_->stop();
    EXPECT_NE(err_.str().find(c.err), std::string::npos) << err_.str();
    // The check opens the site's root page, not a listing page.
    std::vector<std::string> expected{"A0010$http://127.0.0.1:9/$"};
    if (c.exitCode == kExitOk) expected.push_back("A0020$" + kSearchUrl + "$1$");
    EXPECT_EQ(tasks(*agent_), expected);
    EXPECT_EQ(std::filesystem::exists(dir_ / "page-001.html"), c.exitCode == kExitOk);
    if (c.exitCode == kExitOk) {
      EXPECT_NE(out_.str().find("logged in as 小明\n"), std::string::npos) << out_.str();
    }
  }
}

// A folder with an earlier job's files is refused; --force removes those
// files and nothing else; a resume must match the earlier search.
TEST_F(JobTest, SearchRefusesAFolderOfAnEarlierJobUnlessForcedOrResumed) {
  std::filesystem::create_directories(dir_);
  const std::vector<std::string> ours = {"manifest.jsonl", "extra.jsonl", "page-001.html", "extra-001.html",
                                         "items.jsonl", "items.csv", "items-plain.csv", "report.html",
                                         ".page-002.html.part"};
  const std::vector<std::string> theirs = {"notes.txt", "page-1.html", "page-001.html.bak", "manifest.json"};
  auto fill = [&] {
    for (const std::string& name : ours) std::ofstream(dir_ / name) << "{\"page\": 1}\n";
    for (const std::string& name : theirs) std::ofstream(dir_ / name) << "keep";
  };
  fill();
  EXPECT_EQ(search(1), kExitUsage);
  EXPECT_NE(err_.str().find(dir_.string() + " holds the files of an earlier job (.page-002.html.part, extra-001.html, "
                                            "extra.jsonl, ... (9 files)): give --resume to go on with it or --force "
                                            "to replace its files"),
            std::string::npos)
      << err_.str();
  for (const std::string& name : ours) EXPECT_TRUE(std::filesystem::exists(dir_ / name)) << name;

  SearchRequest elsewhere = request(1);
  elsewhere.resume = true;
  elsewhere.url = "http://127.0.0.1:9/search?q=456";
  std::ofstream(dir_ / "manifest.jsonl") << nlohmann::json{{"page", 1}, {"file", "page-001.html"},
                                                           {"file_bytes", 12}, {"url", kSearchUrl}}.dump()
                                         << "\n";
  EXPECT_EQ(search(elsewhere), kExitUsage);
  EXPECT_NE(err_.str().find("cannot resume the job in " + dir_.string() + ": it searched " + kSearchUrl +
                            ", not http://127.0.0.1:9/search?q=456"),
            std::string::npos)
      << err_.str();

  startAgent(listingAgent());
  SearchRequest forced = request(1);
  forced.force = true;
  ASSERT_EQ(search(forced), kExitOk) << err_.str();
  for (const std::string& name : theirs) EXPECT_EQ(readFile(dir_ / name), "keep") << name;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"items-plain.csv", "items.csv", "items.jsonl", "job.json", "manifest.json",
                                            "manifest.jsonl", "notes.txt", "page-001.html", "page-001.html.bak", "page-1.html"}));
  EXPECT_EQ(readFile(dir_ / "page-001.html"), base::ansiToUtf8(listingPage(1)));
}

// A job stopped after page 2 (here: killed while it wrote page 3 and its
// manifest line) goes on at page 3, asked for by page 2's next-page link;
// pages 1 and 2 are neither asked for nor written again.
TEST_F(JobTest, SearchResumesAfterTheLastSavedPage) {
  startAgent(listingAgent());
  ASSERT_EQ(search(2), kExitOk) << err_.str();
  agent_->stop();
  std::ofstream(dir_ / ".page-003.html.part") << "<div>half a pa";
  std::ofstream(dir_ / "manifest.jsonl", std::ios::app) << "{\"page\": 3, \"fi";
  std::ofstream(dir_ / "extra-004.html") << "an earlier extra";
  // The items of page 3, written before the kill cut its manifest line.
  std::ofstream(dir_ / "items.jsonl", std::ios::app) << "{\"page\":3,\"position\":1}\n";
  const auto written = std::filesystem::last_write_time(dir_ / "page-002.html");

  newController();  // the folder stays
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() < 3 || fields[0] != "A0020") return {};
    int page = std::stoi(fields[2]);
    if (page == 3) return {sendAfter(20, pageAnswer(listingPage(2))), sendAfter(20, pageAnswer(listingPage(3)))};
    return {sendAfter(20, pageAnswer(listingPage(page)))};
  });
  SearchRequest resumed = request(4);
  resumed.resume = true;
  ASSERT_EQ(search(resumed), kExitOk) << err_.str();
  agent_->stop();

  EXPECT_EQ(tasks(*agent_), (std::vector<std::string>{"A0020$http://127.0.0.1:9/search?q=123&page=3$3$",
                                                      "A0020$http://127.0.0.1:9/search?q=123&page=4$4$"}));
  EXPECT_NE(err_.str().find("warning: left out the last manifest line, cut short by an earlier stop"),
            std::string::npos)
      << err_.str();
  auto manifest = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
  ASSERT_EQ(manifest.size(), 4u);
  for (int page = 1; page <= 4; ++page) {
    EXPECT_EQ(manifest[page - 1]["page"], page);
    EXPECT_EQ(readFile(dir_ / pageFileName("page", page)), base::ansiToUtf8(listingPage(page)));
  }
  EXPECT_EQ(std::filesystem::last_write_time(dir_ / "page-002.html"), written);
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".page-003.html.part"));
  // The answer showing page 2 became a new extra, after the one there.
  EXPECT_EQ(readFile(dir_ / "extra-004.html"), "an earlier extra");
  EXPECT_EQ(readFile(dir_ / "extra-005.html"), base::ansiToUtf8(listingPage(2)));
  // The items are those of the pages in the manifest, each page once.
  std::vector<int> itemPages;
  for (const nlohmann::json& item : readJsonLines<nlohmann::json>(dir_ / "items.jsonl")) itemPages.push_back(item["page"]);
  EXPECT_EQ(itemPages, (std::vector<int>{1, 2, 3, 4}));
  // The summary tells this run's share from the job's whole.
  EXPECT_NE(out_.str().find("; this run: 2 pages, 2 items; the job: 4 of 4 pages, 4 items in "), std::string::npos)
      << out_.str();

  // All pages saved: nothing left to ask for.
  out_.str("");
  EXPECT_EQ(search(resumed), kExitOk);
  EXPECT_EQ(out_.str(), "all 4 page(s) are saved in " + dir_.string() + " already\n");

  // A resumed run that ends early tells its share apart too.
  newController();
  job_->timeout = std::chrono::milliseconds(500);
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() < 3 || fields[0] != "A0020" || std::stoi(fields[2]) > 5) return {};
    return {sendAfter(20, pageAnswer(listingPage(std::stoi(fields[2]))))};
  });
  SearchRequest longer = request(6);
  longer.resume = true;
  err_.str("");
  EXPECT_EQ(search(longer), kExitTimeLimit);
  EXPECT_NE(err_.str().find("\nthis run: 1 page; the job: 5 of 6 pages saved in " + dir_.string() +
                            "; --resume goes on from page 6\n"),
            std::string::npos)
      << err_.str();
}

// Every manifest line names its page's address in the form a browser sends
// it, whether it was typed with raw UTF-8 or linked with escapes; a manifest
// of the older, mixed form is resumed and extracted as the same job.
TEST_F(JobTest, TheManifestWritesEveryAddressInTheBrowsersForm) {
  const std::string typed = "http://127.0.0.1:9/女装/search?q=连衣裙";
  const std::string sent = "http://127.0.0.1:9/%E5%A5%B3%E8%A3%85/search?q=%E8%BF%9E%E8%A1%A3%E8%A3%99";
  // Page 1 links page 2 with raw text, page 2 links page 3 with escapes.
  auto page = [](int n, const std::string& next) {
    const std::string k = std::to_string(n);
    return base::utf8ToAnsi("<div class=\"item\" data-id=\"i" + k + "\"><a class=\"title\" href=\"item.htm?id=" + k +
                            "\">裙</a></div><span class=\"current\">" + k + "</span><a href=\"" + next +
                            "\">下一页</a>");
  };
  const std::vector<std::string> pages = {page(1, "search?q=连衣裙&amp;page=2"),
                                          page(2, "search?q=%E8%BF%9E%E8%A1%A3%E8%A3%99&amp;page=3"),
                                          page(3, "search?q=连衣裙&amp;page=4")};
  startAgent(servePages(pages));
  SearchRequest first = request(2);
  first.url = typed;
  ASSERT_EQ(search(first), kExitOk) << err_.str();
  std::vector<nlohmann::json> manifest = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
  ASSERT_EQ(manifest.size(), 2u);
  EXPECT_EQ(manifest[0]["url"], sent);
  EXPECT_EQ(manifest[1]["url"], sent + "&page=2");
  const std::string itemUrl = "http://127.0.0.1:9/%E5%A5%B3%E8%A3%85/item.htm?id=1";
  EXPECT_EQ(readJsonLines<nlohmann::json>(dir_ / "items.jsonl")[0]["url"], itemUrl);

  // A manifest of the older form, page 1 as typed, resumed with the escaped
  // address: the same job.
  manifest[0]["url"] = typed;
  std::ofstream(dir_ / "manifest.jsonl") << manifest[0].dump() << "\n" << manifest[1].dump() << "\n";
  newController();
  startAgent(servePages(pages));
  SearchRequest resumed = request(3);
  resumed.url = sent;
  resumed.resume = true;
  ASSERT_EQ(search(resumed), kExitOk) << err_.str();
  manifest = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
  ASSERT_EQ(manifest.size(), 3u);
  EXPECT_EQ(manifest[2]["url"], sent + "&page=3");
  EXPECT_EQ(readJsonLines<nlohmann::json>(dir_ / "items.jsonl")[0]["url"], itemUrl);

  // extract reads the old line as the same address, and writes it back in
  // the one form.
  std::ostringstream out, err;
  ASSERT_EQ(exitWith(runExtract(dir_.string(), builtInRules(), out, err), err), kExitOk) << err.str();
  manifest = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
  EXPECT_EQ(manifest[0]["url"], sent);
  EXPECT_EQ(readJsonLines<nlohmann::json>(dir_ / "items.jsonl")[0]["url"], itemUrl);
}

TEST_F(JobTest, SearchResumeRefusesAFolderItCannotTrust) {
  std::filesystem::create_directories(dir_);
  SearchRequest resumed = request(3);
  resumed.resume = true;
  EXPECT_EQ(search(resumed), kExitUsage);
  EXPECT_NE(err_.str().find("nothing to resume in " + dir_.string() + ": it holds no manifest.jsonl"),
            std::string::npos)
      << err_.str();
  std::ofstream(dir_ / "page-001.html") << "short";
  std::ofstream(dir_ / "manifest.jsonl") << nlohmann::json{{"page", 1}, {"file", "page-001.html"},
                                                           {"file_bytes", 9}, {"url", kSearchUrl}}.dump()
                                         << "\n";
  EXPECT_EQ(search(resumed), kExitUsage);
  EXPECT_NE(err_.str().find("manifest.jsonl line 1: page-001.html holds 5 bytes, not the 9 recorded"),
            std::string::npos)
      << err_.str();

  // A folder whose manifest's path is past the system's limit: said as a
  // fault of reading, not thrown out of the job.
  std::filesystem::path deep = dir_;
  while (deep.string().size() < 4085) deep /= std::string(std::min<size_t>(200, 4085 - deep.string().size()), 'd');
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  resumed.outDir = deep.string();
  EXPECT_EQ(search(resumed), kExitOutputError);
  EXPECT_NE(err_.str().find("cannot read " + deep.string() + "/manifest.jsonl: File name too long"), std::string::npos);
}

// The manifest shows the pace held: every gap between two page tasks is at
// least the pace.
TEST_F(JobTest, SearchKeepsThePaceBetweenPageTasks) {
  startAgent(listingAgent());
  SearchRequest paced = request(3);
  paced.pace.ms = 700;
  paced.pace.jitterMs = 200;
  ASSERT_EQ(search(paced), kExitOk) << err_.str();
  auto manifest = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
  ASSERT_EQ(manifest.size(), 3u);
  EXPECT_TRUE(manifest[0]["task_gap_ms"].is_null());
  for (int page = 2; page <= 3; ++page) {
    EXPECT_GE(manifest[page - 1]["task_gap_ms"].get<long long>(), 700) << page;
    EXPECT_GT(manifest[page - 1]["task_time"].get<std::string>(), manifest[page - 2]["task_time"].get<std::string>());
  }
}

// Slowed, the gap is the factor times the pace or the page's answer time,
// whichever is longer, until the slowdown's time has passed; an unsolved
// wall slows it too, a logged-out answer does not.
TEST(AccountPace, AVerificationPageSlowsThePaceForItsTime) {
  AccountPace pace(PaceSettings{100, 0, std::chrono::milliseconds(300), 2});
  const Clock::time_point at = Clock::now();
  PageReading page, walled, loggedOut;
  walled.end = PageEnd::kVerificationUnsolved;
  walled.verificationSeen = true;
  loggedOut.end = PageEnd::kLoggedOut;
  EXPECT_FALSE(pace.count(loggedOut));
  EXPECT_EQ(pace.notBefore(at, 40) - at, std::chrono::milliseconds(100));
  EXPECT_TRUE(pace.count(walled));
  ASSERT_TRUE(pace.slowedUntil());
  EXPECT_EQ(pace.notBefore(at, 40) - at, std::chrono::milliseconds(200));
  EXPECT_EQ(pace.notBefore(at, 250) - at, std::chrono::milliseconds(500));
  EXPECT_FALSE(pace.count(page));
  while (pace.slowedUntil()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(Clock::now() - at, std::chrono::milliseconds(300));
  EXPECT_EQ(pace.notBefore(at, 40) - at, std::chrono::milliseconds(100));
  EXPECT_EQ(wallTallyText(pace.tally()),
            "1 verification page(s) and 1 logged-out answer(s) in 1 page(s): 100.0 and 100.0 per 100 pages");
}

// The site's verification page as the agent reads it: logged in, no items,
// no pager.
std::string verificationPage() {
  return base::ansi("<div class=\"site-nav\"><a href=\"/logout\">退出</a></div><div id=\"J_Verify\">"
                    "请按住滑块，拖动到最右边</div>");
}

// Page 2 first shows the verification page, twice (the agent opens it again
// by itself), then the listing: the person is told once, the manifest keeps
// one line for it that is no page, and the job goes on as if nothing was in
// the way. Extracting again later leaves that line alone.
TEST_F(JobTest, AVerificationPageIsToldOnceKeptInTheManifestAndWaitedOut) {
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() < 3 || fields[0] != "A0020") return {};
    const int page = std::stoi(fields[2]);
    if (page != 2) return {sendAfter(20, pageAnswer(itemsPage(page, {{std::to_string(page), "t", "¥1", ""}})))};
    return {sendAfter(20, pageAnswer(verificationPage())), sendAfter(300, pageAnswer(verificationPage())),
            sendAfter(300, pageAnswer(itemsPage(2, {{"2", "t", "¥2", ""}})))};
  });
  SearchRequest walled = request(4);
  walled.snapshotDir = "/views";
  walled.pace.ms = 150;
  ASSERT_EQ(search(walled), kExitOk) << err_.str();

  const std::string told =
      "page 2 shows a verification page: solve it in the agent's window (it shows in /views/main.png)\n";
  const std::string errors = err_.str();
  EXPECT_NE(errors.find(told), std::string::npos) << errors;
  EXPECT_EQ(errors.find(told), errors.rfind(told)) << "told once:\n" << errors;
  auto manifest = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
  ASSERT_EQ(manifest.size(), 5u);
  EXPECT_EQ(manifest[0]["page"], 1);
  EXPECT_EQ(manifest[1]["page"], 2);
  EXPECT_EQ(manifest[1]["anomaly"], "verification");
  // The pace doubles after the wall: twice 150 ms between the tasks of pages 3 and 4.
  EXPECT_NE(errors.find("page 2: the verification page slows the pace 2 times for 3600 s (--wall-slowdown)\n"),
            std::string::npos)
      << errors;
  EXPECT_GE(manifest[4]["task_gap_ms"].get<long long>(), 300);
  EXPECT_NE(out_.str().find("walls: 1 verification page(s) and 0 logged-out answer(s) in 4 page(s): 25.0 and 0.0 "
                            "per 100 pages\n"),
            std::string::npos)
      << out_.str();
  EXPECT_EQ(manifest[1]["url"], "http://127.0.0.1:9/search?q=123&page=2");
  EXPECT_EQ(readFile(dir_ / manifest[1]["file"].get<std::string>()), base::ansiToUtf8(verificationPage()));
  EXPECT_EQ(manifest[2]["page"], 2);
  EXPECT_FALSE(manifest[2].contains("anomaly"));
  EXPECT_EQ(manifest[3]["page"], 3);
  EXPECT_EQ(readJsonLines<nlohmann::json>(dir_ / "extra.jsonl").size(), 1u);
  std::vector<int> itemPages;
  for (const nlohmann::json& item : readJsonLines<nlohmann::json>(dir_ / "items.jsonl")) itemPages.push_back(item["page"]);
  EXPECT_EQ(itemPages, (std::vector<int>{1, 2, 3, 4}));

  std::ostringstream out, err;
  ASSERT_EQ(exitWith(runExtract(dir_.string(), builtInRules(), out, err), err), kExitOk) << err.str();
  EXPECT_NE(out.str().find("from 4 page(s)"), std::string::npos) << out.str();
  EXPECT_EQ(readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl")[1], manifest[1]);
}

// Without a snapshot folder the message says how to get one. Nobody solves
// the page: the job ends when the wall timeout has passed since its first
// answer, with its own exit code, and --resume goes on at that page later.
TEST_F(JobTest, AVerificationPageLeftStandingEndsTheJobAndResumeGoesOn) {
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() < 3 || fields[0] != "A0020") return {};
    if (fields[2] == "1") return {sendAfter(20, pageAnswer(listingPage(1)))};
    return {sendAfter(20, pageAnswer(verificationPage())), sendAfter(200, pageAnswer(verificationPage())),
            sendAfter(200, pageAnswer(verificationPage()))};
  });
  SearchRequest walled = request(3);
  walled.wallTimeout = std::chrono::milliseconds(800);
  EXPECT_EQ(search(walled), kExitVerification) << err_.str();
  EXPECT_NE(err_.str().find("page 2 shows a verification page: solve it in the agent's window (without a display: "
                            "start the agent with --snapshots DIR and look at DIR/main.png)\n"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("page 2: the verification page was not solved within 0.8 s (--wall-timeout)\n"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("1 page(s) saved in " + dir_.string() + "; --resume goes on from page 2"),
            std::string::npos);
  ASSERT_EQ(readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl").size(), 2u);

  newController();
  startAgent(listingAgent());
  SearchRequest resumed = request(3);
  resumed.resume = true;
  ASSERT_EQ(search(resumed), kExitOk) << err_.str();
  EXPECT_EQ(tasks(*agent_), (std::vector<std::string>{"A0020$http://127.0.0.1:9/search?q=123&page=2$2$",
                                                      "A0020$http://127.0.0.1:9/search?q=123&page=3$3$"}));
  auto manifest = readJsonLines<nlohmann::json>(dir_ / "manifest.jsonl");
  ASSERT_EQ(manifest.size(), 4u);
  EXPECT_EQ(manifest[1]["anomaly"], "verification");
  EXPECT_EQ(manifest[2]["page"], 2);
  EXPECT_EQ(manifest[3]["page"], 3);
}

// The report's line on how far a job got, from the folder the real job
// wrote: its manifest and its record of what was asked and why it ended.
TEST_F(JobTest, TheReportSaysHowFarTheJobGotAndWhyItEnded) {
  std::string withoutLink = listingPage(3);
  withoutLink.resize(withoutLink.find("<a class=\"next\""));
  auto walled = [](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() < 3 || fields[0] != "A0020") return {};
    if (fields[2] == "1") return {sendAfter(20, pageAnswer(listingPage(1)))};
    return {sendAfter(20, pageAnswer(verificationPage()))};
  };
  auto loggedOut = [](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() < 3 || fields[0] != "A0020") return {};
    if (fields[2] == "1") return {sendAfter(20, pageAnswer(listingPage(1)))};
    FakeAction exit;
    exit.kind = FakeAction::kExit;
    return {sendAfter(20, "A0020$9$"), exit};
  };
  struct Case {
    const char* name;
    FakeAgent::Script agent;
    int pages;
    int exitCode;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"every page", listingAgent(), 2, kExitOk, "2 of 2 pages asked for."},
      {"the listing ends first", servePages({listingPage(1), listingPage(2), withoutLink}), 5, kExitOk,
       "3 of 5 pages asked for: the listing has only 3 pages."},
      {"a verification page stands", walled, 3, kExitVerification,
       "1 of 3 pages asked for; ended: verification page not solved."},
      {"logged out", loggedOut, 3, kExitLoggedOut, "1 of 3 pages asked for; ended: logged out at page 2."},
  };
  auto progressLine = [&]() {
    std::ostringstream out;
    const Status made = runReport(dir_.string(), out);
    EXPECT_TRUE(made.ok()) << made.message();
    const std::string html = readFile(dir_ / "report.html");
    const size_t start = html.find('>', html.find("id=\"progress\"")) + 1;
    return html.substr(start, html.find("</p>", start) - start);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    startAgent(c.agent);
    SearchRequest asked = request(c.pages);
    asked.wallTimeout = std::chrono::milliseconds(600);
    ASSERT_EQ(search(asked), c.exitCode) << err_.str();
    EXPECT_EQ(progressLine(), c.line);
  }
  // The last case resumed to its end: the record is the newest run's.
  newController();
  startAgent(listingAgent());
  SearchRequest resumed = request(3);
  resumed.resume = true;
  ASSERT_EQ(search(resumed), kExitOk) << err_.str();
  EXPECT_EQ(progressLine(), "3 of 3 pages asked for.");
}

}  // namespace
}  // namespace controller

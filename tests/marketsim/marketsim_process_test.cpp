// The marketsim program itself: its first line of output, serving, and a
// clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "base/html_escape.h"
#include "http_test_client.h"
#include "tests/support/child_process.h"

namespace marketsim {
namespace {

using test_support::ChildProcess;

TEST(MarketsimProgram, PrintsItsOriginFirstAndStopsOnSigterm) {
  // With port 0 the system picks a free port, so the test has to learn the real one from the first
  // line of output.
  ChildProcess child(MARKETSIM_EXECUTABLE, {"--port", "0", "--nick", "测试"});
  ASSERT_TRUE(child.started());
  std::string origin = child.firstLine();
  // The match holds iterators into origin, so origin must be a named string that outlives it.
  std::smatch match;
  ASSERT_TRUE(std::regex_match(origin, match, std::regex("http://127\\.0\\.0\\.1:([0-9]+)"))) << origin;
  uint16_t port = static_cast<uint16_t>(std::stoi(match[1]));
  testing::HttpTestClient client(port);
  testing::HttpReply login = client.request("POST", "/member/quick_login.do");
  testing::HttpReply page = client.request("GET", "/member/login.jhtml", testing::sessionCookie(login));
  // The name given to --nick reaches the page of a logged-in session, as the text before 的头像.
  EXPECT_NE(page.body.find("alt=\"测试的头像\""), std::string::npos);
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(), 0);
}

// The items the simulator says it serves are those of the page it serves:
// same page, same order, same texts. What is no listing page is refused.
TEST(MarketsimProgram, DumpedItemsAreThoseOfTheServedPage) {
  struct Refused {
    std::string query, error;
  } refused[] = {
      {"page=2", "marketsim: --dump-items takes the query of a listing page, such as 'q=123&page=2', not 'page=2'\n"},
      {"q=1&page=9", "marketsim: --dump-items: page '9' is not one of the listing's pages (1 to 3, see --total-pages)\n"},
      {"q=1&page=0", "marketsim: --dump-items: page '0' is not one of the listing's pages (1 to 3, see --total-pages)\n"},
      {"q=1&page=x", "marketsim: --dump-items: page 'x' is not one of the listing's pages (1 to 3, see --total-pages)\n"},
  };
  for (const Refused& r : refused) {
    ChildProcess wrong(MARKETSIM_EXECUTABLE, {"--total-pages", "3", "--dump-items", r.query});
    EXPECT_EQ(wrong.wait(), 2) << r.query;
    EXPECT_EQ(wrong.errors(), r.error);
    EXPECT_EQ(wrong.output(), "");
  }
  ChildProcess dump(MARKETSIM_EXECUTABLE, {"--items", "7", "--total-pages", "3", "--dump-items", "q=%E8%8C%B6&page=3"});
  ASSERT_EQ(dump.wait(), 0);
  const nlohmann::json items = nlohmann::json::parse(dump.output(), nullptr, false);
  ASSERT_TRUE(items.is_array()) << dump.output();
  ASSERT_EQ(items.size(), 7u);

  ChildProcess server(MARKETSIM_EXECUTABLE, {"--port", "0", "--items", "7", "--total-pages", "3"});
  std::smatch match;
  std::string origin = server.firstLine();
  ASSERT_TRUE(std::regex_match(origin, match, std::regex("http://127\\.0\\.0\\.1:([0-9]+)"))) << origin;
  testing::HttpTestClient client(static_cast<uint16_t>(std::stoi(match[1])));
  testing::HttpReply login = client.request("POST", "/member/quick_login.do");
  const std::string page = client.request("GET", "/search?q=%E8%8C%B6&page=3", testing::sessionCookie(login)).body;
  size_t at = 0;
  bool sawTenThousands = false;
  for (const nlohmann::json& item : items) {
    const std::string id = item["id"];
    SCOPED_TRACE(id);
    EXPECT_EQ(id.rfind("500003", 0), 0u);  // page 3
    EXPECT_EQ(item["title"].get<std::string>().rfind("茶 ", 0), 0u);
    for (const char* field : {"id", "url", "title", "price", "sales", "location", "shop"}) {
      size_t found = page.find(base::htmlEscape(item[field].get<std::string>()), at);
      ASSERT_NE(found, std::string::npos) << field;
      at = found;
    }
    EXPECT_EQ(item["price"], "¥" + [&] {
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", item["price_value"].get<double>());
      return std::string(text);
    }());
    sawTenThousands |= item["sales"].get<std::string>().find("万+") != std::string::npos;
  }
  EXPECT_TRUE(sawTenThousands);  // item 7 counts its sales in 万
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
}

TEST(MarketsimProgram, RejectsABadOption) {
  // "none" is neither "all" nor a page number, so the program must exit with status 2 by itself;
  // no signal is sent.
  ChildProcess child(MARKETSIM_EXECUTABLE, {"--hang-pages", "none"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.wait(), 2);
}

}  // namespace
}  // namespace marketsim

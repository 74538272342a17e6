// The marketsim program itself: its first line of output, serving, and a
// clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>

#include "http_test_client.h"
#include "tests/support/child_process.h"

namespace marketsim {
namespace {

using test_support::ChildProcess;

TEST(MarketsimProgram, PrintsItsOriginFirstAndStopsOnSigterm) {
  ChildProcess child(MARKETSIM_EXECUTABLE, {"--port", "0", "--nick", "测试"});
  ASSERT_TRUE(child.started());
  std::string origin = child.firstLine();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(origin, match, std::regex("http://127\\.0\\.0\\.1:([0-9]+)"))) << origin;
  uint16_t port = static_cast<uint16_t>(std::stoi(match[1]));
  testing::HttpTestClient client(port);
  testing::HttpReply login = client.request("POST", "/member/quick_login.do");
  testing::HttpReply page = client.request("GET", "/member/login.jhtml", testing::sessionCookie(login));
  EXPECT_NE(page.body.find("alt=\"测试的头像\""), std::string::npos);
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(), 0);
}

TEST(MarketsimProgram, RejectsABadOption) {
  ChildProcess child(MARKETSIM_EXECUTABLE, {"--hang-pages", "none"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.wait(), 2);
}

}  // namespace
}  // namespace marketsim

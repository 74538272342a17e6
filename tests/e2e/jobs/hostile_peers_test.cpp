// A hostile page in the agent's own browser: while the job runs, its script
// POSTs forged page answers to the controller's port. The controller closes
// those connections at once and saves only what the agent sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/jobs/job_files.h"
#include "tests/e2e/jobs/job_programs.h"
#include "tests/support/test_http_server.h"

namespace {

using namespace e2e::jobs;

// A listing page as the agent checks it: logged in, the pager mark, items.
std::string listing(int page, const std::string& extra) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
         "<div id=\"site-nav\"><a href=\"/logout\">退出</a></div>"
         "<div class=\"item\">genuine page " +
         std::to_string(page) +
         " <a class=\"report\">举报该宝贝</a></div>"
         "<div class=\"pager\"><span class=\"current\">" +
         std::to_string(page) + "</span><a href=\"/listing-" + std::to_string(page + 1) + "\">下一页</a></div>" +
         extra + "</body></html>";
}

// Knocks every 200 ms with a forged answer for page 2, as fetch() allows
// any page to (no-cors: the answer is opaque, the request goes out).
std::string knockingScript(int controllerPort) {
  return "<script>\n"
         "const forged = '<span class=\"current\">2</span>' + 'FOR' + 'GED';\n"
         "const body = 'A0020$1$' + forged.length + '$' + forged + '$';\n"
         "function knock() { fetch('http://127.0.0.1:" +
         std::to_string(controllerPort) +
         "/', {method: 'POST', mode: 'no-cors', body}).catch(() => {}); }\n"
         "knock(); setInterval(knock, 200);\n"
         "</script>";
}

TEST(HostilePage, CannotForgeAPageOfTheJob) {
  base::TemporaryFolder profile("job-e2e"), folder("job-e2e");
  ASSERT_FALSE(profile.path().empty());
  ASSERT_FALSE(folder.path().empty());
  const std::string out = folder.path() + "/pages";
  Simulator simulator;  // start-up and login pages
  ASSERT_FALSE(simulator.origin().empty()) << simulator.log();
  test_support::TestHttpServer site;
  const std::string origin = "http://127.0.0.1:" + std::to_string(site.port());
  Controller controller(0, {"--wait", "90", "--timeout", "60", "search", "--no-login-check", "--url",
                            origin + "/listing-1", "--pages", "2", "--out", out});
  ASSERT_NE(controller.port(), 0) << controller.process().errors();
  site.addPage("/listing-1", listing(1, knockingScript(controller.port())));
  site.addPage("/listing-2", listing(2, knockingScript(controller.port())));
  auto agent = startAgent(controller.port(), simulator.origin(), profile.path());

  ASSERT_EQ(waitWhilePeerRuns(controller.process(), *agent, kJobTimeoutMs), 0)
      << controller.process().errors() << "agent:\n" << agent->errors();
  const std::string page2 = fileText(out + "/page-002.html");
  EXPECT_NE(page2.find("genuine page 2"), std::string::npos) << page2;
  EXPECT_EQ(page2.find("FORGED"), std::string::npos) << page2;
  EXPECT_FALSE(std::filesystem::exists(out + "/extra.jsonl"));  // no forged answer was even heard
  EXPECT_NE(controller.process().errors().find("it sent an HTTP request (a web page, not the agent)"),
            std::string::npos)
      << controller.process().errors();
  EXPECT_EQ(site.requestCount("/listing-2"), 1);
}

}  // namespace

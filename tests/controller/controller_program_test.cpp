// The controller program itself: help, usage errors, a port in use, an agent
// that never comes, and a clean stop on SIGINT.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "controller/agent_link.h"
#include "tests/support/child_process.h"

namespace controller {
namespace {

using test_support::ChildProcess;

TEST(ControllerProgram, HelpListsTheCommandsAndExitCodes) {
  ChildProcess child(CONTROLLER_EXECUTABLE, {"--help"});
  ASSERT_EQ(child.wait(), 0);
  EXPECT_NE(child.output().find("controller [options] search --url URL --pages N --out DIR"), std::string::npos);
  EXPECT_NE(child.output().find("  3    the agent never connected within --wait"), std::string::npos);
}

TEST(ControllerProgram, UsageErrorsExitWithTwo) {
  ChildProcess child(CONTROLLER_EXECUTABLE, {"search", "--url", "http://h/"});
  EXPECT_EQ(child.wait(), 2);
  EXPECT_EQ(child.errors(), "controller: search needs --url, --pages and --out\nTry 'controller --help'.\n");
}

TEST(ControllerProgram, APortInUseIsReported) {
  LinkOptions options;
  options.port = 0;
  AgentLink other(options);
  std::string error;
  ASSERT_TRUE(other.listen(&error));
  ChildProcess child(CONTROLLER_EXECUTABLE, {"--port", std::to_string(other.port()), "serve"});
  EXPECT_EQ(child.wait(), 1);
  EXPECT_EQ(child.errors(), "controller: cannot listen on 127.0.0.1:" + std::to_string(other.port()) +
                             ": Address already in use\n");
}

TEST(ControllerProgram, NoAgentWithinTheWait) {
  ChildProcess child(CONTROLLER_EXECUTABLE, {"--port", "0", "--wait", "0.3", "login-state", "--url",
                                             "https://www.taobao.com/"});
  EXPECT_EQ(child.wait(), 3);
  EXPECT_EQ(child.errors(), "waited 0.3 s for the agent; it never connected — start the controller before the agent\n");
}

TEST(ControllerProgram, StopsOnSigint) {
  ChildProcess child(CONTROLLER_EXECUTABLE, {"--port", "0", "serve"});
  ASSERT_EQ(child.firstLine().rfind("listening on 127.0.0.1:", 0), 0u);
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(), 0);

  const std::string out = ::testing::TempDir() + "/controller-sigint-" + std::to_string(::getpid());
  ChildProcess job(CONTROLLER_EXECUTABLE, {"--port", "0", "--verbose", "search", "--url", "http://h/s", "--pages",
                                           "1", "--out", out});
  // --verbose announces the port once the link listens.
  ASSERT_TRUE(job.waitForErrors("[link] listening on 127.0.0.1:"));
  job.signal(SIGINT);
  EXPECT_EQ(job.wait(), 130);
  EXPECT_NE(job.errors().find("interrupted\n"), std::string::npos) << job.errors();
  std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace controller

// Whole runs of the agent with our controller and the marketplace simulator:
// the login that start-up leaves behind, and the order of starting the
// controller and the agent.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/codepage.h"
#include "tests/e2e/agent_program_controller.h"

#include "tests/e2e/jobs/connection_attempts.h"
#include "tests/e2e/jobs/job_programs.h"

namespace {

using namespace e2e::jobs;

struct LoginCase {
  const char* name;
  std::vector<std::string> simulatorOptions;
  int exitCode;
  std::string output;
};

// The login window presses the quick-login button at start-up; when the user
// is signed in elsewhere that leaves the agent's browser logged in, and the
// controller prints the nickname in UTF-8 (here with a character that needs
// four bytes in GB18030). Without the button nothing logs in.
TEST(LoginStateJob, ReportsWhatTheStartUpQuickLoginLeft) {
  const LoginCase cases[] = {
      {"signed in elsewhere", {"--nick", "买家Ab_𠮷"}, 0, "logged in: 买家Ab_𠮷\n"},
      {"not signed in elsewhere", {"--not-signed-in-elsewhere"}, 4, "not logged in\n"},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    base::TemporaryFolder profile("job-e2e");
    ASSERT_FALSE(profile.path().empty());
    Simulator simulator(c.simulatorOptions);
    ASSERT_FALSE(simulator.origin().empty()) << simulator.log();
    Controller controller(0, {"--wait", "90", "--timeout", "60", "login-state", "--url",
                              simulator.origin() + "/search?q=123"});
    ASSERT_NE(controller.port(), 0) << controller.process().errors();
    auto agent = startAgent(controller.port(), simulator.origin(), profile.path());

    EXPECT_EQ(waitWhilePeerRuns(controller.process(), *agent, kJobTimeoutMs), c.exitCode)
        << controller.process().errors() << "agent:\n" << agent->errors();
    EXPECT_EQ(controller.process().output(), c.output);
    // Start-up showed the login page and pressed its button once where offered.
    EXPECT_GE(simulator.requests("GET /member/login.jhtml -> 200"), 1) << simulator.log();
    EXPECT_EQ(simulator.requests("POST /member/quick_login.do -> 303"), c.exitCode == 0 ? 1 : 0)
        << simulator.log();
  }
}

// Chromium writes its cookie store to disk about every 30 s: a browser killed
// soon after the login must get the login back when it is started again.
TEST(LoginStateJob, ABrowserKilledOneSecondAfterTheLoginKeepsIt) {
  base::TemporaryFolder profile("job-e2e");
  ASSERT_FALSE(profile.path().empty());
  Simulator simulator({"--nick", "小明"});
  ASSERT_FALSE(simulator.origin().empty()) << simulator.log();
  e2e::ControllerListener controller;
  auto agent = startAgent(controller.port(), simulator.origin(), profile.path());
  // The link starts once the login window has reported.
  ASSERT_TRUE(controller.waitFor(
      [&] { return controller.connectionCount() >= 2 && !controller.received(1).empty(); }, kJobTimeoutMs))
      << agent->errors();
  ASSERT_EQ(simulator.requests("POST /member/quick_login.do -> 303"), 1) << simulator.log();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const pid_t browser = test_support::childProcessNamed(agent->pid(), "chromium");
  ASSERT_GT(browser, 0);
  ASSERT_EQ(::kill(browser, SIGKILL), 0);

  const size_t link = controller.connectionCount() - 1;
  ASSERT_TRUE(controller.send(link, "A0010$" + simulator.origin() + "/search?q=123$"));
  const std::string loggedIn = base::ansi("A0010$1$小明$");
  EXPECT_TRUE(controller.waitFor(
      [&] {
        const std::string bytes = controller.received(controller.connectionCount() - 1);
        return bytes.find(loggedIn) != std::string::npos || bytes.find("A0010$0") != std::string::npos;
      },
      kJobTimeoutMs));
  EXPECT_NE(controller.received(controller.connectionCount() - 1).find(loggedIn), std::string::npos)
      << "agent:\n" << agent->errors();
  EXPECT_NE(test_support::childProcessNamed(agent->pid(), "chromium"), browser);
}

// A port that refuses connections until released: bound, not listening.
class ReservedPort {
 public:
  ReservedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~ReservedPort() { release(); }
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;
  int port() const { return port_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The agent connects once at start-up and gives up when that fails; a
// controller started afterwards waits in vain and says so.
TEST(ControllerStartedAfterTheAgent, WaitsInVainAndSaysWhy) {
  ReservedPort port;
  ASSERT_NE(port.port(), 0);
  ConnectionAttempts attempts(port.port());
  if (!attempts.watching()) GTEST_SKIP() << "seeing refused connections needs raw sockets (run as root)";
  base::TemporaryFolder profile("job-e2e");
  ASSERT_FALSE(profile.path().empty());
  Simulator simulator;
  ASSERT_FALSE(simulator.origin().empty()) << simulator.log();
  auto agent = startAgent(port.port(), simulator.origin(), profile.path());

  // The first connection, refused: nothing listens yet.
  bool attempted = false;
  for (int waited = 0; !attempted && waited < kJobTimeoutMs && !agent->wait(0); waited += 1000)
    attempted = attempts.waitForQuietAfterAttempt(1000, 1000);
  ASSERT_TRUE(attempted) << "agent:\n" << agent->errors();
  const int firstAttempt = attempts.count();
  port.release();
  Controller controller(port.port(), {"--wait", "4", "login-state", "--url", simulator.origin() + "/search?q=123"});
  ASSERT_NE(controller.port(), 0) << controller.process().errors();

  EXPECT_EQ(controller.process().wait(kStartTimeoutMs), 3) << controller.process().errors();
  EXPECT_EQ(controller.process().errors().find("[link] connection"), std::string::npos)
      << controller.process().errors();
  EXPECT_NE(controller.process().errors().find(
                "waited 4 s for the agent; it never connected — start the controller before the agent\n"),
            std::string::npos)
      << controller.process().errors();
  EXPECT_EQ(controller.process().output(), "");
  EXPECT_EQ(attempts.count(), firstAttempt);  // no later try, before or while the controller listened
  EXPECT_FALSE(agent->wait(0)) << "the agent keeps running without its controller:\n" << agent->errors();
}

}  // namespace

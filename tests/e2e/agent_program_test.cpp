// The real agent program: its command line, and a whole run on Qt's offscreen
// platform against local pages and a TCP listener standing in for the
// controller.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/codepage.h"
#include "tests/e2e/agent_program_controller.h"
#include "base/temporary_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/test_http_server.h"

namespace {

using test_support::ChildProcess;
using e2e::ControllerListener;

constexpr int kStepTimeoutMs = 30000;  // generous: the machine is shared
// Small, so that a connection the controller stops reading fills at once.
constexpr int kControllerReceiveBuffer = 64 * 1024;


// What the program says once at start-up: run as root, the browser has no
// sandbox.
std::string startupNotices() {
  return ::geteuid() == 0 ? "agent: warning: running as root, the browser runs without its sandbox; "
                            "run the agent as an ordinary user\n"
                          : "";
}

ChildProcess::Options offscreen(std::vector<std::string> arguments) {
  ChildProcess::Options options;
  options.arguments = std::move(arguments);
  options.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};  // the program picks offscreen itself
  // A machine in China's zone: no word on the zone at start-up.
  options.set = {{"TZ", "Asia/Shanghai"}};
  return options;
}

TEST(AgentProgramCommandLine, HelpNamesEveryOption) {
  ChildProcess agent(AGENT_PROGRAM, offscreen({"--help"}));
  ASSERT_EQ(agent.wait(kStepTimeoutMs), 0);
  const std::string help = agent.output();
  for (const char* option :
       {"--search-origin", "--login-origin", "--browser", "--profile", "--controller-port", "--user-agent", "--lang",
        "--timezone", "--snapshots", "--self-check", "--json"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  EXPECT_NE(help.find("https://s.taobao.com"), std::string::npos);
}

TEST(AgentProgramCommandLine, BadOptionsExitWithCodeTwoAndSayWhy) {
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"--controller-port"}, "needs a value"},
      {{"--controller-port", "0"}, "from 1 to 65535"},
      {{"--controller-port=12ab"}, "from 1 to 65535"},
      {{"--search-origin", "file:///etc"}, "http or https origin"},
      {{"--login-origin", "javascript:alert(1)"}, "http or https origin"},
      {{"--search-origin", "http://host/path"}, "http or https origin"},
      {{"--profile="}, "non-empty value"},
      {{"--user-agent", "bad\tagent"}, "printable ASCII"},
      {{"--user-agent="}, "printable ASCII"},
      {{"--lang", "zh-CN;q=0.9"}, "language tags separated by commas"},
      {{"--lang", "zh-CN,,en"}, "language tags separated by commas"},
      {{"--snapshots="}, "non-empty value"},
      {{"--timezone", "Mars/Olympus_Mons"}, "a time zone of /usr/share/zoneinfo"},
      {{"--timezone", "../../etc/passwd"}, "a time zone of /usr/share/zoneinfo"},
      {{"--timezone="}, "a time zone of /usr/share/zoneinfo"},
      {{"--json"}, "--json goes with --self-check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ChildProcess agent(AGENT_PROGRAM, offscreen(c.arguments));
    EXPECT_EQ(agent.wait(kStepTimeoutMs), 2);
    EXPECT_NE(agent.errors().find(c.says), std::string::npos) << agent.errors();
    EXPECT_EQ(agent.output(), "");
  }
}

// A run of the program: pages, controller, profile; stopped at the end.
class AgentProgramRun : public testing::Test {
 protected:
  void SetUp() override {
    server_.addPage("/search", "<!doctype html><title>search</title><p>results</p>");
    test_support::Page login("<!doctype html><body><p>亲，请登录</p></body>");
    login.delayMs = 300;  // time to see that nothing else is asked for first
    server_.addPage("/member/login.jhtml", login);
    server_.addPage("/account",
                    "<!doctype html><body><a href='/out'>退出</a><img alt=\"小明的头像\" src='/none.png'></body>");
    server_.addPage("/listing", "<!doctype html><body><div class='pager'><span class=\"current\">1</span></div>"
                                "<a href='/listing2'>下一页</a> 举报该宝贝 退出</body>");
    server_.addPage("/logged-out", "<!doctype html><body>亲，请登录</body>");
    ASSERT_FALSE(profile_.path().empty());
    ASSERT_FALSE(temporary_.path().empty());
    ASSERT_FALSE(runtime_.path().empty());
  }

  // `controllerPort` 0: the test's controller.
  void start(const std::vector<std::string>& extra = {}, int controllerPort = 0) {
    const std::string origin = "http://127.0.0.1:" + std::to_string(server_.port());
    const int port = controllerPort ? controllerPort : controller_.port();
    std::vector<std::string> arguments = {"--controller-port", std::to_string(port), "--profile",
                                          profile_.path(), "--search-origin", origin, "--login-origin", origin};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ChildProcess::Options options = offscreen(arguments);
    // Its temporary files, and its browsers', where the test sees them.
    options.set.insert(options.set.end(), {{"TMPDIR", temporary_.path()}, {"XDG_RUNTIME_DIR", runtime_.path()}});
    agent_ = std::make_unique<ChildProcess>(AGENT_PROGRAM, options);
    ASSERT_TRUE(agent_->started());
  }

  // What the program left in its temporary folder.
  std::vector<std::string> leftInTemporaryFolder() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(temporary_.path(), ignored))
      names.push_back(entry.path().filename().string());
    return names;
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }

  // Waits until connection `index` has received bytes containing `text`.
  bool receives(size_t index, const std::string& text) {
    return controller_.waitFor([&] { return controller_.received(index).find(text) != std::string::npos; },
                               kStepTimeoutMs);
  }
  // The same on the newest connection, whichever it is: a controller that
  // stays silent for 50 polls sees the agent connect again.
  bool newestReceives(const std::string& text) {
    return controller_.waitFor(
        [&] {
          const size_t count = controller_.connectionCount();
          return count > 0 && controller_.received(count - 1).find(text) != std::string::npos;
        },
        kStepTimeoutMs);
  }

  // Occurrences of `text` on all connections so far.
  int countReceived(const std::string& text) const {
    int count = 0;
    for (size_t i = 0; i < controller_.connectionCount(); ++i) {
      const std::string bytes = controller_.received(i);
      for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++count;
    }
    return count;
  }
  bool sendToNewest(const std::string& bytes) {
    const size_t count = controller_.connectionCount();
    return count > 0 && controller_.send(count - 1, bytes);
  }

  std::string diagnostics() const { return agent_ ? "stderr of the agent:\n" + agent_->errors() : ""; }

  test_support::TestHttpServer server_;
  ControllerListener controller_{kControllerReceiveBuffer};
  base::TemporaryFolder profile_{"agent-e2e"};
  base::TemporaryFolder temporary_{"agent-e2e"};
  base::TemporaryFolder runtime_{"agent-e2e"};
  std::unique_ptr<ChildProcess> agent_;
};

TEST_F(AgentProgramRun, LogsInFirstRegistersAnswersAndStopsWhenClosed) {
  // A profile folder others may enter is made private: it holds the login.
  ASSERT_EQ(::chmod(profile_.path().c_str(), 0777), 0);
  start();
  // The login window comes first and alone: its page is asked for while the
  // search page is not.
  ASSERT_TRUE(controller_.waitFor([&] { return server_.requestCount("/member/login.jhtml") > 0; }, kStepTimeoutMs))
      << diagnostics();
  EXPECT_EQ(server_.requestCount("/search"), 0);
  EXPECT_EQ(controller_.connectionCount(), 0u);

  // Registration on the first connection, then polls on a second one.
  ASSERT_TRUE(controller_.waitFor([&] { return controller_.connectionCount() >= 2; }, kStepTimeoutMs))
      << diagnostics();
  EXPECT_TRUE(controller_.waitFor([&] { return server_.requestCount("/search") > 0; }, kStepTimeoutMs));
  const std::string registration = "jr" + std::to_string(agent_->pid());
  EXPECT_TRUE(controller_.waitFor([&] { return controller_.received(0) == registration; }, kStepTimeoutMs))
      << controller_.received(0);
  ASSERT_TRUE(receives(1, "A0000$")) << diagnostics();
  EXPECT_EQ(controller_.received(1).rfind("A0000$", 0), 0u);
  EXPECT_TRUE(controller_.waitFor([&] { return controller_.closedByPeer(0); }, kStepTimeoutMs));

  // A login-state task; the bytes after the zero byte are not part of it.
  ASSERT_TRUE(controller_.send(1, "A0010$" + url("/account") + std::string("\0junk", 5)));
  EXPECT_TRUE(receives(1, base::ansi("A0010$1$小明$"))) << controller_.received(1).substr(0, 200) << diagnostics();

  // A search task for page 1 whose pager shows 1: answered in click mode.
  ASSERT_TRUE(controller_.send(1, "A0020$" + url("/listing") + "$1$"));
  EXPECT_TRUE(receives(1, "A0020$1$")) << diagnostics();
  ASSERT_TRUE(receives(1, base::ansi("举报该宝贝 退出")));
  const std::string stream = controller_.received(1);
  const size_t answer = stream.find("A0020$1$");
  const size_t lengthEnd = stream.find('$', answer + 8);
  const size_t length = std::stoul(stream.substr(answer + 8, lengthEnd - answer - 8));
  EXPECT_EQ(stream.substr(lengthEnd + 1 + length, 1), "$");
  EXPECT_NE(stream.substr(lengthEnd + 1, length).find("current"), std::string::npos);

  // Closing the windows ends the program, endOfProgram included.
  agent_->signal(SIGTERM);
  EXPECT_EQ(agent_->wait(kStepTimeoutMs), 0) << diagnostics();
  EXPECT_EQ(agent_->errors(), startupNotices() + "agent: stopped\n");  // and nothing else on either stream
  EXPECT_EQ(agent_->output(), "");
  // Its browsers, the one that told the user agent among them, cleaned up.
  EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string>{});
  struct stat status {};
  ASSERT_EQ(::stat(profile_.path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// A first connection that fails is not tried again (the controller starts
// first), and the agent says so where a person starting it looks.
TEST_F(AgentProgramRun, AFirstConnectionNoOneAnswersIsSaidOnStandardError) {
  int port = 0;
  {
    // A port that was free a moment ago, with nothing listening on it now.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
    ::close(probe);
  }
  start({}, port);
  EXPECT_TRUE(agent_->waitForErrors("agent: no controller listens on 127.0.0.1:" + std::to_string(port) +
                                        "; start the controller (or the farm worker) first, then the agent\n",
                                    kStepTimeoutMs))
      << diagnostics();
}

TEST_F(AgentProgramRun, ClosingWhileTheLoginWindowWaitsEndsTheProgram) {
  test_support::Page stalled("<!doctype html><p>login</p>");
  stalled.delayMs = 60000;
  server_.addPage("/member/login.jhtml", stalled);
  start();
  ASSERT_TRUE(controller_.waitFor([&] { return server_.requestCount("/member/login.jhtml") > 0; }, kStepTimeoutMs))
      << diagnostics();
  agent_->signal(SIGTERM);
  EXPECT_EQ(agent_->wait(kStepTimeoutMs), 0) << diagnostics();
  EXPECT_EQ(agent_->errors(), startupNotices() + "agent: stopped\n");
  EXPECT_EQ(controller_.connectionCount(), 0u);  // the controller link never started
  EXPECT_EQ(server_.requestCount("/search"), 0);
}

// An address the browser cannot open is no page: it is not answered from the
// page shown before, and an error page is not taken for a logged-out account.
TEST_F(AgentProgramRun, AnAddressThatShowsNoPageIsNotAnsweredAndDoesNotEndTheAgent) {
  start();
  ASSERT_TRUE(controller_.waitFor([&] { return controller_.connectionCount() >= 2; }, kStepTimeoutMs))
      << diagnostics();
  ASSERT_TRUE(receives(1, "A0000$")) << diagnostics();
  ASSERT_TRUE(sendToNewest("A0020$" + url("/listing") + "$1$"));
  ASSERT_TRUE(controller_.waitFor([&] { return countReceived("A0020$1$") == 1; }, kStepTimeoutMs)) << diagnostics();

  // Answered from the old listing within about a second when it was taken
  // for the page asked for.
  ASSERT_TRUE(sendToNewest("A0020$http://$1$"));
  EXPECT_FALSE(controller_.waitFor([&] { return countReceived("A0020$1$") > 1; }, 3000)) << diagnostics();

  // Chromium's error page: taken for a logged-out account ("A0020$9$" and
  // the end of the program) within about 7 s when it was read as a page.
  ASSERT_TRUE(sendToNewest("A0020$http://exa mple.com/$1$"));
  EXPECT_FALSE(controller_.waitFor(
      [&] { return countReceived("A0020$9$") > 0 || countReceived("A0020$1$") > 1 || agent_->wait(0); }, 9000))
      << diagnostics();

  // And the agent goes on with the next task.
  ASSERT_TRUE(sendToNewest("A0020$" + url("/listing") + "$1$"));
  EXPECT_TRUE(controller_.waitFor([&] { return countReceived("A0020$1$") == 2; }, kStepTimeoutMs)) << diagnostics();
  agent_->signal(SIGTERM);
  EXPECT_EQ(agent_->wait(kStepTimeoutMs), 0) << diagnostics();
}

// The server's answer with an HTTP error (a 404 of the site, with a page of
// its own and no "退出") is a page that did not open: refresh mode opens the
// address again instead of taking it for a logged-out account and ending.
TEST_F(AgentProgramRun, AnHttpErrorPageIsRetriedAndNeverTakenForALoggedOutAccount) {
  // Page 1 asked for, the pager shows 2: refresh mode. Its first attempt
  // meets the 404, its second the listing again.
  server_.addPage("/flip", "<!doctype html><body><span class=\"current\">2</span> 举报该宝贝 退出</body>");
  start();
  ASSERT_TRUE(controller_.waitFor([&] { return controller_.connectionCount() >= 2; }, kStepTimeoutMs))
      << diagnostics();
  ASSERT_TRUE(receives(1, "A0000$")) << diagnostics();
  ASSERT_TRUE(sendToNewest("A0020$" + url("/flip") + "$1$"));
  ASSERT_TRUE(controller_.waitFor([&] { return server_.requestCount("/flip") >= 1; }, kStepTimeoutMs));
  server_.addPage("/flip", test_support::Page("<!doctype html><title>404</title><p>Not Found</p>", "text/html", 404));
  ASSERT_TRUE(controller_.waitFor([&] { return server_.requestCount("/flip") >= 2 || agent_->wait(0); }, 20000))
      << diagnostics();
  server_.addPage("/flip", "<!doctype html><body><span class=\"current\">1</span> back 举报该宝贝 退出</body>");

  EXPECT_TRUE(controller_.waitFor([&] { return countReceived("back") > 0 || agent_->wait(0); }, 20000))
      << diagnostics();
  EXPECT_EQ(countReceived("A0020$9$"), 0);
  EXPECT_EQ(countReceived("Not Found"), 0);  // the 404's page was never answered
  EXPECT_EQ(server_.requestCount("/flip"), 3);
  agent_->signal(SIGTERM);
  EXPECT_EQ(agent_->wait(kStepTimeoutMs), 0) << diagnostics();
}

// The browser killed while the page of a task loads: it is started again,
// goes back to the task's address, and the page check's retry answers.
TEST_F(AgentProgramRun, APageTaskInterruptedByABrowserCrashIsAnswered) {
  test_support::Page slow("<!doctype html><body><span class=\"current\">1</span> 举报该宝贝 退出</body>");
  slow.delayMs = 2000;
  server_.addPage("/slow-listing", slow);
  start();
  ASSERT_TRUE(controller_.waitFor([&] { return controller_.connectionCount() >= 2; }, kStepTimeoutMs))
      << diagnostics();
  ASSERT_TRUE(receives(1, "A0000$")) << diagnostics();
  const pid_t browser = test_support::childProcessNamed(agent_->pid(), "chromium");
  ASSERT_GT(browser, 0);
  ASSERT_TRUE(sendToNewest("A0020$" + url("/slow-listing") + "$1$"));
  ASSERT_TRUE(controller_.waitFor([&] { return server_.requestCount("/slow-listing") > 0; }, kStepTimeoutMs));
  ASSERT_EQ(::kill(browser, SIGKILL), 0);

  EXPECT_TRUE(controller_.waitFor([&] { return countReceived(base::ansi("举报该宝贝 退出")) > 0; }, 60000))
      << diagnostics();
  EXPECT_GE(server_.requestCount("/slow-listing"), 2);
  EXPECT_NE(test_support::childProcessNamed(agent_->pid(), "chromium"), browser);
  agent_->signal(SIGTERM);
  EXPECT_EQ(agent_->wait(kStepTimeoutMs), 0) << diagnostics();
}

TEST_F(AgentProgramRun, LoggedOutRefreshPageEndsTheProgramAfterItsLastMessage) {
  start();
  ASSERT_TRUE(controller_.waitFor([&] { return controller_.connectionCount() >= 2; }, kStepTimeoutMs))
      << diagnostics();
  ASSERT_TRUE(receives(1, "A0000$")) << diagnostics();
  // No pager on the page: the task goes to refresh mode, which finds no "退出".
  ASSERT_TRUE(controller_.send(1, "A0020$" + url("/logged-out") + "$1$"));
  EXPECT_TRUE(newestReceives("A0020$9$")) << diagnostics();
  EXPECT_EQ(agent_->wait(kStepTimeoutMs), 0) << diagnostics();
  const std::string stream = controller_.received(controller_.connectionCount() - 1);
  EXPECT_EQ(stream.substr(stream.size() - 8), "A0020$9$");
  EXPECT_NE(agent_->errors().find("agent: stopped"), std::string::npos) << diagnostics();
}

// A controller that stops reading in the middle of a big page: the agent ends
// that connection after its send stalls (the controller sees the end of the
// stream inside the page, nothing after it) and connects again after its
// usual 50 polls, not after 50 stalled sends.
TEST_F(AgentProgramRun, StalledControllerSeesTheStreamEndThenANewConnection) {
  // Twice what the socket buffers take in (about 4 MB), in a comment: quick to
  // load and read, so the answer goes out well before the poll limit, even on
  // a busy machine.
  std::string page = "<!doctype html><body><div class='pager'><span class=\"current\">1</span></div><!--";
  while (page.size() < 8 * 1024 * 1024) page += " item item item item item item item item\n";
  page += "-->举报该宝贝 退出</body>";
  server_.addPage("/big", page);
  start();
  ASSERT_TRUE(controller_.waitFor([&] { return controller_.connectionCount() >= 2; }, kStepTimeoutMs))
      << diagnostics();
  ASSERT_TRUE(receives(1, "A0000$")) << diagnostics();

  controller_.setReading(1, false);
  ASSERT_TRUE(controller_.send(1, "A0020$" + url("/big") + "$1$"));
  // 1000 ms to the page check, the page's load and read, a 10 s stall, then
  // 50 polls of 200 ms into the ended connection.
  ASSERT_TRUE(controller_.waitFor([&] { return controller_.connectionCount() >= 3; }, 60000)) << diagnostics();
  EXPECT_TRUE(receives(2, "A0000$")) << diagnostics();

  controller_.setReading(1, true);
  ASSERT_TRUE(controller_.waitFor([&] { return controller_.closedByPeer(1); }, kStepTimeoutMs)) << diagnostics();
  const std::string stream = controller_.received(1);
  const size_t answer = stream.find("A0020$1$");
  ASSERT_NE(answer, std::string::npos) << stream.substr(0, 200) << diagnostics();
  const size_t lengthEnd = stream.find('$', answer + 8);
  ASSERT_NE(lengthEnd, std::string::npos);
  const size_t length = std::stoul(stream.substr(answer + 8, lengthEnd - answer - 8));
  EXPECT_GT(length, page.size() - 1000);
  // The page was cut short and nothing followed it: no poll inside its length.
  EXPECT_LT(stream.size() - lengthEnd - 1, length);
  EXPECT_EQ(stream.find("A0000$", lengthEnd), std::string::npos);
}

// What a page sees of the browser, one "name=value" line each, written into
// the page the agent reads back. It is kept current: a fresh page's outer
// window size reads 0x0 for a moment after load while Chromium's headless
// window catches up with its resize; the agent reads a second later.
const char kIdentityPage[] = R"(<!doctype html><html><body>
<div class="pager"><span class="current">1</span></div> 举报该宝贝 退出
<pre id="seen"></pre>
<script>
  function report() {
    document.getElementById('seen').textContent = [
      'userAgent=' + navigator.userAgent,
      'webdriver=' + navigator.webdriver,
      'languages=' + navigator.languages.join(','),
      'screen=' + screen.width + 'x' + screen.height,
      'inner=' + innerWidth + 'x' + innerHeight,
      'outer=' + outerWidth + 'x' + outerHeight,
    ].join('\n') + '\n';
  }
  addEventListener('load', () => { report(); setInterval(report, 50); });
</script></body></html>)";

// The "name=value" lines of the page's report in an answer.
std::map<std::string, std::string> reportIn(const std::string& answer) {
  std::map<std::string, std::string> values;
  const size_t start = answer.find("<pre id=\"seen\">");
  const size_t end = answer.find("</pre>", start);
  if (start == std::string::npos || end == std::string::npos) return values;
  std::istringstream lines(answer.substr(start, end - start).substr(15));
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// The page in the main window's view sees a desktop browser: no automation
// flag, no headless marker, Chinese first, a page area of the view's size in
// a larger window on a larger screen; the options replace the user agent and
// the languages.
TEST_F(AgentProgramRun, PagesSeeTheBrowserAPersonUses) {
  struct Case {
    std::vector<std::string> options;
    std::string languages, acceptLanguage;
    std::string userAgent;  // "" : the browser's own
  };
  const Case cases[] = {
      {{}, "zh-CN,zh", "zh-CN,zh;q=0.9", ""},
      {{"--user-agent", "Mozilla/5.0 (X11; Linux x86_64) Test/1.0", "--lang", "en-GB,en"},
       "en-GB,en",
       "en-GB,en;q=0.9",
       "Mozilla/5.0 (X11; Linux x86_64) Test/1.0"},
  };
  server_.addPage("/identity", kIdentityPage);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.languages);
    const size_t before = controller_.connectionCount();
    start(c.options);
    // Registration, then the connection that polls.
    ASSERT_TRUE(controller_.waitFor([&] { return controller_.connectionCount() >= before + 2; }, kStepTimeoutMs))
        << diagnostics();
    const size_t link = before + 1;
    ASSERT_TRUE(receives(link, "A0000$")) << diagnostics();
    ASSERT_TRUE(controller_.send(link, "A0020$" + url("/identity") + "$1$"));
    ASSERT_TRUE(receives(link, "</pre>")) << diagnostics();
    std::map<std::string, std::string> seen = reportIn(controller_.received(link));

    const std::string userAgent = seen["userAgent"];
    if (c.userAgent.empty()) {
      EXPECT_EQ(userAgent.find("Headless"), std::string::npos) << userAgent;
      EXPECT_NE(userAgent.find(" Chrome/"), std::string::npos) << userAgent;
    } else {
      EXPECT_EQ(userAgent, c.userAgent);
    }
    EXPECT_EQ(server_.requestHeader("/identity", "User-Agent"), userAgent);
    EXPECT_EQ(server_.requestHeader("/identity", "Accept-Language"), c.acceptLanguage);
    EXPECT_EQ(seen["webdriver"], "false");
    EXPECT_EQ(seen["languages"], c.languages);
    // The main window's browser control is 1032x640, under the bars of a
    // desktop browser's window, on a desktop's screen (no display here).
    EXPECT_EQ(seen["screen"], "1920x1080");
    EXPECT_EQ(seen["inner"], "1032x640");
    EXPECT_EQ(seen["outer"], "1032x727");

    agent_->signal(SIGTERM);
    EXPECT_EQ(agent_->wait(kStepTimeoutMs), 0) << diagnostics();
  }
}

}  // namespace

namespace {

// agent --self-check on this machine's browser: the page, its frame of
// another site and its worker, each seen through the real agent program.
class AgentSelfCheck : public testing::Test {
 protected:
  // Runs the check with `options` (and TZ in the environment); its exit
  // code, its output and its errors.
  struct Run {
    int code = -1;
    std::string output, errors;
  };
  Run selfCheck(std::vector<std::string> options, const std::string& machineZone = "Asia/Shanghai") {
    std::vector<std::string> arguments = {"--self-check", "--profile", profile_.path()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    ChildProcess::Options run = offscreen(arguments);
    run.set = {{"TZ", machineZone}, {"TMPDIR", temporary_.path()}};
    ChildProcess agent(AGENT_PROGRAM, run);
    Run result;
    result.code = agent.wait(60000).value_or(-1);
    result.output = agent.output();
    result.errors = agent.errors();
    return result;
  }

  base::TemporaryFolder profile_{"agent-e2e"};
  base::TemporaryFolder temporary_{"agent-e2e"};
};

// Every line agrees on this machine, the renderer at most warns, and the
// lines follow the options: languages, locale and zone in every view.
TEST_F(AgentSelfCheck, EveryViewAgreesWithTheOptionsGiven) {
  struct Case {
    std::vector<std::string> options;
    std::string languages, locale, zone;
  };
  const Case cases[] = {
      {{"--json"}, "zh-CN,zh", "zh-CN", "Asia/Shanghai"},
      {{"--json", "--lang", "en-GB,en", "--timezone", "America/New_York"}, "en-GB,en", "en-GB", "America/New_York"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.languages);
    const Run run = selfCheck(c.options);
    EXPECT_EQ(run.code, 0) << run.output << run.errors;
    const nlohmann::json report = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_TRUE(report.is_object()) << run.output;
    EXPECT_EQ(report["agrees"], true);
    std::map<std::string, nlohmann::json> lines;
    for (const nlohmann::json& line : report["checks"]) lines[line["name"]] = line;
    for (const char* name : {"languages", "locale", "time zone", "window", "screen", "user agent", "client hints",
                             "platform", "webdriver", "permissions", "plug-ins", "traces", "reads", "second load"}) {
      ASSERT_TRUE(lines.count(name)) << name;
      EXPECT_EQ(lines[name]["verdict"], "agrees") << name << ": " << lines[name].dump();
    }
    EXPECT_NE(lines["renderer"]["verdict"], "differs");
    EXPECT_EQ(lines["languages"]["seen"], c.languages);
    EXPECT_EQ(lines["languages"]["headers"].get<std::string>().find("Accept-Language: " + c.languages.substr(0, 5)),
              0u);
    EXPECT_EQ(lines["locale"]["seen"].get<std::string>().rfind(c.locale + " ", 0), 0u);
    EXPECT_EQ(lines["time zone"]["seen"].get<std::string>().rfind(c.zone + ",", 0), 0u);
    EXPECT_EQ(lines["window"]["seen"].get<std::string>().rfind("page area 1032x640, window 1032x727", 0), 0u);
  }
}

// A user agent of another platform and version than the browser that runs:
// the check says so and exits with 1, in lines a person reads.
TEST_F(AgentSelfCheck, AUserAgentThatDoesNotFitTheBrowserFailsTheCheck) {
  const Run run = selfCheck({"--user-agent",
                             "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/120.0.0.0 Safari/537.36"});
  EXPECT_EQ(run.code, 1) << run.output << run.errors;
  EXPECT_NE(run.output.find("client hints  DIFFERS"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("platform      DIFFERS"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("languages     ok"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Some views disagree"), std::string::npos) << run.output;
}

// Chinese first in UTC: one word on stderr at start-up, none once a zone is
// given or the languages are others.
TEST_F(AgentSelfCheck, ChineseInUtcIsPointedOutOnce) {
  const std::string note = "a zone such as --timezone Asia/Shanghai may suit the account better";
  const Run utc = selfCheck({}, "Etc/UTC");
  EXPECT_EQ(utc.code, 0) << utc.output << utc.errors;
  const size_t said = utc.errors.find(note);
  EXPECT_NE(said, std::string::npos) << utc.errors;
  EXPECT_EQ(utc.errors.find(note, said + 1), std::string::npos) << utc.errors;
  EXPECT_NE(utc.output.find("time zone     ok       UTC"), std::string::npos) << utc.output;
  EXPECT_EQ(selfCheck({"--timezone", "Asia/Shanghai"}, "Etc/UTC").errors.find(note), std::string::npos);
  EXPECT_EQ(selfCheck({"--lang", "en-US,en"}, "Etc/UTC").errors.find(note), std::string::npos);
}

}  // namespace

// The marketsim program itself: its first line of output, serving, and a
// clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "http_test_client.h"

extern char** environ;

namespace marketsim {
namespace {

// A child process with its standard output on a pipe; killed and reaped on
// destruction if still running.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The first line of output, within 10 s.
  std::string firstLine() {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd entry{out_, POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      char c[256];
      ssize_t n = ::read(out_, c, sizeof c);
      if (n <= 0) break;
      text.append(c, static_cast<size_t>(n));
    }
    return text.substr(0, text.find('\n'));
  }
  // Waits for the exit; the exit code, or -1 after 10 s or on a signal.
  int wait() {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(10000);
    }
    return -1;
  }
  void signal(int number) { ::kill(pid_, number); }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(MarketsimProgram, PrintsItsOriginFirstAndStopsOnSigterm) {
  Child child({MARKETSIM_EXECUTABLE, "--port", "0", "--nick", "测试"});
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
  Child child({MARKETSIM_EXECUTABLE, "--hang-pages", "none"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.wait(), 2);
}

}  // namespace
}  // namespace marketsim

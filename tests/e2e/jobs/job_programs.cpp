#include "tests/e2e/jobs/job_programs.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace e2e::jobs {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> simulatorArguments(const std::vector<std::string>& options) {
  std::vector<std::string> arguments{"--port", "0", "--verbose"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return arguments;
}

std::vector<std::string> controllerArguments(int port, const std::vector<std::string>& job) {
  std::vector<std::string> arguments{"--verbose", "--port", std::to_string(port)};
  arguments.insert(arguments.end(), job.begin(), job.end());
  return arguments;
}

}  // namespace

// Gives the child's exit code, or nothing when time runs out or the peer has been gone for more
// than 10 seconds. The grace period lets the child finish its work or report the loss itself.
std::optional<int> waitWhilePeerRuns(ChildProcess& child, ChildProcess& peer, int timeoutMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::optional<Clock::time_point> peerExitedAt;
  for (;;) {
    // The child is asked before the clock, so an exit code that is already there wins over a
    // deadline just passed.
    if (std::optional<int> code = child.wait(0)) return code;
    const Clock::time_point now = Clock::now();
    // With a timeout of 60 s and a peer that exits at 5 s, this gives up shortly after 15 s
    // instead of at 60 s.
    if (now >= end || (peerExitedAt && now - *peerExitedAt > std::chrono::seconds(10))) return std::nullopt;
    if (!peerExitedAt && peer.wait(0)) peerExitedAt = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Simulator::Simulator(const std::vector<std::string>& options)
    : process_(MARKETSIM_PROGRAM, simulatorArguments(options)) {
  if (!process_.started() || !process_.waitForOutput("\n", kStartTimeoutMs)) return;
  const std::string output = process_.output();
  // The simulator's first output line is its origin, so the wait for a line end ensures that it is
  // whole.
  origin_ = output.substr(0, output.find('\n'));
}

std::string simulatorItems(const std::string& query) {
  ChildProcess dump(MARKETSIM_PROGRAM, std::vector<std::string>{"--dump-items", query});
  if (!dump.started() || dump.wait(kStartTimeoutMs) != 0) return {};
  return dump.output();
}

std::optional<int> runController(const std::vector<std::string>& arguments, std::string* errors) {
  ChildProcess controller(CONTROLLER_PROGRAM, arguments);
  // No code means that the program did not start or did not finish in time; the errors are handed
  // out in either case, and on success too.
  std::optional<int> code = controller.started() ? controller.wait(kStartTimeoutMs) : std::nullopt;
  if (errors) *errors = controller.errors();
  return code;
}

int Simulator::requests(const std::string& line) const {
  const std::string log = process_.errors();
  int count = 0;
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    // The whole line must match, as compare() also weighs the lengths: "GET /a" does not count a
    // line "GET /a?b". A last line without a line end still counts.
    if (log.compare(start, end - start, line) == 0) ++count;
    start = end + 1;
  }
  return count;
}

Controller::Controller(int port, const std::vector<std::string>& arguments)
    : process_(CONTROLLER_PROGRAM, controllerArguments(port, arguments)) {
  static const std::string kListening = "[link] listening on 127.0.0.1:";
  if (!process_.started() || !process_.waitForErrors(kListening, kStartTimeoutMs)) return;
  // The line is whole once its end has arrived.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  for (;;) {
    const std::string log = process_.errors();
    // The text is known to be in the log since waitForErrors() succeeded, so find() cannot miss
    // and the digits start right after it.
    const size_t number = log.find(kListening) + kListening.size();
    if (log.find('\n', number) != std::string::npos) {
      port_ = std::atoi(log.c_str() + number);
      return;
    }
    if (Clock::now() >= end) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::unique_ptr<ChildProcess> startAgent(int controllerPort, const std::string& origin, const std::string& profile,
                                         const std::vector<std::string>& extra, const std::string& display) {
  ChildProcess::Options options;
  options.arguments = {"--controller-port", std::to_string(controllerPort), "--profile", profile,
                       "--search-origin",   origin,                         "--login-origin", origin};
  options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
  // Without a display the agent draws offscreen, and inherited display variables are removed so
  // that it cannot open windows on the desktop of whoever runs the tests. With one, an inherited
  // Qt platform setting is removed instead, as it would override the choice.
  if (display.empty()) {
    options.set = {{"QT_QPA_PLATFORM", "offscreen"}};
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  } else {
    options.set = {{"DISPLAY", display}};
    options.unset = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
  }
  // Its temporary files and its browsers' go with the profile, also those a
  // browser killed by a test could not remove.
  const std::string temporary = profile + "/temporary";
  std::error_code ignored;
  // The directory must exist before the agent starts with TMPDIR pointing to it. The caller keeps
  // the profile alive for as long as the agent runs.
  std::filesystem::create_directories(temporary, ignored);
  options.set.push_back({"TMPDIR", temporary});
  return std::make_unique<ChildProcess>(AGENT_PROGRAM, options);
}

}  // namespace e2e::jobs

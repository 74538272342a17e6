// The three real programs of a job run, started as child processes for a
// test: the marketplace simulator, our controller and the agent. Each object
// owns its process (killed with its group on destruction, see ChildProcess).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/temporary_folder.h"
#include "tests/support/child_process.h"

namespace e2e::jobs {

using test_support::ChildProcess;

// Generous bounds: the machine is shared and CI may have two cores; the
// agent's browser alone takes seconds to start.
constexpr int kStartTimeoutMs = 30000;
constexpr int kJobTimeoutMs = 150000;


// Waits for `child` to exit like ChildProcess::wait, but gives up 10 s after
// `peer` exited: a job whose agent died at start-up would otherwise run into
// its own time limit first.
std::optional<int> waitWhilePeerRuns(ChildProcess& child, ChildProcess& peer, int timeoutMs);

// `marketsim --port 0 --verbose` with extra options; its origin is the first
// line it prints, its request log goes to stderr.
class Simulator {
 public:
  explicit Simulator(const std::vector<std::string>& options = {});
  const std::string& origin() const { return origin_; }  // "" when it did not start
  // Requests answered so far as "<METHOD> <target> -> <status>", target being
  // the path with its query, e.g. requests("GET /search?q=1 -> 200").
  int requests(const std::string& line) const;
  std::string log() const { return process_.errors(); }

 private:
  ChildProcess process_;
  std::string origin_;
};

// `marketsim --dump-items QUERY`: the items the simulator serves on the
// listing page QUERY asks for, as its JSON; "" when it failed.
std::string simulatorItems(const std::string& query);

// `controller ARGUMENTS` without an agent (extract, report), run to its end:
// its exit code, or nothing when it did not end within the start bound.
std::optional<int> runController(const std::vector<std::string>& arguments, std::string* errors = nullptr);

// `controller --verbose --port N <arguments>`; with port 0 the controller
// picks a free port, read back from its log.
class Controller {
 public:
  Controller(int port, const std::vector<std::string>& arguments);
  int port() const { return port_; }  // 0 when it never said where it listens
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
  int port_ = 0;
};

// The agent talking to the controller on `controllerPort` and to the
// simulator at `origin` for both the search and the login pages, with its
// browser profile in `profile`, and `extra` options. Its windows show on
// the X display `display` (":N"); with "" it runs on Qt's offscreen
// platform without a display. Its temporary folder is inside `profile`.
std::unique_ptr<ChildProcess> startAgent(int controllerPort, const std::string& origin, const std::string& profile,
                                         const std::vector<std::string>& extra = {},
                                         const std::string& display = {});

}  // namespace e2e::jobs

// The programs of a farm run for end-to-end tests and measurements: seats of
// one worker ("controller farm work") and one real agent each, started as
// child processes against a farm database and the marketplace simulator.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/jobs/job_programs.h"

namespace e2e::farm {

using test_support::ChildProcess;

// The workers' options in tests: short leases, polls and back-offs, so that
// faults play out in seconds; a log of every step.
extern const std::vector<std::string> kQuickWorkerOptions;

// One worker and the agent it serves.
struct Seat {
  std::string name;
  std::unique_ptr<ChildProcess> worker;
  int port = 0;  // where the worker listens for its agent
  std::unique_ptr<base::TemporaryFolder> profile;
  std::unique_ptr<ChildProcess> agent;
};

// Starts worker `name` for `account` on a free port, and then its agent with
// a profile of its own. `options` go to the worker after `base` and win over
// them; `agentOptions` go to the agent, which shows on `display` when given.
// Null with the worker's output in `error` when it did not listen.
std::unique_ptr<Seat> startSeat(const std::string& databaseUrl, const std::string& origin, const std::string& name,
                                const std::string& account, const std::vector<std::string>& base,
                                const std::vector<std::string>& options, std::string* error,
                                const std::vector<std::string>& agentOptions = {}, const std::string& display = {});

// A new agent for the seat's worker, with a new profile.
void startAgent(Seat& seat, const std::string& origin, const std::vector<std::string>& agentOptions = {},
                const std::string& display = {});

// "controller farm add" of the search `origin` + `path` of `pages` pages;
// the job's id, 0 with the program's errors in `error` on failure.
long long addJob(const std::string& databaseUrl, const std::string& origin, int pages, const std::string& account,
                 std::string* error, const std::string& path = "/search?q=123");

}  // namespace e2e::farm

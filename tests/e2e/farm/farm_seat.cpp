#include "tests/e2e/farm/farm_seat.h"

#include <cstdlib>

namespace e2e::farm {

const std::vector<std::string> kQuickWorkerOptions = {"--timeout",     "30",  "--lease",       "3",
                                                      "--idle-poll",   "0.5", "--retry-delay", "0.5",
                                                      "--login-check", "2",   "--verbose"};

std::unique_ptr<Seat> startSeat(const std::string& databaseUrl, const std::string& origin, const std::string& name,
                                const std::string& account, const std::vector<std::string>& base,
                                const std::vector<std::string>& options, std::string* error,
                                const std::vector<std::string>& agentOptions, const std::string& display) {
  auto seat = std::make_unique<Seat>();
  seat->name = name;
  ChildProcess::Options worker;
  worker.arguments = {"farm", "work", "--db", databaseUrl, "--account", account, "--name", name, "--port", "0"};
  worker.arguments.insert(worker.arguments.end(), base.begin(), base.end());
  worker.arguments.insert(worker.arguments.end(), options.begin(), options.end());
  seat->worker = std::make_unique<ChildProcess>(CONTROLLER_PROGRAM, worker);
  const std::string listening = "listening on 127.0.0.1:";
  if (seat->worker->waitForOutput(listening, jobs::kStartTimeoutMs) &&
      seat->worker->waitForOutput("\n", jobs::kStartTimeoutMs)) {
    const std::string out = seat->worker->output();
    seat->port = std::atoi(out.c_str() + out.find(listening) + listening.size());
  }
  if (seat->port == 0) {
    if (error) *error = "worker " + name + " did not listen:\n" + seat->worker->output() + seat->worker->errors();
    return nullptr;
  }
  startAgent(*seat, origin, agentOptions, display);
  return seat;
}

void startAgent(Seat& seat, const std::string& origin, const std::vector<std::string>& agentOptions,
                const std::string& display) {
  seat.agent.reset();  // with its browser, before its profile goes
  seat.profile = std::make_unique<base::TemporaryFolder>("farm-seat");
  seat.agent = jobs::startAgent(seat.port, origin, seat.profile->path(), agentOptions, display);
}

long long addJob(const std::string& databaseUrl, const std::string& origin, int pages, const std::string& account,
                 std::string* error, const std::string& path) {
  ChildProcess::Options add;
  add.arguments = {"farm", "add", "--db", databaseUrl, "--url", origin + path, "--pages",
                   std::to_string(pages)};
  if (!account.empty()) add.arguments.insert(add.arguments.end(), {"--account", account});
  ChildProcess child(CONTROLLER_PROGRAM, add);
  std::optional<int> code = child.wait(jobs::kStartTimeoutMs);
  if (code != 0) {
    if (error) *error = "farm add failed: " + child.errors();
    return 0;
  }
  return std::atoll(child.output().c_str());
}

}  // namespace e2e::farm

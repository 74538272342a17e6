// WorkerBoard: each worker's row in farm.workers, which "farm status"
// reads: what it does now (its state, job and page), when it was last heard
// of, when it last asked its agent for the login state. A row belongs to one
// run of a worker (its instance: the name and a random id taken at start),
// so that a run never writes or removes another's row. Best effort: a row
// that cannot be written is written with the next report.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

// The states a worker reports, as status shows them.
namespace worker_state {
inline constexpr const char* kWaitingForAgent = "waiting for its agent";
inline constexpr const char* kIdle = "idle";
inline constexpr const char* kWorking = "working";
inline constexpr const char* kWaitingForLogin = "waiting for a login";
inline constexpr const char* kVerification = "verification page";  // a person must solve it in the agent's window
}  // namespace worker_state

class WorkerBoard {
 public:
  // `instance` "" takes a new one.
  WorkerBoard(std::string name, std::string account, std::string instance = "");

  // A new instance for a run of worker `name`: "name#" and 8 random hex digits.
  static std::string newInstance(const std::string& name);
  const std::string& instance() const { return instance_; }

  // Writes the run's first row and gives nullopt, unless another run of the
  // same name was heard of within `lease` (a name must be unique while it
  // runs): then it gives that run ("heard of 3 s ago, account alice").
  // Checked and written under a lock on the name, so that of two runs
  // starting at once one is refused. Fails (kDatabase) when a statement
  // failed.
  StatusOr<std::optional<std::string>> enter(PgConnection& db, std::chrono::milliseconds lease);

  // Each call fails (kDatabase) when its statement failed, with the
  // server's or libpq's message.

  // Writes the worker's row: `state`, the job and page at hand, a detail.
  Status report(PgConnection& db, const std::string& state, std::optional<long long> job, std::optional<int> page,
                const std::string& detail);
  // Marks the row as heard of now.
  Status heartbeat(PgConnection& db);
  // Notes that the worker asked its agent for the login state now.
  Status loginAsked(PgConnection& db);
  // Removes the row (the worker stops).
  Status remove(PgConnection& db);

 private:
  std::string name_;
  std::string account_;
  std::string instance_;
};

}  // namespace controller::farm

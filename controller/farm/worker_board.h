// WorkerBoard: each worker's row in farm.workers, which "farm status"
// reads: what it does now (its state, job and page), when it was last heard
// of, when it last asked its agent for the login state. Best effort: a row
// that cannot be written is written with the next report.
#pragma once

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
}  // namespace worker_state

class WorkerBoard {
 public:
  WorkerBoard(std::string name, std::string account) : name_(std::move(name)), account_(std::move(account)) {}

  // Each call is false when its statement failed, with the server's or
  // libpq's message in `error` (may be null).

  // Writes the worker's row: `state`, the job and page at hand, a detail.
  bool report(PgConnection& db, const std::string& state, std::optional<long long> job, std::optional<int> page,
              const std::string& detail, std::string* error);
  // Marks the row as heard of now.
  bool heartbeat(PgConnection& db, std::string* error);
  // Notes that the worker asked its agent for the login state now.
  bool loginAsked(PgConnection& db, std::string* error);
  // Removes the row (the worker stops).
  bool remove(PgConnection& db, std::string* error);

 private:
  std::string name_;
  std::string account_;
};

}  // namespace controller::farm

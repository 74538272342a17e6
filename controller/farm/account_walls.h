// The walls an account meets in the farm (farm.walls): a verification page
// slows the account's pace for a while, for each of its workers, and status
// reads the rates of the last day.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "controller/farm/job_queue.h"
#include "controller/farm/pg_connection.h"

namespace controller::farm {

namespace wall_kind {
inline constexpr const char* kVerificationPage = "verification page";
inline constexpr const char* kLoggedOut = "logged out";
}  // namespace wall_kind

// Records a wall `account` met on page `page` of `job`; a verification
// page slows the account's pace for `slowdown` from now (zero: not at all).
Status recordWall(PgConnection& db, const std::string& account, const char* kind, long long job, int page,
                  std::chrono::milliseconds slowdown);

// How long the account's pace stays slowed after the latest verification
// page any of its workers met; nullopt when it is not slowed.
StatusOr<std::optional<std::chrono::milliseconds>> slowdownLeft(PgConnection& db, const std::string& account);

}  // namespace controller::farm

// The farm tests' PostgreSQL: one throwaway cluster for the whole test
// binary, started on first use, and a fresh database for each test.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "controller/farm/job_queue.h"
#include "controller/farm/pg_connection.h"
#include "tests/support/throwaway_postgres.h"

namespace farm_testing {

// The binary's cluster; a failed start fails the test that asked.
test_support::ThrowawayPostgres& server();

// A test with its own database, the farm's tables made in it, and an open
// connection `db_` to it.
class FarmDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Connection string of the test's database.
  const std::string& url() const { return url_; }
  // One value of a query (first row, first column), "" on failure or NULL.
  std::string value(const std::string& sql);

  controller::farm::PgConnection db_;

 private:
  std::string url_;
};

}  // namespace farm_testing

namespace controller::farm {

// A queue call compared with the outcome it should have; a failed one
// prints its message.
inline bool operator==(const StatusOr<QueueOutcome>& result, QueueOutcome outcome) {
  return result.ok() && *result == outcome;
}
inline void PrintTo(QueueOutcome outcome, std::ostream* out) {
  *out << (outcome == QueueOutcome::kOk ? "ok" : outcome == QueueOutcome::kNothing ? "nothing" : "lease lost");
}
inline void PrintTo(const StatusOr<QueueOutcome>& result, std::ostream* out) {
  if (result.ok()) return PrintTo(*result, out);
  *out << "failed: " << result.status().message();
}

}  // namespace controller::farm

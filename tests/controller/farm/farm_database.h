// The farm tests' PostgreSQL: one throwaway cluster for the whole test
// binary, started on first use, and a fresh database for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

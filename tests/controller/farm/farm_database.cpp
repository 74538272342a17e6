#include "farm_database.h"

#include <unistd.h>

#include <atomic>
#include <memory>

#include "controller/farm/farm_schema.h"

namespace farm_testing {

test_support::ThrowawayPostgres& server() {
  static std::unique_ptr<test_support::ThrowawayPostgres> cluster;
  static std::string failure;
  if (!cluster) {
    cluster = std::make_unique<test_support::ThrowawayPostgres>();
    if (!cluster->create(&failure)) failure = "the throwaway PostgreSQL did not start: " + failure;
  }
  // `failure` is static and the cluster is not created twice, so after a failed start later
  // callers fail here too.
  EXPECT_EQ(failure, "");
  return *cluster;
}

void FarmDatabaseTest::SetUp() {
  static std::atomic<int> counter{0};
  std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  std::string error;
  ASSERT_TRUE(server().running());
  ASSERT_TRUE(server().createDatabase(name, &error)) << error;
  url_ = server().connectionString(name);
  ASSERT_EQ(db_.open(url_).toString(), "ok");
  ASSERT_EQ(controller::farm::migrateSchema(db_).status().toString(), "ok");
}

std::string FarmDatabaseTest::value(const std::string& sql) {
  controller::farm::PgResult result = db_.exec(sql);
  EXPECT_TRUE(result.ok()) << sql << ": " << result.error();
  return result.text(0, 0);
}

}  // namespace farm_testing

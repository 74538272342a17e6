#include "controller/farm/farm_schema.h"

#include <algorithm>
#include <vector>

namespace controller::farm {
namespace {

// Any fixed number: the key of the advisory lock the migrations take.
constexpr const char* kMigrationLock = "7716052210";

// Step N brings the tables from version N-1 to N.
const std::vector<std::string>& steps() {
  static const std::vector<std::string> all = {
      // 1: jobs, their pages, the workers' reports.
      R"sql(
CREATE TABLE farm.jobs (
  id          bigserial PRIMARY KEY,
  url         text NOT NULL,
  pages       integer NOT NULL CHECK (pages >= 1),
  account     text,
  priority    integer NOT NULL DEFAULT 0,
  state       text NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'leased', 'done', 'dead')),
  claims      integer NOT NULL DEFAULT 0,
  failures    integer NOT NULL DEFAULT 0,
  lease_owner text,
  lease_until timestamptz,
  not_before  timestamptz NOT NULL DEFAULT now(),
  last_error  text,
  added_at    timestamptz NOT NULL DEFAULT now(),
  finished_at timestamptz
);
CREATE INDEX jobs_claimable ON farm.jobs (priority DESC, id) WHERE state IN ('pending', 'leased');
CREATE TABLE farm.pages (
  job_id     bigint NOT NULL REFERENCES farm.jobs (id) ON DELETE CASCADE,
  page       integer NOT NULL CHECK (page >= 1),
  html       text NOT NULL,
  bytes      bigint NOT NULL,
  url        text NOT NULL,
  next_url   text,
  elapsed_ms bigint NOT NULL,
  task_sent_at timestamptz,
  task_gap_ms  bigint,
  stored_at  timestamptz NOT NULL DEFAULT now(),
  worker     text NOT NULL,
  claim      integer NOT NULL,
  PRIMARY KEY (job_id, page)
);
CREATE INDEX pages_stored_at ON farm.pages (stored_at);
CREATE TABLE farm.workers (
  name           text PRIMARY KEY,
  account        text NOT NULL,
  state          text NOT NULL,
  job_id         bigint,
  page           integer,
  detail         text,
  started_at     timestamptz NOT NULL DEFAULT now(),
  seen_at        timestamptz NOT NULL DEFAULT now(),
  login_asked_at timestamptz
);
COMMENT ON COLUMN farm.jobs.claims IS 'leases taken so far; with lease_owner it fences every write';
COMMENT ON COLUMN farm.jobs.failures IS 'failed tries since the last page stored';
COMMENT ON COLUMN farm.pages.bytes IS 'length of the page as the agent sent it (GB18030)';
COMMENT ON COLUMN farm.pages.next_url IS 'where the next-page link of this page leads';
COMMENT ON COLUMN farm.pages.task_sent_at IS 'when the task for this page was written to the agent';
COMMENT ON COLUMN farm.pages.task_gap_ms IS 'since the previous page task of the same lease; null for its first';
)sql",
      // 2: the items found on each page.
      R"sql(
ALTER TABLE farm.pages ADD COLUMN items integer, ADD COLUMN total_pages bigint;
CREATE TABLE farm.items (
  job_id   bigint NOT NULL,
  page     integer NOT NULL,
  position integer NOT NULL CHECK (position >= 1),
  item_id  text,
  item     jsonb NOT NULL,
  PRIMARY KEY (job_id, page, position),
  FOREIGN KEY (job_id, page) REFERENCES farm.pages (job_id, page) ON DELETE CASCADE
);
CREATE INDEX items_by_id ON farm.items (item_id);
COMMENT ON COLUMN farm.pages.items IS 'items the rules found on the page; null for pages stored before items were';
COMMENT ON COLUMN farm.items.item IS 'the item as items.jsonl writes it, without duplicate_of_page';
)sql",
      // 3: pages that read as logged out while the account is logged in.
      R"sql(
ALTER TABLE farm.jobs ADD COLUMN false_logouts integer NOT NULL DEFAULT 0;
COMMENT ON COLUMN farm.jobs.false_logouts IS
  'agents in a row that read the page at hand as logged out while their login check found the account logged in';
)sql",
  };
  return all;
}

int versionIn(PgConnection& db, bool* missing, std::string* error) {
  PgResult result = db.exec("SELECT version FROM farm.schema_version");
  *missing = false;
  if (result.ok()) return result.rows() > 0 ? static_cast<int>(result.number(0, 0)) : 0;
  // 42P01: no such table, 3F000: no such schema.
  if (result.sqlState() == "42P01" || result.sqlState() == "3F000") {
    *missing = true;
    return 0;
  }
  if (error) *error = result.error();
  return -1;
}

}  // namespace

int latestSchemaVersion() { return static_cast<int>(steps().size()); }

bool migrateSchema(PgConnection& db, int* from, std::string* error, int target) {
  if (target <= 0 || target > latestSchemaVersion()) target = latestSchemaVersion();
  auto fail = [&](const PgResult& result) {
    if (error) *error = result.error();
    db.execScript("ROLLBACK");
    return false;
  };
  PgResult result = db.execScript("BEGIN");
  if (!result.ok()) return fail(result);
  result = db.exec("SELECT pg_advisory_xact_lock($1::bigint)", {kMigrationLock});
  if (!result.ok()) return fail(result);
  result = db.execScript(
      "CREATE SCHEMA IF NOT EXISTS farm;"
      "CREATE TABLE IF NOT EXISTS farm.schema_version ("
      "  only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),"
      "  version integer NOT NULL);"
      "INSERT INTO farm.schema_version (version) VALUES (0) ON CONFLICT DO NOTHING");
  if (!result.ok()) return fail(result);
  result = db.exec("SELECT version FROM farm.schema_version");
  if (!result.ok()) return fail(result);
  const int found = static_cast<int>(result.number(0, 0));
  if (from) *from = found;
  if (found > latestSchemaVersion()) {
    db.execScript("ROLLBACK");
    if (error) {
      *error = "the farm tables are at version " + std::to_string(found) + ", newer than this controller knows (" +
               std::to_string(latestSchemaVersion()) + "); use a newer controller";
    }
    return false;
  }
  for (int step = found + 1; step <= target; ++step) {
    result = db.execScript(steps()[static_cast<size_t>(step - 1)]);
    if (!result.ok()) return fail(result);
  }
  result = db.exec("UPDATE farm.schema_version SET version = $1", {std::max(found, target)});
  if (!result.ok()) return fail(result);
  result = db.execScript("COMMIT");
  if (!result.ok()) {
    if (error) *error = result.error();
    return false;
  }
  return true;
}

bool checkSchema(PgConnection& db, std::string* error) {
  bool missing = false;
  int version = versionIn(db, &missing, error);
  if (version < 0) return false;
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (missing || version == 0) return fail("the database holds no farm tables yet; run 'controller farm init --db URL' first");
  if (version < latestSchemaVersion()) {
    return fail("the farm tables are at version " + std::to_string(version) + "; run 'controller farm init --db URL' "
                "to bring them to version " + std::to_string(latestSchemaVersion()));
  }
  if (version > latestSchemaVersion()) {
    return fail("the farm tables are at version " + std::to_string(version) + ", newer than this controller knows (" +
                std::to_string(latestSchemaVersion()) + "); use a newer controller");
  }
  return true;
}

}  // namespace controller::farm

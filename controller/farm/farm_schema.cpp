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
      // 4: watches (searches on a schedule), their runs' history and changes,
      // the channels and the outbox of notifications.
      R"sql(
CREATE TABLE farm.channels (
  name        text PRIMARY KEY,
  kind        text NOT NULL CHECK (kind IN ('webhook', 'text', 'chat', 'email')),
  target      text NOT NULL,
  secret_file text,
  secret_env  text,
  mail_from   text,
  mail_to     text,
  max_items   integer NOT NULL DEFAULT 20 CHECK (max_items >= 1),
  added_at    timestamptz NOT NULL DEFAULT now(),
  CHECK (secret_file IS NULL OR secret_env IS NULL)
);
CREATE TABLE farm.watches (
  id          bigserial PRIMARY KEY,
  name        text,
  url         text NOT NULL,
  pages       integer NOT NULL CHECK (pages >= 1),
  account     text,
  priority    integer NOT NULL DEFAULT 0,
  every_s     bigint NOT NULL CHECK (every_s >= 1),
  jitter_s    bigint NOT NULL DEFAULT 0 CHECK (jitter_s >= 0),
  hours_from  time,
  hours_to    time,
  tz          text NOT NULL,
  alerts      text NOT NULL DEFAULT '',
  min_change  text NOT NULL DEFAULT '',
  gone_after  integer NOT NULL DEFAULT 2 CHECK (gone_after >= 1),
  quiet_first boolean NOT NULL DEFAULT true,
  notify      text[] NOT NULL DEFAULT '{}',
  paused      boolean NOT NULL DEFAULT false,
  removed_at  timestamptz,
  nominal_at  timestamptz NOT NULL,
  next_run_at timestamptz NOT NULL,
  added_at    timestamptz NOT NULL DEFAULT now(),
  CHECK ((hours_from IS NULL) = (hours_to IS NULL))
);
CREATE INDEX watches_due ON farm.watches (next_run_at) WHERE NOT paused AND removed_at IS NULL;
ALTER TABLE farm.jobs ADD COLUMN watch_id bigint REFERENCES farm.watches (id) ON DELETE SET NULL;
CREATE INDEX jobs_by_watch ON farm.jobs (watch_id) WHERE watch_id IS NOT NULL;
CREATE TABLE farm.watch_runs (
  job_id      bigint PRIMARY KEY REFERENCES farm.jobs (id) ON DELETE CASCADE,
  watch_id    bigint NOT NULL REFERENCES farm.watches (id) ON DELETE CASCADE,
  complete    boolean NOT NULL,
  reason      text,
  items       integer NOT NULL,
  identified  integer NOT NULL,
  changes     integer NOT NULL,
  judged_at   timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX watch_runs_by_watch ON farm.watch_runs (watch_id, job_id);
CREATE TABLE farm.observations (
  watch_id  bigint NOT NULL REFERENCES farm.watches (id) ON DELETE CASCADE,
  job_id    bigint NOT NULL REFERENCES farm.jobs (id) ON DELETE CASCADE,
  item_id   text NOT NULL,
  price     numeric,
  sales     numeric,
  page      integer NOT NULL,
  position  integer NOT NULL,
  title     text NOT NULL,
  shop      text NOT NULL,
  location  text NOT NULL,
  url       text NOT NULL,
  PRIMARY KEY (job_id, item_id)
);
CREATE INDEX observations_by_item ON farm.observations (watch_id, item_id, job_id);
CREATE TABLE farm.watch_items (
  watch_id      bigint NOT NULL REFERENCES farm.watches (id) ON DELETE CASCADE,
  item_id       text NOT NULL,
  first_seen_job bigint NOT NULL,
  last_seen_job  bigint NOT NULL,
  first_seen_at timestamptz NOT NULL,
  last_seen_at  timestamptz NOT NULL,
  first_price   numeric,
  last_price    numeric,
  low_price     numeric,
  high_price    numeric,
  runs_seen     integer NOT NULL,
  missed_runs   integer NOT NULL DEFAULT 0,
  gone          boolean NOT NULL DEFAULT false,
  sides         jsonb NOT NULL DEFAULT '{}',
  title         text NOT NULL,
  url           text NOT NULL,
  PRIMARY KEY (watch_id, item_id)
);
CREATE TABLE farm.changes (
  id        bigserial PRIMARY KEY,
  watch_id  bigint NOT NULL REFERENCES farm.watches (id) ON DELETE CASCADE,
  job_id    bigint NOT NULL REFERENCES farm.jobs (id) ON DELETE CASCADE,
  kind      text NOT NULL,
  item_id   text,
  old_price numeric,
  new_price numeric,
  line      numeric,
  title     text,
  url       text,
  detail    text,
  alerted   boolean NOT NULL,
  at        timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX changes_by_run ON farm.changes (job_id, id);
CREATE TABLE farm.notifications (
  id          bigserial PRIMARY KEY,
  watch_id    bigint NOT NULL REFERENCES farm.watches (id) ON DELETE CASCADE,
  job_id      bigint NOT NULL REFERENCES farm.jobs (id) ON DELETE CASCADE,
  channel     text NOT NULL REFERENCES farm.channels (name) ON DELETE CASCADE,
  state       text NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'sent', 'dead')),
  attempts    integer NOT NULL DEFAULT 0,
  lease_owner text,
  lease_until timestamptz,
  not_before  timestamptz NOT NULL DEFAULT now(),
  last_error  text,
  added_at    timestamptz NOT NULL DEFAULT now(),
  sent_at     timestamptz,
  UNIQUE (job_id, channel)
);
CREATE INDEX notifications_due ON farm.notifications (not_before) WHERE state = 'pending';
COMMENT ON COLUMN farm.watches.nominal_at IS 'the schedule''s own time of the next run; next_run_at adds the jitter';
COMMENT ON COLUMN farm.watch_items.sides IS 'per line rule ("below:199"), whether the last complete run was past the line';
COMMENT ON COLUMN farm.channels.secret_file IS 'where the secret is read at sending time; the secret itself is never stored';
-- The schedule's next time after `after`: the first step of `every` from
-- `nominal` past `after` (so missed steps make one run, not a burst), moved
-- to the start of the daily window [hours_from, hours_to) in `tz` when it
-- falls outside (a window may cross midnight).
CREATE FUNCTION farm.next_watch_time(nominal timestamptz, after timestamptz, every_s bigint,
                                     hours_from time, hours_to time, tz text) RETURNS timestamptz
LANGUAGE plpgsql STABLE AS $$
DECLARE
  due timestamptz := nominal;
  local timestamp;
  t time;
BEGIN
  IF due <= after THEN
    due := nominal + (floor(extract(epoch FROM after - nominal) / every_s) + 1) * every_s * interval '1 second';
  END IF;
  IF hours_from IS NULL THEN
    RETURN due;
  END IF;
  local := due AT TIME ZONE tz;
  t := local::time;
  IF hours_from < hours_to THEN
    IF t >= hours_from AND t < hours_to THEN RETURN due; END IF;
    IF t < hours_from THEN RETURN (local::date + hours_from) AT TIME ZONE tz; END IF;
    RETURN (local::date + 1 + hours_from) AT TIME ZONE tz;
  END IF;
  IF t >= hours_from OR t < hours_to THEN RETURN due; END IF;
  RETURN (local::date + hours_from) AT TIME ZONE tz;
END $$;
)sql",
      // 5: a worker's row belongs to one run of it, its instance.
      R"sql(
ALTER TABLE farm.workers ADD COLUMN instance text;
UPDATE farm.workers SET instance = name;
ALTER TABLE farm.workers ALTER COLUMN instance SET NOT NULL, DROP CONSTRAINT workers_pkey, ADD PRIMARY KEY (instance);
CREATE INDEX workers_by_name ON farm.workers (name, seen_at);
COMMENT ON COLUMN farm.workers.instance IS 'one run of the worker: its name and a random id taken at start';
)sql",
      // 6: retention, and what status reads from a year of pages.
      R"sql(
ALTER TABLE farm.jobs ADD COLUMN pruned_at timestamptz, ADD COLUMN items_kept boolean;
CREATE INDEX jobs_finished ON farm.jobs (finished_at) WHERE state IN ('done', 'dead');
CREATE INDEX jobs_dead ON farm.jobs (id) WHERE state = 'dead';
CREATE INDEX jobs_by_state ON farm.jobs (state);
CREATE INDEX pages_without_items ON farm.pages (stored_at) WHERE items = 0;
COMMENT ON COLUMN farm.jobs.pruned_at IS 'when prune removed the pages of this finished job';
COMMENT ON COLUMN farm.jobs.items_kept IS 'prune --keep-items: the pages'' rows and items stay, their HTML went';
)sql",
      // 7: the dashboard: what its operators did, and a notification on every
      // change it shows (once per statement, so a busy farm sends few).
      R"sql(
CREATE TABLE farm.dashboard_actions (
  id         bigserial PRIMARY KEY,
  at         timestamptz NOT NULL DEFAULT now(),
  action     text NOT NULL,
  target     bigint NOT NULL,
  from_addr  text NOT NULL,
  session    text NOT NULL,
  outcome    text NOT NULL
);
CREATE FUNCTION farm.announce_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('farm_changes', TG_TABLE_NAME);
  RETURN NULL;
END $$;
CREATE TRIGGER jobs_changed AFTER INSERT OR UPDATE OR DELETE ON farm.jobs
  FOR EACH STATEMENT EXECUTE FUNCTION farm.announce_change();
CREATE TRIGGER pages_changed AFTER INSERT OR DELETE ON farm.pages
  FOR EACH STATEMENT EXECUTE FUNCTION farm.announce_change();
CREATE TRIGGER workers_changed AFTER INSERT OR UPDATE OR DELETE ON farm.workers
  FOR EACH STATEMENT EXECUTE FUNCTION farm.announce_change();
CREATE TRIGGER watches_changed AFTER INSERT OR UPDATE OR DELETE ON farm.watches
  FOR EACH STATEMENT EXECUTE FUNCTION farm.announce_change();
CREATE TRIGGER watch_runs_changed AFTER INSERT OR UPDATE OR DELETE ON farm.watch_runs
  FOR EACH STATEMENT EXECUTE FUNCTION farm.announce_change();
COMMENT ON TABLE farm.dashboard_actions IS 'every action asked of the dashboard: when, from which address, and how it went';
)sql",
      // 8: the walls each account meets, per page it reads.
      R"sql(
ALTER TABLE farm.pages ADD COLUMN account text;
COMMENT ON COLUMN farm.pages.account IS 'the account whose agent read the page';
CREATE TABLE farm.walls (
  id           bigserial PRIMARY KEY,
  account      text NOT NULL,
  kind         text NOT NULL CHECK (kind IN ('verification page', 'logged out')),
  job_id       bigint REFERENCES farm.jobs (id) ON DELETE SET NULL,
  page         integer,
  met_at       timestamptz NOT NULL DEFAULT now(),
  slowed_until timestamptz
);
CREATE INDEX walls_by_account ON farm.walls (account, met_at);
CREATE INDEX pages_by_account ON farm.pages (account, stored_at);
COMMENT ON TABLE farm.walls IS 'a verification page or a logged-out answer an account met, and until when its pace is slowed for it';
)sql",
      // 9: what a waiting account's agent shows, for the dashboard; and a
      // number for each worker that an operator's action names.
      R"sql(
ALTER TABLE farm.workers ADD COLUMN id bigserial UNIQUE;
CREATE TABLE farm.snapshots (
  instance text PRIMARY KEY,
  account  text NOT NULL,
  png      bytea NOT NULL,
  taken_at timestamptz NOT NULL DEFAULT now()
);
CREATE TRIGGER snapshots_changed AFTER INSERT OR UPDATE OR DELETE ON farm.snapshots
  FOR EACH STATEMENT EXECUTE FUNCTION farm.announce_change();
COMMENT ON TABLE farm.snapshots IS 'the agent''s latest main.png while its worker waits for a person (a login or a verification page)';
)sql",
  };
  return all;
}

// The version of the tables; 0 when there are none.
StatusOr<int> versionIn(PgConnection& db) {
  PgResult result = db.exec("SELECT version FROM farm.schema_version");
  if (result.ok()) return result.rows() > 0 ? static_cast<int>(result.number(0, 0)) : 0;
  // 42P01: no such table, 3F000: no such schema.
  if (result.sqlState() == "42P01" || result.sqlState() == "3F000") return 0;
  return result.status();
}

}  // namespace

int latestSchemaVersion() { return static_cast<int>(steps().size()); }

StatusOr<int> migrateSchema(PgConnection& db, int target) {
  if (target <= 0 || target > latestSchemaVersion()) target = latestSchemaVersion();
  auto fail = [](const PgResult& result) { return result.status(); };
  PgTransaction transaction(db);
  if (!transaction.begun().ok()) return fail(transaction.begun());
  PgResult result = db.exec("SELECT pg_advisory_xact_lock($1::bigint)", {kMigrationLock});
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
  if (found > latestSchemaVersion()) {
    return Status::database("the farm tables are at version " + std::to_string(found) +
                            ", newer than this controller knows (" + std::to_string(latestSchemaVersion()) +
                            "); use a newer controller");
  }
  for (int step = found + 1; step <= target; ++step) {
    result = db.execScript(steps()[static_cast<size_t>(step - 1)]);
    if (!result.ok()) return fail(result);
  }
  result = db.exec("UPDATE farm.schema_version SET version = $1", {std::max(found, target)});
  if (!result.ok()) return fail(result);
  result = transaction.commit();
  if (!result.ok()) return fail(result);
  return found;
}

Status checkSchema(PgConnection& db) {
  const StatusOr<int> found = versionIn(db);
  if (!found.ok()) return found.status();
  const int version = *found;
  auto fail = [](std::string why) { return Status::database(std::move(why)); };
  if (version == 0) return fail("the database holds no farm tables yet; run 'controller farm init --db URL' first");
  if (version < latestSchemaVersion()) {
    return fail("the farm tables are at version " + std::to_string(version) + "; run 'controller farm init --db URL' "
                "to bring them to version " + std::to_string(latestSchemaVersion()));
  }
  if (version > latestSchemaVersion()) {
    return fail("the farm tables are at version " + std::to_string(version) + ", newer than this controller knows (" +
                std::to_string(latestSchemaVersion()) + "); use a newer controller");
  }
  return {};
}

}  // namespace controller::farm

#include "controller/farm/watch/run_evaluation.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <unordered_set>

#include "controller/farm/notify/outbox.h"
#include "controller/farm/watch/run_changes.h"

namespace controller::farm {
namespace {

using nlohmann::json;

std::optional<double> numberOf(const json& item, const char* name) {
  auto found = item.find(name);
  if (found == item.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::string textOf(const json& item, const char* name) {
  auto found = item.find(name);
  return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
}

json jsonNumber(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }

std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }


struct WatchOfRun {
  long long watch = 0;
  std::string state;
  int pages = 0;
  std::string lastError;
  WatchRules rules;
};

Status writeRun(PgConnection& db, long long watch, long long job, const RunVerdict& verdict, long long items,
              long long identified, size_t changes) {
  PgResult result = db.exec(
      "INSERT INTO farm.watch_runs (job_id, watch_id, complete, reason, items, identified, changes) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7)",
      {job, watch, verdict.complete, verdict.complete ? PgValue(std::nullopt) : PgValue(verdict.reason), items,
       identified, static_cast<long long>(changes)});
  return result.status();
}

// The run's changes, and when one is to be alerted, a notification for each
// channel of the watch.
Status writeChanges(PgConnection& db, long long watch, long long job, const std::vector<Change>& changes) {
  if (changes.empty()) return {};
  json rows = json::array();
  bool alerted = false;
  for (const Change& change : changes) {
    rows.push_back({{"kind", changeKindName(change.kind)},
                    {"item_id", change.itemId.empty() ? json(nullptr) : json(change.itemId)},
                    {"old_price", jsonNumber(change.oldPrice)},
                    {"new_price", jsonNumber(change.newPrice)},
                    {"line", jsonNumber(change.line)},
                    {"title", change.title},
                    {"url", change.url},
                    {"detail", change.detail.empty() ? json(nullptr) : json(change.detail)},
                    {"alerted", change.alerted}});
    alerted = alerted || change.alerted;
  }
  PgResult result = db.exec(
      "INSERT INTO farm.changes (watch_id, job_id, kind, item_id, old_price, new_price, line, title, url, detail, "
      "  alerted) "
      "SELECT $1, $2, c.kind, c.item_id, c.old_price, c.new_price, c.line, c.title, c.url, c.detail, c.alerted "
      "FROM jsonb_array_elements($3::jsonb) WITH ORDINALITY AS e(value, n), "
      "  LATERAL jsonb_to_record(e.value) AS c(kind text, item_id text, old_price numeric, new_price numeric, "
      "    line numeric, title text, url text, detail text, alerted boolean) "
      "ORDER BY e.n",
      {watch, job, dumped(rows)});
  if (!result.ok()) return result.status();
  if (!alerted) return {};
  result = db.exec(
      "WITH added AS ("
      "  INSERT INTO farm.notifications (watch_id, job_id, channel)"
      "  SELECT $1, $2, c.name FROM farm.channels c, farm.watches w WHERE w.id = $1 AND c.name = ANY (w.notify)"
      "  ON CONFLICT (job_id, channel) DO NOTHING RETURNING id"
      ") SELECT CASE WHEN count(*) > 0 THEN pg_notify($3, min(id)::text) END FROM added",
      {watch, job, kOutboxChannel});
  return result.status();
}

Status readWatch(PgConnection& db, long long job, std::optional<WatchOfRun>& found) {
  PgResult result = db.exec(
      "SELECT j.watch_id, j.state, j.pages, coalesce(j.last_error, ''), w.alerts, w.min_change, w.gone_after, "
      "  w.quiet_first, EXISTS (SELECT 1 FROM farm.watch_runs r WHERE r.job_id = j.id) "
      "FROM farm.jobs j JOIN farm.watches w ON w.id = j.watch_id WHERE j.id = $1 FOR UPDATE OF w",
      {job});
  if (!result.ok()) return result.status();
  found.reset();
  if (result.rows() == 0 || result.text(0, 8) == "t") return {};
  WatchOfRun watch;
  watch.watch = result.number(0, 0);
  watch.state = result.text(0, 1);
  watch.pages = static_cast<int>(result.number(0, 2));
  watch.lastError = result.text(0, 3);
  // Rules were checked when the watch was added; a row edited by hand into
  // something unreadable alerts the default kinds.
  StatusOr<std::vector<AlertRule>> alerts = parseAlertRules(result.text(0, 4));
  watch.rules.alerts = alerts.ok() ? *std::move(alerts) : *parseAlertRules("");
  if (!result.text(0, 5).empty()) watch.rules.minChange = parseMinChange(result.text(0, 5)).value_or(MinChange{});
  watch.rules.goneAfter = static_cast<int>(result.number(0, 6));
  watch.rules.quietFirst = result.text(0, 7) == "t";
  if (watch.state == "done" || watch.state == "dead") found = std::move(watch);
  return {};
}

Status readFacts(PgConnection& db, long long job, const WatchOfRun& watch, RunFacts& facts, bool* firstRun) {
  PgResult pages = db.exec(
      "SELECT count(*), coalesce(sum(items), 0), coalesce(string_agg(page::text, ',' ORDER BY page) "
      "  FILTER (WHERE items = 0), '') FROM farm.pages WHERE job_id = $1",
      {job});
  if (!pages.ok()) return pages.status();
  PgResult previous = db.exec(
      "SELECT items FROM farm.watch_runs WHERE watch_id = $1 AND complete ORDER BY job_id DESC LIMIT 1",
      {watch.watch});
  if (!previous.ok()) return previous.status();
  facts.jobDead = watch.state == "dead";
  facts.jobError = watch.lastError;
  facts.pagesAsked = watch.pages;
  facts.pagesStored = static_cast<int>(pages.number(0, 0));
  // The farm ends a job as done only when its listing is read: with fewer
  // pages than asked, the listing ended earlier.
  facts.listingEnded = watch.state == "done" && facts.pagesStored < facts.pagesAsked;
  facts.items = pages.number(0, 1);
  const std::string empty = pages.text(0, 2);
  for (size_t start = 0; start < empty.size();) {
    size_t end = empty.find(',', start);
    if (end == std::string::npos) end = empty.size();
    facts.pagesWithoutItems.push_back(std::atoi(empty.substr(start, end - start).c_str()));
    start = end + 1;
  }
  *firstRun = previous.rows() == 0;
  if (!*firstRun) facts.previousItems = previous.number(0, 0);
  return {};
}

Status readRun(PgConnection& db, long long job, std::vector<Observation>& run) {
  PgResult items = db.exec(
      "SELECT item_id, page, position, item::text FROM farm.items WHERE job_id = $1 AND item_id IS NOT NULL "
      "ORDER BY page, position",
      {job});
  if (!items.ok()) return items.status();
  std::unordered_set<std::string> seen;
  for (int row = 0; row < items.rows(); ++row) {
    Observation item;
    item.itemId = items.text(row, 0);
    if (!seen.insert(item.itemId).second) continue;  // the same id further on: its first sighting counts
    item.page = static_cast<int>(items.number(row, 1));
    item.position = static_cast<int>(items.number(row, 2));
    const json value = json::parse(items.text(row, 3), nullptr, false);
    if (value.is_object()) {
      item.price = numberOf(value, "price_value");
      item.sales = numberOf(value, "sales_value");
      item.title = textOf(value, "title");
      item.shop = textOf(value, "shop");
      item.location = textOf(value, "location");
      item.url = textOf(value, "url");
    }
    run.push_back(std::move(item));
  }
  return {};
}

Status readStates(PgConnection& db, long long watch, std::vector<ItemState>& states) {
  PgResult result = db.exec(
      "SELECT item_id, first_seen_job, last_seen_job, first_price, last_price, low_price, high_price, runs_seen, "
      "  missed_runs, gone, sides::text, title, url FROM farm.watch_items WHERE watch_id = $1",
      {watch});
  if (!result.ok()) return result.status();
  states.reserve(static_cast<size_t>(result.rows()));
  for (int row = 0; row < result.rows(); ++row) {
    ItemState state;
    state.itemId = result.text(row, 0);
    state.firstSeenRun = result.number(row, 1);
    state.lastSeenRun = result.number(row, 2);
    state.firstPrice = result.real(row, 3);
    state.lastPrice = result.real(row, 4);
    state.lowPrice = result.real(row, 5);
    state.highPrice = result.real(row, 6);
    state.runsSeen = static_cast<int>(result.number(row, 7));
    state.missedRuns = static_cast<int>(result.number(row, 8));
    state.gone = result.text(row, 9) == "t";
    const json sides = json::parse(result.text(row, 10), nullptr, false);
    if (sides.is_object()) {
      for (const auto& [key, past] : sides.items())
        if (past.is_boolean()) state.sides[key] = past.get<bool>();
    }
    state.title = result.text(row, 11);
    state.url = result.text(row, 12);
    states.push_back(std::move(state));
  }
  return {};
}

Status writeHistory(PgConnection& db, long long watch, long long job, const std::vector<Observation>& run,
                  const std::vector<ItemState>& states) {
  json observed = json::array();
  for (const Observation& item : run) {
    observed.push_back({{"item_id", item.itemId}, {"price", jsonNumber(item.price)}, {"sales", jsonNumber(item.sales)},
                        {"page", item.page}, {"position", item.position}, {"title", item.title}, {"shop", item.shop},
                        {"location", item.location}, {"url", item.url}});
  }
  PgResult result = db.exec(
      "INSERT INTO farm.observations (watch_id, job_id, item_id, price, sales, page, position, title, shop, "
      "  location, url) "
      "SELECT $1, $2, o.item_id, o.price, o.sales, o.page, o.position, o.title, o.shop, o.location, o.url "
      "FROM jsonb_to_recordset($3::jsonb) AS o(item_id text, price numeric, sales numeric, page integer, "
      "  position integer, title text, shop text, location text, url text)",
      {watch, job, dumped(observed)});
  if (!result.ok()) return result.status();
  json rows = json::array();
  for (const ItemState& state : states) {
    json sides = json::object();
    for (const auto& [key, past] : state.sides) sides[key] = past;
    rows.push_back({{"item_id", state.itemId}, {"first_seen_job", state.firstSeenRun},
                    {"last_seen_job", state.lastSeenRun}, {"first_price", jsonNumber(state.firstPrice)},
                    {"last_price", jsonNumber(state.lastPrice)}, {"low_price", jsonNumber(state.lowPrice)},
                    {"high_price", jsonNumber(state.highPrice)}, {"runs_seen", state.runsSeen},
                    {"missed_runs", state.missedRuns}, {"gone", state.gone}, {"sides", sides},
                    {"title", state.title}, {"url", state.url}, {"seen_now", state.seenNow}});
  }
  result = db.exec(
      "INSERT INTO farm.watch_items AS i (watch_id, item_id, first_seen_job, last_seen_job, first_seen_at, "
      "  last_seen_at, first_price, last_price, low_price, high_price, runs_seen, missed_runs, gone, sides, title, url) "
      "SELECT $1, s.item_id, s.first_seen_job, s.last_seen_job, now(), now(), s.first_price, s.last_price, "
      "  s.low_price, s.high_price, s.runs_seen, s.missed_runs, s.gone, s.sides, s.title, s.url "
      "FROM jsonb_to_recordset($2::jsonb) AS s(item_id text, first_seen_job bigint, last_seen_job bigint, "
      "  first_price numeric, last_price numeric, low_price numeric, high_price numeric, runs_seen integer, "
      "  missed_runs integer, gone boolean, sides jsonb, title text, url text, seen_now boolean) "
      "ON CONFLICT (watch_id, item_id) DO UPDATE SET last_seen_job = excluded.last_seen_job,"
      "  last_seen_at = CASE WHEN excluded.last_seen_job = $3 THEN now() ELSE i.last_seen_at END,"
      "  first_price = excluded.first_price, last_price = excluded.last_price, low_price = excluded.low_price,"
      "  high_price = excluded.high_price, runs_seen = excluded.runs_seen, missed_runs = excluded.missed_runs,"
      "  gone = excluded.gone, sides = excluded.sides, title = excluded.title, url = excluded.url",
      {watch, dumped(rows), job});
  return result.status();
}

}  // namespace

Status judgeWatchRun(PgConnection& db, long long job) {
  std::optional<WatchOfRun> watch;
  if (Status read = readWatch(db, job, watch); !read.ok()) return read;
  if (!watch) return {};
  RunFacts facts;
  bool firstRun = true;
  if (Status read = readFacts(db, job, *watch, facts, &firstRun); !read.ok()) return read;
  const RunVerdict verdict = judgeRun(facts);
  if (!verdict.complete) {
    if (Status written = writeRun(db, watch->watch, job, verdict, facts.items, 0, 1); !written.ok()) return written;
    return writeChanges(db, watch->watch, job, {verdictChange(verdict)});
  }
  std::vector<Observation> run;
  std::vector<ItemState> states;
  if (Status read = readRun(db, job, run); !read.ok()) return read;
  if (Status read = readStates(db, watch->watch, states); !read.ok()) return read;
  const RunComparison comparison = compareRun(watch->rules, firstRun, states, run, job);
  if (Status written = writeHistory(db, watch->watch, job, run, comparison.states); !written.ok()) return written;
  if (Status written = writeRun(db, watch->watch, job, verdict, facts.items, static_cast<long long>(run.size()),
                                comparison.changes.size());
      !written.ok()) {
    return written;
  }
  return writeChanges(db, watch->watch, job, comparison.changes);
}

StatusOr<int> judgeEndedRuns(PgConnection& db, int limit) {
  int judged = 0;
  PgResult ended = db.exec(
      "SELECT j.id FROM farm.jobs j WHERE j.watch_id IS NOT NULL AND j.state IN ('done', 'dead') "
      "  AND j.finished_at > now() - interval '7 days' AND NOT EXISTS (SELECT 1 FROM farm.watch_runs r WHERE r.job_id = j.id) ORDER BY j.id LIMIT $1",
      {limit});
  if (!ended.ok()) return ended.status();
  for (int row = 0; row < ended.rows(); ++row) {
    PgTransaction transaction(db);
    if (!transaction.begun().ok()) return transaction.begun().status();
    if (Status judgedRun = judgeWatchRun(db, ended.number(row, 0)); !judgedRun.ok()) return judgedRun;  // rolled back
    PgResult commit = transaction.commit();
    if (!commit.ok()) return commit.status();
    ++judged;
  }
  return judged;
}

}  // namespace controller::farm

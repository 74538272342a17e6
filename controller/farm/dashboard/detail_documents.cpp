#include "controller/farm/dashboard/detail_documents.h"

#include <utility>

namespace controller::farm {
namespace {

using nlohmann::json;

constexpr int kItemsShown = 5000;

json numberOrNull(const PgResult& r, int row, int column) {
  const std::optional<double> value = r.real(row, column);
  return value ? json(*value) : json(nullptr);
}

// The statistics of `prices` (a query of rows (price, shop, sales), $1 its
// one parameter) as one document.
StatusOr<json> priceStatistics(PgConnection& db, const std::string& prices, const PgValue& parameter) {
  PgResult all = db.exec(
      "SELECT count(price), min(price), percentile_cont(0.25) WITHIN GROUP (ORDER BY price), "
      "  percentile_cont(0.5) WITHIN GROUP (ORDER BY price), percentile_cont(0.75) WITHIN GROUP (ORDER BY price), "
      "  avg(price), max(price) FROM (" + prices + ") s",
      {parameter});
  PgResult shops = db.exec(
      "SELECT shop, count(*), percentile_cont(0.5) WITHIN GROUP (ORDER BY price), sum(sales) FROM (" + prices +
          ") s GROUP BY shop ORDER BY count(*) DESC, shop LIMIT 50",
      {parameter});
  if (!all.ok()) return all.status();
  if (!shops.ok()) return shops.status();
  json out = {{"count", all.number(0, 0)}, {"min", numberOrNull(all, 0, 1)}, {"q1", numberOrNull(all, 0, 2)},
         {"median", numberOrNull(all, 0, 3)}, {"q3", numberOrNull(all, 0, 4)}, {"mean", numberOrNull(all, 0, 5)},
         {"max", numberOrNull(all, 0, 6)}, {"shops", json::array()}};
  for (int row = 0; row < shops.rows(); ++row) {
    out["shops"].push_back({{"shop", shops.text(row, 0)},
                            {"items", shops.number(row, 1)},
                            {"median_price", numberOrNull(shops, row, 2)},
                            {"sales", numberOrNull(shops, row, 3)}});
  }
  return out;
}

// A number the rules found, or null when the text is not one.
const char* kPrice = "CASE WHEN jsonb_typeof(item->'price_value') = 'number' THEN (item->>'price_value')::numeric END";
const char* kSales = "CASE WHEN jsonb_typeof(item->'sales_value') = 'number' THEN (item->>'sales_value')::numeric END";

}  // namespace

StatusOr<std::optional<json>> readJobDocument(PgConnection& db, long long job) {
  // One snapshot for every part of the document; rolled back unless committed.
  PgTransaction transaction(db, "ISOLATION LEVEL REPEATABLE READ READ ONLY");
  if (!transaction.begun().ok()) return transaction.begun().status();
  PgResult row = db.exec(
      "SELECT id, url, pages, coalesce(account, ''), state, coalesce(last_error, ''), extract(epoch FROM added_at)::bigint, "
      "  extract(epoch FROM finished_at)::bigint, watch_id FROM farm.jobs WHERE id = $1",
      {job});
  if (!row.ok()) return row.status();
  if (row.rows() == 0) return std::optional<json>();
  PgResult pages = db.exec(
      "SELECT page, extract(epoch FROM stored_at)::bigint, bytes, items, total_pages, url, elapsed_ms "
      "FROM farm.pages WHERE job_id = $1 ORDER BY page",
      {job});
  if (!pages.ok()) return pages.status();
  PgResult items = db.exec(
      std::string("SELECT page, position, coalesce(item_id, ''), coalesce(item->>'title', ''), ") + kPrice +
          ", coalesce(item->>'shop', ''), " + kSales + ", coalesce(item->>'url', ''), "
          // The page where the job first saw the same id, as items.jsonl has it.
          "  CASE WHEN item_id IS NOT NULL AND min(page) OVER (PARTITION BY item_id) < page "
          "    THEN min(page) OVER (PARTITION BY item_id) END "
          "FROM farm.items i WHERE job_id = $1 ORDER BY page, position LIMIT $2",
      {job, kItemsShown});
  if (!items.ok()) return items.status();
  const StatusOr<json> stats = priceStatistics(
      db,
      std::string("SELECT ") + kPrice + " AS price, coalesce(item->>'shop', '') AS shop, " + kSales +
          " AS sales FROM farm.items WHERE job_id = $1",
      job);
  if (!stats.ok()) return stats.status();
  transaction.commit();
  json pageList = json::array(), itemList = json::array();
  for (int r = 0; r < pages.rows(); ++r) {
    pageList.push_back({{"page", pages.number(r, 0)},
                        {"stored_at", pages.number(r, 1)},
                        {"bytes", pages.number(r, 2)},
                        {"items", pages.isNull(r, 3) ? json(nullptr) : json(pages.number(r, 3))},
                        {"total_pages", pages.isNull(r, 4) ? json(nullptr) : json(pages.number(r, 4))},
                        {"url", pages.text(r, 5)},
                        {"elapsed_ms", pages.number(r, 6)},
                        {"anomaly", !pages.isNull(r, 3) && pages.number(r, 3) == 0 ? json("no items") : json(nullptr)}});
  }
  for (int r = 0; r < items.rows(); ++r) {
    itemList.push_back({{"page", items.number(r, 0)},
                        {"position", items.number(r, 1)},
                        {"id", items.text(r, 2)},
                        {"title", items.text(r, 3)},
                        {"price", numberOrNull(items, r, 4)},
                        {"shop", items.text(r, 5)},
                        {"sales", numberOrNull(items, r, 6)},
                        {"url", items.text(r, 7)},
                        {"duplicate_of_page", items.isNull(r, 8) ? json(nullptr) : json(items.number(r, 8))}});
  }
  json document = {{"job",
               {{"id", row.number(0, 0)},
                {"url", row.text(0, 1)},
                {"pages", row.number(0, 2)},
                {"account", row.text(0, 3)},
                {"state", row.text(0, 4)},
                {"last_error", row.text(0, 5)},
                {"added_at", row.number(0, 6)},
                {"finished_at", row.isNull(0, 7) ? json(nullptr) : json(row.number(0, 7))},
                {"watch", row.isNull(0, 8) ? json(nullptr) : json(row.number(0, 8))}}},
              {"pages", pageList},
              {"items", itemList},
              {"items_shown_at_most", kItemsShown},
              {"prices", *stats}};
  return std::optional<json>(std::move(document));
}

StatusOr<std::optional<json>> readWatchDocument(PgConnection& db, long long watch) {
  // One snapshot for every part of the document; rolled back unless committed.
  PgTransaction transaction(db, "ISOLATION LEVEL REPEATABLE READ READ ONLY");
  if (!transaction.begun().ok()) return transaction.begun().status();
  PgResult row = db.exec(
      "SELECT id, coalesce(name, ''), url, pages, every_s, paused, extract(epoch FROM next_run_at)::bigint "
      "FROM farm.watches WHERE id = $1 AND removed_at IS NULL",
      {watch});
  if (!row.ok()) return row.status();
  if (row.rows() == 0) return std::optional<json>();
  PgResult runs = db.exec(
      "SELECT r.job_id, extract(epoch FROM r.judged_at)::bigint, r.complete, coalesce(r.reason, ''), r.items, r.changes, "
      "  (SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY o.price) FROM farm.observations o WHERE o.job_id = r.job_id) "
      "FROM farm.watch_runs r WHERE r.watch_id = $1 ORDER BY r.judged_at DESC LIMIT 200",
      {watch});
  if (!runs.ok()) return runs.status();
  PgResult changes = db.exec(
      "SELECT id, job_id, kind, coalesce(item_id, ''), old_price, new_price, coalesce(title, ''), "
      "  extract(epoch FROM at)::bigint FROM farm.changes WHERE watch_id = $1 ORDER BY id DESC LIMIT 200",
      {watch});
  if (!changes.ok()) return changes.status();
  PgResult items = db.exec(
      "SELECT item_id, title, url, extract(epoch FROM first_seen_at)::bigint, low_price, last_price, gone, runs_seen "
      "FROM farm.watch_items WHERE watch_id = $1 ORDER BY first_seen_at, item_id LIMIT $2",
      {watch, kItemsShown});
  if (!items.ok()) return items.status();
  const StatusOr<json> stats = priceStatistics(
      db,
      "SELECT o.price, o.shop, o.sales FROM farm.observations o WHERE o.job_id = "
      "(SELECT job_id FROM farm.watch_runs WHERE watch_id = $1 ORDER BY judged_at DESC LIMIT 1)",
      watch);
  if (!stats.ok()) return stats.status();
  transaction.commit();
  json runList = json::array(), changeList = json::array(), itemList = json::array();
  for (int r = 0; r < runs.rows(); ++r) {
    runList.push_back({{"job", runs.number(r, 0)},
                       {"judged_at", runs.number(r, 1)},
                       {"complete", runs.text(r, 2) == "t"},
                       {"reason", runs.text(r, 3)},
                       {"items", runs.number(r, 4)},
                       {"changes", runs.number(r, 5)},
                       {"median_price", numberOrNull(runs, r, 6)}});
  }
  for (int r = 0; r < changes.rows(); ++r) {
    changeList.push_back({{"id", changes.number(r, 0)},
                          {"job", changes.number(r, 1)},
                          {"kind", changes.text(r, 2)},
                          {"item", changes.text(r, 3)},
                          {"old_price", numberOrNull(changes, r, 4)},
                          {"new_price", numberOrNull(changes, r, 5)},
                          {"title", changes.text(r, 6)},
                          {"at", changes.number(r, 7)}});
  }
  for (int r = 0; r < items.rows(); ++r) {
    itemList.push_back({{"id", items.text(r, 0)},
                        {"title", items.text(r, 1)},
                        {"url", items.text(r, 2)},
                        {"first_seen_at", items.number(r, 3)},
                        {"low_price", numberOrNull(items, r, 4)},
                        {"price", numberOrNull(items, r, 5)},
                        {"gone", items.text(r, 6) == "t"},
                        {"runs_seen", items.number(r, 7)}});
  }
  json document = {{"watch",
               {{"id", row.number(0, 0)},
                {"name", row.text(0, 1)},
                {"url", row.text(0, 2)},
                {"pages", row.number(0, 3)},
                {"every_s", row.number(0, 4)},
                {"paused", row.text(0, 5) == "t"},
                {"next_run_at", row.number(0, 6)}}},
              {"runs", runList},
              {"changes", changeList},
              {"items", itemList},
              {"prices", *stats}};
  return std::optional<json>(std::move(document));
}

StatusOr<std::optional<json>> readWatchItemSeries(PgConnection& db, long long watch, const std::string& item) {
  PgResult series = db.exec(
      "SELECT extract(epoch FROM r.judged_at)::bigint, o.price FROM farm.observations o "
      "JOIN farm.watch_runs r ON r.job_id = o.job_id WHERE o.watch_id = $1 AND o.item_id = $2 ORDER BY r.judged_at",
      {watch, item});
  if (!series.ok()) return series.status();
  if (series.rows() == 0) return std::optional<json>();
  json document = {{"watch", watch}, {"item", item}, {"points", json::array()}};
  for (int r = 0; r < series.rows(); ++r) document["points"].push_back({series.number(r, 0), numberOrNull(series, r, 1)});
  return std::optional<json>(std::move(document));
}

StatusOr<std::optional<std::string>> readPageHtml(PgConnection& db, long long job, int page) {
  PgResult result = db.exec("SELECT html FROM farm.pages WHERE job_id = $1 AND page = $2", {job, page});
  if (!result.ok()) return result.status();
  if (result.rows() == 0) return std::optional<std::string>();
  return std::optional<std::string>(result.text(0, 0));
}

}  // namespace controller::farm

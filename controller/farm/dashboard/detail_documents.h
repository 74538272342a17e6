// The dashboard's views of one job and one watch as JSON documents, with
// the price statistics of their items (count, min, quartiles, median, mean,
// max; per shop: items, median price, sales).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

// Each reader gives nullopt when the farm holds no such thing, and fails
// (kDatabase) when a statement failed.

// A job: its row, its pages (time, size, items, anomalies), its items (up to
// 5,000) and their price statistics.
StatusOr<std::optional<nlohmann::json>> readJobDocument(PgConnection& db, long long job);
// A watch: its row, its runs, its last changes, the median price per run,
// its items (first seen, lowest and current price) and their statistics.
StatusOr<std::optional<nlohmann::json>> readWatchDocument(PgConnection& db, long long watch);
// One item of a watch: its price at each run that saw it, oldest first.
StatusOr<std::optional<nlohmann::json>> readWatchItemSeries(PgConnection& db, long long watch, const std::string& item);
// The stored HTML of a page (UTF-8), for showing as text.
StatusOr<std::optional<std::string>> readPageHtml(PgConnection& db, long long job, int page);

}  // namespace controller::farm

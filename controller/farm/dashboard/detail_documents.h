// The dashboard's views of one job and one watch as JSON documents, with
// the price statistics of their items (count, min, quartiles, median, mean,
// max; per shop: items, median price, sales).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

enum class DocumentOutcome { kFound, kNotFound, kDatabaseError };

// A job: its row, its pages (time, size, items, anomalies), its items (up to
// 5,000) and their price statistics.
DocumentOutcome readJobDocument(PgConnection& db, long long job, nlohmann::json& document, std::string* error);
// A watch: its row, its runs, its last changes, the median price per run,
// its items (first seen, lowest and current price) and their statistics.
DocumentOutcome readWatchDocument(PgConnection& db, long long watch, nlohmann::json& document, std::string* error);
// One item of a watch: its price at each run that saw it, oldest first.
DocumentOutcome readWatchItemSeries(PgConnection& db, long long watch, const std::string& item, nlohmann::json& document,
                                    std::string* error);
// The stored HTML of a page (UTF-8), for showing as text.
DocumentOutcome readPageHtml(PgConnection& db, long long job, int page, std::string& html, std::string* error);

}  // namespace controller::farm

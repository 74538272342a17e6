// The farm's overview as one JSON document, read in one snapshot: jobs by
// state, pages per minute over the last hour and day, workers, accounts
// waiting for a person, pending jobs no worker serves, dead jobs, pages
// without items, watches. The dashboard's overview shows it and serves it at
// /api/overview; a "status --json" prints the same.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

// The document; fails (kDatabase) with the server's reason.
StatusOr<nlohmann::json> readOverview(PgConnection& db);

}  // namespace controller::farm

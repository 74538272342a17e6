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

// Fills `document`; false with the server's reason on failure.
bool readOverview(PgConnection& db, nlohmann::json& document, std::string* error);

}  // namespace controller::farm

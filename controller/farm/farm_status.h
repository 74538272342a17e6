// "farm status": jobs by state, what each worker does, the pages stored in
// the last 5 minutes and their rate over the time since the first of them,
// dead jobs with their errors, accounts waiting for a login. Read in one
// snapshot.
#pragma once

#include <ostream>
#include <string>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

// Writes the report to `out`; fails (kDatabase) with the server's reason.
Status printFarmStatus(PgConnection& db, std::ostream& out);

}  // namespace controller::farm

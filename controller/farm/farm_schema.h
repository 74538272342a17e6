// The farm's tables in the PostgreSQL schema "farm": created and migrated by
// the program, step by step, each step once. Steps only ever get added.
#pragma once

#include <string>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

// The version this program creates and expects.
int latestSchemaVersion();

// Brings the tables to the latest version (or to `target`, for tests of
// the steps) in one transaction, under an advisory lock so that concurrent
// runs take turns; running it again does nothing. Gives the version found
// (0: none yet). Fails (kDatabase) with the server's reason, or when the
// tables are newer than this program.
StatusOr<int> migrateSchema(PgConnection& db, int target = 0);

// Checks that the tables are at the latest version. Fails (kDatabase) with
// a reason that says what to do (run "farm init") otherwise.
Status checkSchema(PgConnection& db);

}  // namespace controller::farm

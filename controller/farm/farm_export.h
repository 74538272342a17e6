// "farm export": a job's stored pages written as the search job writes its
// own: page-NNN.html in UTF-8 and one manifest.jsonl line each.
#pragma once

#include <ostream>
#include <string>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

// Writes job `job`'s pages into `directory`; reports on `out` and `err`.
// Returns the exit code.
int exportJob(PgConnection& db, long long job, const std::string& directory, std::ostream& out, std::ostream& err);

}  // namespace controller::farm

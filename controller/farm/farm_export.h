// "farm export": a job's stored pages written as the search job writes its
// own: page-NNN.html in UTF-8 and one manifest.jsonl line each.
#pragma once

#include <ostream>
#include <string>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

// Writes job `job`'s pages into `directory`; reports on `out` and `err`.
// A directory holding the files of an earlier job (see isJobFileName) is
// refused with kExitUsage unless `replace`, which removes those files, and
// only those, once the job is found. Returns the exit code.
int exportJob(PgConnection& db, long long job, const std::string& directory, bool replace, std::ostream& out,
              std::ostream& err);

}  // namespace controller::farm
